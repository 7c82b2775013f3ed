// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#include "PrivateSession.h"

#include "ExpectedFrame.h"

#include <sys/stat.h>

namespace {

std::string sessionFolder(const std::string& name)
{
    const std::string session = artifactPath("session");
    mkdir(session.c_str(), S_IRWXU);
    const std::string folder = session + "/" + name;
    mkdir(folder.c_str(), S_IRWXU);
    // XDG demands the runtime folder be the user's alone; make sure of it
    // even when an earlier run left it otherwise.
    chmod(folder.c_str(), S_IRWXU);
    return folder;
}

} // namespace

std::string sessionMarker()
{
    return artifactPath("");
}

std::string privateHome()
{
    return sessionFolder("home");
}

std::string privateRuntimeFolder()
{
    return sessionFolder("runtime");
}

std::vector<EnvironmentChange> privateSessionEnvironment()
{
    const std::string runtime = privateRuntimeFolder();
    return {
        {kSessionMarkerVariable, sessionMarker()},
        {"HOME", privateHome()},
        {"XDG_CONFIG_HOME", sessionFolder("config")},
        {"XDG_CACHE_HOME", sessionFolder("cache")},
        {"XDG_DATA_HOME", sessionFolder("data")},
        {"XDG_STATE_HOME", sessionFolder("state")},
        {"XDG_RUNTIME_DIR", runtime},
        // A path where no bus listens: connecting fails at once (ENOENT),
        // with sdl12-compat's SDL2 and the classic SDL alike.
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + runtime + "/no-session-bus"},
    };
}
