// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

// Linked into every test program (not into the benchmarks): the program
// has the X displays it starts to itself, a sanitizer report on a child's
// stderr fails the running test, a test that skips itself is written down
// with its reason, and a program held past its moment says where it waits
// (Watchdog.h).

#include "ChildProcess.h"
#include "DisplayNamespace.h"
#include "Watchdog.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void failRunningTest(const std::string& message)
{
    ADD_FAILURE() << message;
}

// Each test that skips itself, one line "PROGRAM<TAB>SUITE.TEST<TAB>REASON"
// (the reason's lines joined) in a file of this process's own in the
// artifacts' skips/ folder, which suite_start empties, or in the folder
// PROCTEX_SKIP_RECORD_DIR names (the check's own test): the record the
// known-skips check reads (scripts/lib/check-skips.sh).
class SkipRecord : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo& test) override
    {
        const testing::TestResult* result = test.result();
        if (result == nullptr || !result->Skipped()) {
            return;
        }
        std::string reason;
        for (int part = 0; part < result->total_part_count(); ++part) {
            if (result->GetTestPartResult(part).skipped()) {
                reason += (reason.empty() ? "" : " ") + std::string(result->GetTestPartResult(part).message());
            }
        }
        for (char& character : reason) {
            if (character == '\n' || character == '\t') {
                character = ' ';
            }
        }
        const char* elsewhere = std::getenv("PROCTEX_SKIP_RECORD_DIR");
        const std::string folder = elsewhere != nullptr ? elsewhere : std::string(PROCTEX_TEST_ARTIFACT_DIR) + "/skips";
        mkdir(folder.c_str(), S_IRWXU);
        const std::string program = program_invocation_short_name;
        std::ofstream(folder + "/" + program + "-" + std::to_string(getpid()) + ".tsv", std::ios::app)
            << program << '\t' << test.test_suite_name() << '.' << test.name() << '\t' << reason << '\n';
    }
};

const bool kInstalled = [] {
    // Before main, while the program has no thread yet.
    if (const std::string problem = enterPrivateDisplayNamespace(); !problem.empty()) {
        std::fprintf(stderr, "note: this test program shares the machine's X displays (%s)\n", problem.c_str());
    }
    setChildFailureReport(failRunningTest);
    testing::UnitTest::GetInstance()->listeners().Append(new SkipRecord);
    testing::UnitTest::GetInstance()->listeners().Append(newWatchdog());
    return true;
}();

} // namespace
