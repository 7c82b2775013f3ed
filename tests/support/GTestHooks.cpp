// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

// Linked into every test program (not into the benchmarks): a sanitizer
// report on a child's stderr fails the running test.

#include "ChildProcess.h"

#include <gtest/gtest.h>

namespace {

void failRunningTest(const std::string& message)
{
    ADD_FAILURE() << message;
}

const bool kInstalled = [] {
    setChildFailureReport(failRunningTest);
    return true;
}();

} // namespace
