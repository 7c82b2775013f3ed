// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#pragma once

// The window that SDL opened in this test process, looked at from outside
// through the X server, as a person would see it. OpenGL's own front-buffer
// readback is no witness here: with the classic SDL's double-buffered
// context, Mesa's software rasteriser reads back black from the front buffer
// while the window shows the frame.

#include "FrameCheck.h"
#include "TimeBounds.h"

#include <chrono>

// Waits until the window is mapped and viewable; until then the X server
// drops what a buffer swap presents. The classic SDL returns from
// SDL_SetVideoMode before that. False on a timeout.
bool waitUntilWindowViewable(std::chrono::milliseconds timeout = bounds::scaled(bounds::kWindowViewable));

// Waits for the window to show the expected frame at every pixel (a swap
// reaches the X server shortly after it returns); on a timeout the verdict
// says what the window showed last and the images are written under `name`.
FrameVerdict waitForExpectedFrameInWindow(const std::string& name,
                                          std::chrono::milliseconds timeout = bounds::scaled(bounds::kFrameInWindow));
