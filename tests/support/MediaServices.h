// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#pragma once

#include "ChildProcess.h"

#include <optional>
#include <string>
#include <vector>

// PipeWire and its session manager, WirePlumber, for one desktop: started
// in its runtime folder and on its session bus, so that nothing reaches
// the user's, and with no audio, Bluetooth or camera monitoring, so that
// they open none of the machine's devices. The compositor is started after
// them and connects to them there.
class MediaServices {
public:
    MediaServices(const std::string& runtimeFolder, const std::string& busAddress, const std::string& tag);
    ~MediaServices();
    MediaServices(const MediaServices&) = delete;
    MediaServices& operator=(const MediaServices&) = delete;
    MediaServices(MediaServices&&) = delete;
    MediaServices& operator=(MediaServices&&) = delete;

    [[nodiscard]] bool ready() const { return failure.empty(); }
    [[nodiscard]] const std::string& error() const { return failure; }
    // The PipeWire socket, for a client of the test's own.
    [[nodiscard]] const std::string& socket() const { return socketPath; }
    // What the compositor needs in its environment to reach them, and what
    // it must not inherit from whoever runs the suite.
    [[nodiscard]] static std::vector<EnvironmentChange> environment();

private:
    std::string failure;
    std::string socketPath;
    std::optional<ChildProcess> pipewire;
    std::optional<ChildProcess> sessionManager;
};
