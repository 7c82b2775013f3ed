// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#include "SessionBus.h"

#include "Poll.h"
#include "PrivateSession.h"
#include "TimeBounds.h"

// Starts a dbus-daemon of its own and takes the bus address from the first line it prints: the
// constructor waits for that line or for the daemon's end, and the destructor stops the daemon.
SessionBus::SessionBus(const std::string& outputName)
    : daemon({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, privateSessionEnvironment(), outputName)
{
    pollUntil(bounds::kSessionBusReady,
              [this] { return daemon.poll().has_value() || daemon.standardOutput().find('\n') != std::string::npos; });
    const std::string output = daemon.standardOutput();
    // Only a complete line counts; without its newline the address stays empty, so ready() is
    // false.
    if (output.find('\n') == std::string::npos) {
        failure = "no private session bus (is the dbus-daemon package installed?): " + daemon.standardError();
        return;
    }
    busAddress = output.substr(0, output.find('\n'));
}

SessionBus::~SessionBus()
{
    daemon.stop(bounds::kHelperStop);
}
