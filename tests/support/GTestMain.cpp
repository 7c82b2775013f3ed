// SPDX-FileCopyrightText: 2027 The proctex developers
// SPDX-License-Identifier: Zlib

// Entry point of the test programs that run in a process of their own:
// GoogleTest's, with the status that tells ctest every test skipped.

#include "TestProgramStatus.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    return testProgramStatus(RUN_ALL_TESTS());
}
