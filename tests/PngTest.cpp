// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

// The PNG files the build and the tests write (the icon, the frames left for
// a person to look at): read back through libpng, they hold the frame's
// pixels with its top row first, as a viewer shows them.

#include "ExpectedFrame.h"
#include "Files.h"
#include "Image.h"

#include <gtest/gtest.h>
#include <png.h>

#include <vector>

namespace {

// A file's pixels, top row first.
std::vector<Rgb> readPng(const std::string& path, int& width, int& height)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        return {};
    }
    image.format = PNG_FORMAT_RGB;
    std::vector<Rgb> pixels(PNG_IMAGE_SIZE(image) / sizeof(Rgb));
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
        return {};
    }
    return pixels;
}

TEST(Png, HoldsTheFrameTopRowFirst)
{
    // Every pixel different, so that a flip, a transposition or a channel
    // swap shows.
    Image frame(3, 2);
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            const auto base = static_cast<std::uint8_t>(10 * (y * frame.width + x));
            frame.at(x, y) = {base, static_cast<std::uint8_t>(base + 1), static_cast<std::uint8_t>(base + 2)};
        }
    }
    const std::string path = artifactPath("png-round-trip.png");
    ASSERT_TRUE(writePng(frame, path));

    int width = 0;
    int height = 0;
    const std::vector<Rgb> pixels = readPng(path, width, height);
    ASSERT_EQ(width, frame.width);
    ASSERT_EQ(height, frame.height);
    ASSERT_EQ(pixels.size(), frame.pixels.size());
    for (int row = 0; row < height; ++row) {
        for (int x = 0; x < width; ++x) {
            // File row 0 is the frame's top row, y = height - 1.
            EXPECT_EQ(pixels[static_cast<std::size_t>(row * width + x)], frame.at(x, height - 1 - row))
                << "pixel (" << x << ", " << height - 1 - row << ")";
        }
    }
}

TEST(Png, ReportsAFileThatCannotBeWritten)
{
    const Image frame(1, 1);
    EXPECT_FALSE(writePng(frame, artifactPath("no-such-folder/frame.png")));
}

} // namespace
