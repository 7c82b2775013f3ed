// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#include "MainApp.h"

#include "StopSignals.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace {

// Long enough for any driver name SDL reports ("x11", "wayland", "offscreen").
constexpr int kDriverNameCapacity = 32;

constexpr GLint kTextureLevel = 0;
constexpr GLint kTextureBorder = 0;

// SDL's video drivers that come up without a display and open no window: with
// one of them the program would run on, invisible, with no window to press
// Escape in. SDL2 (under sdl12-compat) falls back to "offscreen"; the classic
// SDL 1.2 falls back to the text-mode drivers, which draw into the terminal.
constexpr const char* kWindowlessDrivers[] = {"offscreen", "dummy", "caca", "aalib"};

// sdl12-compat (SDL 1.2 over SDL2) by default draws an OpenGL program into a
// framebuffer of its own, so that it can scale a fixed-size picture to any
// window, and copies that to the window on every swap. This window is never
// scaled, so the copy is pure cost: on the software renderer it more than
// doubles the CPU the program uses. Asked before SDL starts, it presents the
// window directly. The classic SDL 1.2 does not know the variable.
constexpr const char* kOpenGLScalingVariable = "SDL12COMPAT_OPENGL_SCALING";
constexpr const char* kPresentDirectly = "0";
constexpr int kKeepTheUsersValue = 0;

// Mesa's software renderer (llvmpipe, on machines without a GPU driver) by
// default wakes one rasterizer thread per core for every frame. A 600 x 300
// picture 20 times a second is far too little work to share: waking them
// costs more than drawing, so it is drawn on the calling thread ("0"), which
// takes less CPU and neither delays the first frame nor stretches the frame
// period. Other drivers do not read the variable.
constexpr const char* kRasterizerThreadsVariable = "LP_NUM_THREADS";
constexpr const char* kDrawOnTheCallingThread = "0";

bool isWindowlessDriver(const char* driverName)
{
    return std::any_of(std::begin(kWindowlessDrivers), std::end(kWindowlessDrivers),
                       [driverName](const char* windowless) { return std::strcmp(driverName, windowless) == 0; });
}

void reportStartupFailure(const char* whatFailed, const char* reason)
{
    std::fprintf(stderr, "proctex: %s: %s\n", whatFailed, reason);
}

} // namespace

// `running` is already true here, before any library call.
MainApp::MainApp()
{
    initGL();
}

MainApp::~MainApp()
{
    destroyGL();
}

void MainApp::initGL()
{
    // Both are read when SDL and the OpenGL driver start, so they are set first.
    setenv(kOpenGLScalingVariable, kPresentDirectly, kKeepTheUsersValue);
    setenv(kRasterizerThreadsVariable, kDrawOnTheCallingThread, kKeepTheUsersValue);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        reportStartupFailure("cannot start SDL video", SDL_GetError());
        return;
    }

    char driverName[kDriverNameCapacity] = {};
    if (SDL_VideoDriverName(driverName, kDriverNameCapacity) != nullptr && isWindowlessDriver(driverName)) {
        char reason[kDriverNameCapacity * 2] = {};
        std::snprintf(reason, sizeof reason, "video driver \"%s\" has no window", driverName);
        reportStartupFailure("no display available", reason);
        return;
    }

    if (SDL_SetVideoMode(kWindowWidth, kWindowHeight, kWindowBitsPerPixel, SDL_OPENGL) == nullptr) {
        reportStartupFailure("cannot open the 600x300 OpenGL window", SDL_GetError());
        return;
    }
    windowOpen = true;

    glClearColor(0.0F, 0.0F, 0.0F, 0.0F);
    initTexture();
}

// destroyGL() and draw() touch no field, yet they stay members: they act on
// the SDL window and OpenGL context that exist only while the object does,
// and as static functions they could be called with neither.
// cppcheck-suppress functionStatic
void MainApp::destroyGL()
{
    SDL_Quit();
}

void MainApp::makeImage()
{
    fillTextureImage(image);
}

void MainApp::initTexture()
{
    makeImage();

    // The context's default texture: no texture object is made or bound.
    glTexImage2D(GL_TEXTURE_2D, kTextureLevel, kTextureChannels, kTextureSize, kTextureSize, kTextureBorder, GL_RGB,
                 GL_UNSIGNED_BYTE, image);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLfloat>(GL_CLAMP));
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLfloat>(GL_CLAMP));
    // Nearest sampling keeps every texel a hard-edged block, and with no
    // mipmap filter the single level is a complete texture.
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLfloat>(GL_NEAREST));
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLfloat>(GL_NEAREST));
    // Decal: the texel colour replaces the vertex colour, so white does not tint it.
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, static_cast<GLfloat>(GL_DECAL));
    glEnable(GL_TEXTURE_2D);
}

void MainApp::loop()
{
    SDL_Event event{};
    while (running) {
        // Drain the whole queue. Only key-downs are acted on; everything else,
        // the window's close request included, is dropped.
        while (SDL_PollEvent(&event) != 0) {
            if (event.type == SDL_KEYDOWN) {
                onKeyDown(event);
            }
        }
        if (pendingStopSignal() != 0) {
            quit();
        }

        // A fixed wait, not shortened by the frame's own time.
        SDL_Delay(kFrameDelayMs);
        draw();
    }
}

void MainApp::onKeyDown(const SDL_Event& event)
{
    if (event.key.keysym.sym == SDLK_ESCAPE) {
        quit();
    }
}

void MainApp::quit()
{
    running = false;
}

// cppcheck-suppress functionStatic
void MainApp::draw()
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    // Texture row 0 along the bottom edge, column 0 along the left edge.
    glBegin(GL_QUADS);
    glColor3f(1.0F, 1.0F, 1.0F);
    glTexCoord2f(0.0F, 0.0F);
    glVertex3f(kQuadLeft, kQuadBottom, kQuadLeftDepth);
    glTexCoord2f(0.0F, 1.0F);
    glVertex3f(kQuadLeft, kQuadTop, kQuadLeftDepth);
    glTexCoord2f(1.0F, 1.0F);
    glVertex3f(kQuadRight, kQuadTop, kQuadRightDepth);
    glTexCoord2f(1.0F, 0.0F);
    glVertex3f(kQuadRight, kQuadBottom, kQuadRightDepth);
    glEnd();

    SDL_GL_SwapBuffers();
}
