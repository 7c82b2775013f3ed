// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#pragma once

// What every benchmark program draws besides proctex itself: proctex's
// picture with proctex's OpenGL calls, so that the programs differ only in
// how they reach the window. The caller makes the OpenGL context current.

#include "Texture.h"

#include <chrono>

constexpr int kPeerWindowWidth = 600;
constexpr int kPeerWindowHeight = 300;
constexpr std::chrono::milliseconds kPeerFrameDelay{50};
// The depth buffer SDL 1.2's default OpenGL attributes ask for, for the
// programs that must carry what proctex carries.
constexpr int kPeerDepthBits = 16;

// Fills the texture from the program's formula, uploads it into the
// context's default texture and sets the same sampling state.
void installProctexTexture(TextureImage& image);

// Clears and draws the textured quad; the caller presents it.
void drawProctexQuad();
