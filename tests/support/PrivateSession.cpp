// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#include "PrivateSession.h"

#include "Files.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sys/stat.h>

namespace {

// The runtime folder holds Unix sockets (a compositor's Wayland socket, its
// Xwayland's), whose paths may not exceed 107 bytes. Inside the build tree
// that length would depend on where the clone lives, so it lives under /tmp
// instead, one folder per test process with a short name, removed when the
// process ends.
class RuntimeFolder {
public:
    RuntimeFolder()
    {
        std::string pattern = sessionTemporaryPrefix() + "XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) {
            path = pattern;
        }
    }
    ~RuntimeFolder()
    {
        if (!path.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    }
    RuntimeFolder(const RuntimeFolder&) = delete;
    RuntimeFolder& operator=(const RuntimeFolder&) = delete;
    RuntimeFolder(RuntimeFolder&&) = delete;
    RuntimeFolder& operator=(RuntimeFolder&&) = delete;

    std::string path; // made by mkdtemp, so mode 0700 as XDG asks; "" if it could not be made
};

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

std::string sessionTemporaryPrefix()
{
    constexpr unsigned long kTagBits = 0xffffffffUL; // eight hex digits
    char tag[sizeof "ffffffff"] = {};
    std::snprintf(tag, sizeof tag, "%08lx",
                  static_cast<unsigned long>(std::hash<std::string>{}(sessionMarker())) & kTagBits);
    return std::string("/tmp/proctex-") + tag + "-";
}

std::string privateHome()
{
    return sessionFolder("home");
}

std::string privateRuntimeFolder()
{
    static const RuntimeFolder folder;
    return folder.path;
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
        // A terminal that can do nothing, whatever the caller has (or has
        // none): the children write into pipes. With no display the classic
        // SDL tries its text-mode drivers, and with TERM unset ncurses ends
        // the program from inside them ("Error opening terminal: unknown.").
        {"TERM", "dumb"},
    };
}

std::vector<EnvironmentChange> privateDisplayEnvironment(const std::string& display)
{
    std::vector<EnvironmentChange> environment = privateSessionEnvironment();
    environment.insert(environment.end(),
                       {
                           {"DISPLAY", display.empty() ? std::nullopt : std::optional<std::string>(display)},
                           {"WAYLAND_DISPLAY", std::nullopt},
                           {"SDL_VIDEODRIVER", std::nullopt},
                       });
    return environment;
}
