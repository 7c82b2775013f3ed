// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    friend bool operator==(const Rgb& a, const Rgb& b)
    {
        return a.red == b.red && a.green == b.green && a.blue == b.blue;
    }
};

std::string toString(const Rgb& colour);

// A picture as OpenGL counts it: pixel (0, 0) is the bottom-left corner.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels; // row by row, bottom row first

    Image() = default;
    Image(int imageWidth, int imageHeight)
        : width(imageWidth),
          height(imageHeight),
          pixels(static_cast<std::size_t>(imageWidth) * imageHeight)
    {
    }
    Rgb& at(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
    const Rgb& at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// Writes the image as an 8-bit RGB PNG, through libpng, top row first as a
// viewer shows it. Returns false when the file cannot be written.
bool writePng(const Image& image, const std::string& path);
