// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#pragma once

#include "ChildProcess.h"

#include <string>

// A D-Bus session bus of the test's own (dbus-daemon), in the private
// session, for a desktop that keeps its settings and state on one, and for
// the screen cast's sessions. The destructor stops it.
class SessionBus {
public:
    explicit SessionBus(const std::string& outputName);
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;
    SessionBus(SessionBus&&) = delete;
    SessionBus& operator=(SessionBus&&) = delete;

    // True once the bus has said its address; otherwise `error()` says why not.
    [[nodiscard]] bool ready() const { return !busAddress.empty(); }
    [[nodiscard]] const std::string& address() const { return busAddress; }
    [[nodiscard]] const std::string& error() const { return failure; }

private:
    ChildProcess daemon;
    std::string busAddress;
    std::string failure;
};
