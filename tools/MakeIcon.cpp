// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

// Writes the program's icon: its own 64 x 64 texture, made by the same code
// the program uses, as a PNG flipped the way the window shows it (texture row
// 0 along the bottom). Usage: proctex_make_icon OUTPUT.png

#include "Image.h"
#include "Texture.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return EXIT_FAILURE;
    }
    static TextureImage image;
    fillTextureImage(image);
    // A frame counts rows from the bottom, as the window does.
    Image icon(kTextureSize, kTextureSize);
    for (int row = 0; row < kTextureSize; ++row) {
        for (int column = 0; column < kTextureSize; ++column) {
            const auto& texel = image[row][column];
            icon.at(column, row) = {texel[0], texel[1], texel[2]};
        }
    }
    if (!writePng(icon, argv[1])) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}
