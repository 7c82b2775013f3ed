// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#include "ExpectedFrame.h"

#include <cstdint>

namespace {

// The texel indices whose area contains a pixel centre. The centre of pixel p
// lies at p + 1/2, so within a quad that starts at `first` and spans `span`
// pixels the texel coordinate is (2p + 1 - 2 first) * size / (2 span): exact in
// integers. Where it is a whole number the centre is on a boundary, and
// nearest sampling may pick either side.
struct TexelSpan {
    int first = 0;
    int last = 0;
};

TexelSpan texelsAtPixel(int pixel, int quadFirst, int quadEnd)
{
    const int numerator = (2 * pixel + 1 - 2 * quadFirst) * kExpectedTextureSize;
    const int denominator = 2 * (quadEnd - quadFirst);
    const int index = numerator / denominator;
    if (numerator % denominator == 0) {
        return {index - 1, index};
    }
    return {index, index};
}

bool insideQuad(int x, int y, const QuadPlacement& quad)
{
    return x >= quad.firstX && x < quad.endX && y >= quad.firstY && y < quad.endY;
}

} // namespace

Rgb referenceTexel(int row, int column)
{
    return {static_cast<std::uint8_t>(row * column % 255), static_cast<std::uint8_t>(row * 4 % 255),
            static_cast<std::uint8_t>(column * 4 % 255)};
}

PixelExpectation expectedPixel(int x, int y, Picture picture, const QuadPlacement& quad)
{
    PixelExpectation expectation;
    if (picture == Picture::Black || !insideQuad(x, y, quad)) {
        expectation.colours[0] = Rgb{};
        expectation.count = 1;
        return expectation;
    }
    const TexelSpan columns = texelsAtPixel(x, quad.firstX, quad.endX);
    const TexelSpan rows = texelsAtPixel(y, quad.firstY, quad.endY);
    for (int row = rows.first; row <= rows.last; ++row) {
        for (int column = columns.first; column <= columns.last; ++column) {
            expectation.colours[expectation.count++] = referenceTexel(row, column);
        }
    }
    return expectation;
}

Image expectedFrame(Picture picture)
{
    Image frame(kExpectedWindowWidth, kExpectedWindowHeight);
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            frame.at(x, y) = expectedPixel(x, y, picture).colours[0];
        }
    }
    return frame;
}
