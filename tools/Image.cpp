// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#include "Image.h"

#include <png.h>

#include <array>
#include <cstdio>

static_assert(sizeof(Rgb) == 3, "an image's pixels are packed RGB bytes, as libpng reads them");

std::string toString(const Rgb& colour)
{
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "(%d, %d, %d)", colour.red, colour.green, colour.blue);
    return text.data();
}

bool writePng(const Image& source, const std::string& path)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(source.width);
    image.height = static_cast<png_uint_32>(source.height);
    image.format = PNG_FORMAT_RGB;
    // The image keeps its bottom row first; a negative stride tells libpng
    // the rows run bottom-up, so the file still starts with the top row.
    const auto rowStride = -static_cast<png_int_32>(PNG_IMAGE_ROW_STRIDE(image));
    const bool written =
        png_image_write_to_file(&image, path.c_str(), 0, source.pixels.data(), rowStride, nullptr) != 0;
    png_image_free(&image);
    return written;
}
