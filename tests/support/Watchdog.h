// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#pragma once

#include <gtest/gtest.h>

// ctest ends a test program that outlives its TIMEOUT without a word, so a
// program held in a call with no bound of its own would leave nothing to
// read. Where PROCTEX_TEST_WATCHDOG gives a number of seconds (the tests'
// CMake sets it a little below each TIMEOUT), the program that is still
// running that long after its start writes to stderr the case it is in,
// each of its threads' state and user-space stack, and each of its
// descendants' threads and where they wait. It only reports: whether the
// program passes is still its cases' and ctest's to say.
testing::TestEventListener* newWatchdog();
