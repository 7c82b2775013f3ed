// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#include "MediaServices.h"

#include "Poll.h"
#include "PrivateSession.h"
#include "TimeBounds.h"

#include <unistd.h>

std::vector<EnvironmentChange> MediaServices::environment()
{
    return {
        // Only the desktop's runtime folder says where PipeWire is.
        {"PIPEWIRE_REMOTE", std::nullopt},
        {"PIPEWIRE_RUNTIME_DIR", std::nullopt},
        // No system services (real-time scheduling, logins, Bluetooth):
        // a system bus address where none listens.
        {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + privateRuntimeFolder() + "/no-system-bus"},
    };
}

MediaServices::MediaServices(const std::string& runtimeFolder, const std::string& busAddress, const std::string& tag)
    : socketPath(runtimeFolder + "/pipewire-0")
{
    std::vector<EnvironmentChange> session = privateSessionEnvironment();
    session.emplace_back("XDG_RUNTIME_DIR", runtimeFolder);
    session.emplace_back("DBUS_SESSION_BUS_ADDRESS", busAddress);
    const std::vector<EnvironmentChange> own = environment();
    session.insert(session.end(), own.begin(), own.end());
    pipewire.emplace(std::vector<std::string>{"pipewire"}, session, tag + "-pipewire");
    const bool up = pollUntil(bounds::kMediaServerReady, [this] {
        return pipewire->poll().has_value() || ::access(socketPath.c_str(), F_OK) == 0;
    });
    if (!up || pipewire->poll()) {
        failure = "PipeWire did not come up within " + std::to_string(bounds::kMediaServerReady.count())
            + " ms; stderr: " + pipewire->standardError();
        return;
    }
    // The policy profile links streams and monitors no hardware.
    sessionManager.emplace(std::vector<std::string>{"wireplumber", "--profile=policy"}, session, tag + "-wireplumber");
}

MediaServices::~MediaServices()
{
    if (sessionManager) {
        sessionManager->stop(bounds::kHelperStop);
    }
    if (pipewire) {
        pipewire->stop(bounds::kHelperStop);
    }
}
