// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#pragma once

// The picture proctex must show, worked out from the window's geometry and the
// texel formula, written here independently of the program's own code. Every
// test that checks a frame, in-process or on the real window, uses this.

#include "Frame.h"

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

constexpr int kExpectedWindowWidth = 600;
constexpr int kExpectedWindowHeight = 300;
constexpr int kExpectedTextureSize = 64;

// The quad covers the middle half of the window: pixels [150, 450) x [75, 225),
// counted from the bottom-left corner.
constexpr int kQuadFirstX = kExpectedWindowWidth / 4;
constexpr int kQuadEndX = kExpectedWindowWidth * 3 / 4;
constexpr int kQuadFirstY = kExpectedWindowHeight / 4;
constexpr int kQuadEndY = kExpectedWindowHeight * 3 / 4;

// Texel (row, column) of the procedural texture.
Rgb referenceTexel(int row, int column);

// Which picture a program must show: proctex's textured quad over black, or
// black alone (the benchmark's floor, which only clears).
enum class Picture { Textured, Black };

// What one pixel may show: a single colour, or, where the pixel centre lies
// exactly on a texel boundary, either of the texels that meet there.
struct PixelExpectation {
    std::array<Rgb, 4> colours{};
    int count = 0;
};
PixelExpectation expectedPixel(int x, int y, Picture picture = Picture::Textured);

// The expected frame with one colour per pixel, for pictures.
Frame expectedFrame(Picture picture = Picture::Textured);

// How far a channel read back may be from the exact 8-bit value: nothing for a
// channel of 8 bits or more, one quantisation step for fewer.
struct ChannelTolerance {
    int red = 0;
    int green = 0;
    int blue = 0;
};
ChannelTolerance toleranceForBits(int redBits, int greenBits, int blueBits);

struct FrameVerdict {
    bool matches = false;
    std::string report; // why not: counts, the first mismatches, the image files written
};

// Compares every pixel of a 600 x 300 frame with the expected one. On a
// mismatch, when given a name, it writes <name>-got.png, <name>-expected.png
// and <name>-diff.png into the build tree's test artifact folder and names
// them in the report; a caller that polls passes none until its last try.
FrameVerdict checkFrame(const Frame& got, const ChannelTolerance& tolerance, const std::optional<std::string>& name,
                        Picture picture = Picture::Textured);

// Where a frame is read from (a window, the screen); nothing while it cannot be read.
using FrameSource = std::function<std::optional<Frame>()>;

// Polls `source` until the frame it gives matches, for at most `timeout`.
// On a timeout the verdict is on the last frame read, with its images
// written under `name`. The one wait for a frame that the tests share.
FrameVerdict waitForFrame(const FrameSource& source, const ChannelTolerance& tolerance,
                          std::chrono::milliseconds timeout, const std::string& name,
                          Picture picture = Picture::Textured);

// The folder in the build tree where tests leave files for a person to look at.
std::string artifactPath(const std::string& fileName);
