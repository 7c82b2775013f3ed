// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#pragma once

#include "CompositorWatch.h"
#include "Texture.h"

#include <SDL.h>

// The window the picture is shown in.
constexpr int kWindowWidth = 600;
constexpr int kWindowHeight = 300;
constexpr int kWindowBitsPerPixel = 16;

// Fixed wait of every loop iteration; it bounds the frame rate at 20 per second.
constexpr Uint32 kFrameDelayMs = 50;

// The quad spans the middle half of the window in normalised device coordinates.
constexpr float kQuadLeft = -0.5F;
constexpr float kQuadRight = 0.5F;
constexpr float kQuadBottom = -0.5F;
constexpr float kQuadTop = 0.5F;
// The left edge lies at the near depth, the right edge at the far one; without a
// depth test this does not change the picture.
constexpr float kQuadLeftDepth = -0.5F;
constexpr float kQuadRightDepth = 0.5F;

// The program's one object: constructing it opens the window and installs the
// texture, loop() shows it until Escape, destroying it shuts SDL down.
class MainApp {
public:
    MainApp();
    ~MainApp();
    MainApp(const MainApp&) = delete;
    MainApp& operator=(const MainApp&) = delete;
    MainApp(MainApp&&) = delete;
    MainApp& operator=(MainApp&&) = delete;

    // False when start-up could not open a window; the reason is already on stderr.
    [[nodiscard]] bool hasWindow() const { return windowOpen; }
    [[nodiscard]] bool isRunning() const { return running; }

    void loop();
    void onKeyDown(const SDL_Event& event);
    void quit();
    void draw();

private:
    void initGL();
    // Sets the video mode; false, with the reason on stderr, when there is no window.
    bool openWindow();
    static void queueOnlyWhatTheLoopReads();
    // Ends the program, with the reason on stderr, where the Wayland
    // compositor has gone (see CompositorWatch.h).
    void endIfTheCompositorLeft() const;
    void destroyGL();
    void initTexture();
    void makeImage();

    bool running = true;
    TextureImage image{};
    bool windowOpen = false;
    CompositorWatch compositor;
};
