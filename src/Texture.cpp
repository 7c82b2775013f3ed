// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#include "Texture.h"

namespace {

// Channel values wrap at 255, so red runs 0..254 and never reaches 255.
constexpr int kChannelModulus = 255;
// Green and blue step by 4 per row and per column: 4 * 63 = 252 stays in range.
constexpr int kRampStep = 4;

} // namespace

void fillTextureImage(TextureImage& image)
{
    for (int row = 0; row < kTextureSize; ++row) {
        for (int column = 0; column < kTextureSize; ++column) {
            auto& texel = image[row][column];
            texel[0] = static_cast<std::uint8_t>((row * column) % kChannelModulus);
            texel[1] = static_cast<std::uint8_t>((row * kRampStep) % kChannelModulus);
            texel[2] = static_cast<std::uint8_t>((column * kRampStep) % kChannelModulus);
        }
    }
}
