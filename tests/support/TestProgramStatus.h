// SPDX-FileCopyrightText: 2027 The proctex developers
// SPDX-License-Identifier: Zlib

#pragma once

// The status a test program ends with: GoogleTest's, but
// PROCTEX_EVERY_TEST_SKIPPED where every test that ran skipped itself,
// which ctest shows as skipped (the tests' SKIP_RETURN_CODE). Matching
// gtest's "[  SKIPPED ]" in the output instead would show a program that
// skipped one test and failed another as skipped: the match outweighs the
// failing status.

#include <gtest/gtest.h>

inline int testProgramStatus(int runStatus)
{
    const testing::UnitTest& tests = *testing::UnitTest::GetInstance();
    const bool everyTestSkipped =
        runStatus == 0 && tests.test_to_run_count() > 0 && tests.skipped_test_count() == tests.test_to_run_count();
    return everyTestSkipped ? PROCTEX_EVERY_TEST_SKIPPED : runStatus;
}
