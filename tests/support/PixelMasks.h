// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#pragma once

// Turning a pixel of a display's own format into an 8-bit RGB colour: one
// rule for every image the tests read, an X image or a screen cast's buffer.

#include "Image.h"

#include <bitset>
#include <cstdint>

// Where each channel lies in a pixel value.
struct PixelMasks {
    unsigned long red = 0;
    unsigned long green = 0;
    unsigned long blue = 0;
};

inline int channelBits(unsigned long mask)
{
    return static_cast<int>(std::bitset<sizeof(mask) * 8>(mask).count());
}

// A channel of `pixel` under `mask`, scaled to 0..255.
inline std::uint8_t channel(unsigned long pixel, unsigned long mask)
{
    constexpr unsigned long kFullChannel = 255;
    if (mask == 0) {
        return 0;
    }
    int shift = 0;
    while (((mask >> shift) & 1U) == 0) {
        ++shift;
    }
    const unsigned long maximum = mask >> shift;
    const unsigned long value = (pixel & mask) >> shift;
    return static_cast<std::uint8_t>((value * kFullChannel + maximum / 2) / maximum);
}

inline Rgb rgbOf(unsigned long pixel, const PixelMasks& masks)
{
    return {channel(pixel, masks.red), channel(pixel, masks.green), channel(pixel, masks.blue)};
}

// How far a channel read back may be from the exact 8-bit value: nothing for a
// channel of 8 bits or more, one quantisation step for fewer.
struct ChannelTolerance {
    int red = 0;
    int green = 0;
    int blue = 0;
};
inline ChannelTolerance toleranceForBits(int redBits, int greenBits, int blueBits)
{
    constexpr int kFullChannel = 255;
    constexpr int kBitsPerByte = 8;
    const auto step = [](int bits) {
        if (bits >= kBitsPerByte) {
            return 0;
        }
        const int levels = (1 << bits) - 1;
        return (kFullChannel + levels - 1) / levels;
    };
    return {step(redBits), step(greenBits), step(blueBits)};
}
