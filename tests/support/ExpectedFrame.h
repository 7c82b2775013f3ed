// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#pragma once

// The picture proctex must show, worked out from the window's geometry and the
// texel formula, written here independently of the program's own code. Every
// test that checks a frame, in-process or on the real window, uses this.

#include "Image.h"

#include <array>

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

// Where a quad lies: pixels [firstX, endX) x [firstY, endY) from the
// bottom-left corner. The expected one is centred; another placement
// describes a frame drawn shifted or scaled.
struct QuadPlacement {
    int firstX = kQuadFirstX;
    int endX = kQuadEndX;
    int firstY = kQuadFirstY;
    int endY = kQuadEndY;
};

// Which picture a program must show: proctex's textured quad over black, or
// black alone (the benchmark's floor, which only clears).
enum class Picture { Textured, Black };

// What one pixel may show: a single colour, or, where the pixel centre lies
// exactly on a texel boundary, either of the texels that meet there.
struct PixelExpectation {
    std::array<Rgb, 4> colours{};
    int count = 0;
};
PixelExpectation expectedPixel(int x, int y, Picture picture = Picture::Textured, const QuadPlacement& quad = {});

// The expected frame with one colour per pixel, for pictures.
Image expectedFrame(Picture picture = Picture::Textured);
