// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

// The Wayland limit's picture format: 8 bits a channel, as proctex and the
// peers draw in, whatever EGL lists first.

#include "EglConfigChoice.h"

#include <gtest/gtest.h>

#include <iterator>

namespace {

// As Mesa's llvmpipe lists them on Wayland, deeper colour first.
const ConfigBits kMesaConfigs[] = {
    {10, 10, 10, 2, 0, 0}, {10, 10, 10, 2, 16, 0}, {10, 10, 10, 2, 24, 8}, {8, 8, 8, 8, 0, 0},  {8, 8, 8, 8, 24, 8},
    {8, 8, 8, 0, 24, 8},   {8, 8, 8, 0, 16, 0},    {8, 8, 8, 0, 0, 0},     {5, 6, 5, 0, 16, 0},
};

struct ChoiceCase {
    const char* name;
    int depthBits;
    int expected; // index into kMesaConfigs, or kNoConfig
};

const ChoiceCase kChoiceCases[] = {
    {"no depth buffer: 8-bit colour, no alpha, no depth", 0, 7},
    {"SDL 1.2's 16-bit depth buffer: exactly that, no stencil", 16, 6},
    {"a depth buffer none has: no config", 32, kNoConfig},
};

TEST(EglConfigChoice, EightBitColourWithTheDepthAskedFor)
{
    for (const ChoiceCase& testCase : kChoiceCases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(chooseConfig(kMesaConfigs, std::size(kMesaConfigs), testCase.depthBits), testCase.expected);
    }
}

TEST(EglConfigChoice, NearestDepthAboveWhereNoneIsExact)
{
    const ConfigBits configs[] = {{10, 10, 10, 2, 16, 0}, {8, 8, 8, 8, 32, 8}, {8, 8, 8, 0, 24, 8}};
    EXPECT_EQ(chooseConfig(configs, std::size(configs), 16), 2);
    const ConfigBits deeperOnly[] = {{10, 10, 10, 2, 0, 0}, {10, 10, 10, 0, 16, 0}};
    EXPECT_EQ(chooseConfig(deeperOnly, std::size(deeperOnly), 0), kNoConfig);
}

} // namespace
