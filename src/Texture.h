// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#pragma once

#include <cstdint>

// The procedural texture: kTextureSize x kTextureSize texels, RGB, one byte a channel.
constexpr int kTextureSize = 64;
constexpr int kTextureChannels = 3;

// Row by row (row 0 first, along the texture's t direction), column by column
// within a row (along s), red, green, blue within a texel: the layout OpenGL
// reads with GL_RGB and GL_UNSIGNED_BYTE.
using TextureImage = std::uint8_t[kTextureSize][kTextureSize][kTextureChannels];

// Fills every texel from the closed formula: red (row x column) mod 255,
// green 4 x row, blue 4 x column. The program shows this image; the build
// also makes its icon from it.
void fillTextureImage(TextureImage& image);
