// The real binary under valgrind's memcheck on the private X server: it
// opens the window, draws several frames and ends on Escape with no invalid
// access, no use of uninitialised memory and no definite leak beyond the
// libraries' own, which the suppressions file lists with their reasons.

#include "ProctexUnderTest.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

// Memcheck runs the software renderer some fifty times slower.
constexpr std::chrono::milliseconds kValgrindStartupTimeout{180000};
constexpr int kValgrindErrorStatus = 99;

TEST(Memcheck, CleanFromStartToEscape)
{
    const std::string log = artifactPath("memcheck.log");
    const std::vector<std::string> valgrind{"valgrind",
                                            "--tool=memcheck",
                                            "--error-exitcode=" + std::to_string(kValgrindErrorStatus),
                                            "--leak-check=full",
                                            "--show-leak-kinds=definite",
                                            "--errors-for-leak-kinds=definite",
                                            "--track-origins=yes",
                                            "--keep-debuginfo=yes",
                                            "--num-callers=40",
                                            "--suppressions=" PROCTEX_VALGRIND_SUPPRESSIONS,
                                            "--log-file=" + log};
    const XvfbServer server;
    ASSERT_TRUE(server.ready()) << server.error();
    ProctexUnderTest proctex(server, "memcheck", {}, valgrind);
    ASSERT_TRUE(proctex.waitForExpectedFrame(kValgrindStartupTimeout)) << proctex.report();
    ASSERT_TRUE(proctex.keepsDrawing()) << proctex.report();

    const auto status = proctex.pressEscapeAndWait();
    std::ifstream in(log);
    std::ostringstream report;
    report << in.rdbuf();
    ASSERT_TRUE(status) << "still running after Escape";
    EXPECT_TRUE(status->exited && status->code == 0) << toString(*status) << "; memcheck's report (" << log << "):\n"
                                                     << report.str();
    EXPECT_NE(report.str().find("ERROR SUMMARY: 0 errors"), std::string::npos) << report.str();
}

} // namespace
