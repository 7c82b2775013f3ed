// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

// Linked into every test program (not into the benchmarks): the program
// has the X displays it starts to itself, and a sanitizer report on a
// child's stderr fails the running test.

#include "ChildProcess.h"
#include "DisplayNamespace.h"

#include <cstdio>
#include <gtest/gtest.h>

namespace {

void failRunningTest(const std::string& message)
{
    ADD_FAILURE() << message;
}

const bool kInstalled = [] {
    // Before main, while the program has no thread yet.
    if (const std::string problem = enterPrivateDisplayNamespace(); !problem.empty()) {
        std::fprintf(stderr, "note: this test program shares the machine's X displays (%s)\n", problem.c_str());
    }
    setChildFailureReport(failRunningTest);
    return true;
}();

} // namespace
