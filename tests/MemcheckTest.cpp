// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

// The real binary under valgrind's memcheck on the private X server: it
// opens the window, draws several frames and ends on Escape with no invalid
// access, no use of uninitialised memory and no definite leak beyond the
// libraries' own, which the suppressions file lists with their reasons.

#include "Files.h"
#include "FrameCheck.h"
#include "ProgramUnderTest.h"

#include <gtest/gtest.h>

namespace {

constexpr int kValgrindErrorStatus = 99;

// A path as valgrind's log writes it on its "Command:" line: spaces escaped
// with a backslash, every byte outside ASCII (of a non-ASCII letter) as '_'.
std::string asValgrindLogsIt(const std::string& path)
{
    constexpr unsigned char kFirstNonAscii = 0x80;
    std::string logged;
    for (const char byte : path) {
        if (byte == ' ') {
            logged += "\\ ";
        } else {
            logged += static_cast<unsigned char>(byte) >= kFirstNonAscii ? '_' : byte;
        }
    }
    return logged;
}

TEST(Memcheck, CleanFromStartToEscape)
{
    SKIP_WHERE_FRAMES_CANNOT_BE_READ_BACK();
    // One log per process (%p): should the program or a library fork, the
    // child's summary goes to a file of its own, not over the program's.
    const std::string logPattern = artifactPath("memcheck-%p.log");
    const Launcher memcheck{{"valgrind", "--tool=memcheck", "--error-exitcode=" + std::to_string(kValgrindErrorStatus),
                             "--leak-check=full", "--show-leak-kinds=definite", "--errors-for-leak-kinds=definite",
                             "--track-origins=yes", "--keep-debuginfo=yes", "--num-callers=40",
                             "--suppressions=" PROCTEX_VALGRIND_SUPPRESSIONS, "--log-file=" + logPattern},
                            bounds::kMemcheck,
                            {}};
    if (findOnPath("valgrind").empty()) {
        GTEST_SKIP() << "valgrind is not installed (Debian's valgrind package)";
    }
    const XvfbServer server;
    ASSERT_TRUE(server.ready()) << server.error();
    ProgramUnderTest proctex(server, "memcheck", {}, memcheck);
    // Valgrind runs the program in the process it was started as, and
    // truncates a log an earlier run may have left under the same number.
    const std::string log = artifactPath("memcheck-" + std::to_string(proctex.process().pid()) + ".log");
    ASSERT_TRUE(proctex.waitForExpectedFrame()) << proctex.report();
    ASSERT_TRUE(proctex.keepsDrawing()) << proctex.report();

    const auto status = proctex.pressEscapeAndWait();
    const std::string report = readFile(log);
    ASSERT_TRUE(status) << "still running " << proctex.bound(bounds::kExitAfterEscape).count()
                        << " ms after Escape; memcheck's report so far (" << log << "):\n"
                        << report;
    EXPECT_TRUE(status->exited && status->code == 0) << toString(*status) << "; memcheck's report (" << log << "):\n"
                                                     << report;
    EXPECT_NE(report.find("Command: " + asValgrindLogsIt(proctexBinary())), std::string::npos)
        << "not the program's log: " << log;
    EXPECT_NE(report.find("ERROR SUMMARY: 0 errors"), std::string::npos) << log << ":\n" << report;
}

} // namespace
