// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

// The watchdog of every test program: a program held past its moment says
// which case holds it, each of its threads' stack and where its children
// wait, and goes on; one that ends before its moment says nothing.

#include "ChildProcess.h"
#include "Poll.h"
#include "TimeBounds.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

using namespace std::chrono_literals;

TEST(Watchdog, AProgramHeldPastItsMomentSaysWhereAndGoesOn)
{
    ChildProcess held({PROCTEX_HELD_FIXTURE, "--gtest_filter=Held.ReadsWhatNeverComesBesideASleepingChild"},
                      {{"PROCTEX_TEST_WATCHDOG", "1"}}, "watchdog-held");
    ASSERT_TRUE(pollUntil(bounds::kWatchdogReport + 1s,
                          [&] { return held.standardError().find("watchdog: end of report") != std::string::npos; }))
        << "no report; the program wrote:\n"
        << held.standardError();
    const std::string report = held.standardError();
    for (const std::string& expected : {
             std::string("still running 1 s after its start"),
             std::string("case Held.ReadsWhatNeverComesBesideASleepingChild has run"),
             std::string("readFromAPipeNobodyWritesTo"), // the held thread's stack
             std::string("(sleep 3600): sleep S in "), // the child, and where it waits
         }) {
        EXPECT_NE(report.find(expected), std::string::npos) << "no \"" << expected << "\" in:\n" << report;
    }
    EXPECT_FALSE(held.poll()) << "the watchdog ended the program; ending it is ctest's to do";
}

TEST(Watchdog, AProgramThatEndsBeforeItsMomentSaysNothing)
{
    ChildProcess quick({PROCTEX_HELD_FIXTURE, "--gtest_filter=Held.NotAtAll"}, {{"PROCTEX_TEST_WATCHDOG", "60"}},
                       "watchdog-quick");
    const std::optional<ExitStatus> status = quick.waitForExit(bounds::kWatchdogReport);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited && status->code == 0) << toString(*status);
    EXPECT_EQ(quick.standardError().find("watchdog"), std::string::npos) << quick.standardError();
}
