// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#pragma once

// The environment SDL and the OpenGL driver are started with: what proctex
// chooses for them where the user has not set it. A variable the user has
// set is never changed.

// Before SDL starts: how sdl12-compat presents, how many threads Mesa's
// software renderer draws with, SDL's video messages, the X screen, and
// the video driver where only one display can be reached.
void chooseVideoEnvironment();

// Once SDL has taken Wayland, before the window's OpenGL context is made:
// software rendering from the start where there is no GPU to look for.
void chooseWaylandRenderer();
