// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

// Entry point of the in-process test programs: every window they open goes to
// a private X server started here, never to the caller's display.

#include "PrivateSession.h"
#include "TestProgramStatus.h"
#include "XvfbServer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

// SDL turns SIGINT and SIGTERM into a quit event, which the program ignores;
// a test program interrupted from the terminal must still die. Installed
// before SDL starts, this handler is left in place.
extern "C" void dieOfSignal(int signalNumber)
{
    _exit(128 + signalNumber);
}

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    std::signal(SIGINT, dieOfSignal);
    std::signal(SIGTERM, dieOfSignal);
    const XvfbServer server;
    if (!server.ready()) {
        std::fprintf(stderr, "FAIL: no private X server: %s\n", server.error().c_str());
        return 1;
    }
    applyEnvironment(privateDisplayEnvironment(server.display()));
    return testProgramStatus(RUN_ALL_TESTS());
}
