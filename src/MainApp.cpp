// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#include "MainApp.h"

#include "StartupXErrors.h"
#include "StopSignals.h"
#include "VideoEnvironment.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstdio>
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

bool isWindowlessDriver(const char* driverName)
{
    return std::any_of(std::begin(kWindowlessDrivers), std::end(kWindowlessDrivers),
                       [driverName](const char* windowless) { return std::strcmp(driverName, windowless) == 0; });
}

// Room for a start-up failure's line: SDL keeps its reasons to 1 KiB.
constexpr std::size_t kLineCapacity = 2048;

// A start-up failure's one line; none where the compositor watch has
// already said that the compositor went, which a failure on the dead
// connection follows.
void reportStartupFailure(const char* whatFailed, const char* reason)
{
    char line[kLineCapacity] = {};
    std::snprintf(line, sizeof line, "proctex: %s: %s\n", whatFailed, reason);
    CompositorWatch::sayHowTheProgramEnds(line, CompositorWatch::kLibrariesMaySayMore);
}

// The window could not be opened. SDL's reason, and the X error behind it
// where SDL's reason does not already say it.
void reportNoWindow(const char* sdlReason, const StartupXErrors& xErrors)
{
    constexpr const char* kWhatFailed = "cannot open the 600x300 OpenGL window";
    if (!xErrors.caughtAny() || std::strstr(sdlReason, xErrors.firstDescription()) != nullptr) {
        reportStartupFailure(kWhatFailed, sdlReason);
        return;
    }
    char reason[kLineCapacity] = {};
    std::snprintf(reason, sizeof reason, "%s%sX error %s", sdlReason, *sdlReason != '\0' ? "; " : "",
                  xErrors.firstDescription());
    reportStartupFailure(kWhatFailed, reason);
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
    // Read when SDL and the OpenGL driver start, so set first.
    chooseVideoEnvironment();
    // From here on, a compositor that goes away ends the program, whatever
    // SDL is doing with it.
    compositor.start();
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        // SDL may have failed on a compositor that went away.
        endIfTheCompositorLeft();
        reportStartupFailure("cannot start SDL video", SDL_GetError());
        return;
    }

    char driverName[kDriverNameCapacity] = {};
    const bool named = SDL_VideoDriverName(driverName, kDriverNameCapacity) != nullptr;
    const bool onWayland = named && std::strcmp(driverName, kWaylandDriver) == 0;
    if (!onWayland) {
        // Over X11, Xlib ends the program when the display goes.
        compositor.stop();
    }
    if (named && isWindowlessDriver(driverName)) {
        char reason[kDriverNameCapacity * 2] = {};
        std::snprintf(reason, sizeof reason, "video driver \"%s\" has no window", driverName);
        reportStartupFailure("no display available", reason);
        return;
    }

    if (onWayland) {
        chooseWaylandRenderer();
    }
    if (!openWindow()) {
        return;
    }
    windowOpen = true;
    queueOnlyWhatTheLoopReads();

    glClearColor(0.0F, 0.0F, 0.0F, 0.0F);
    initTexture();
}

// Any X error while the window is made means it cannot be used, even where
// SDL did not notice: SDL 3 (under sdl2-compat) returns a window when GLX
// refused the context behind it. They are kept rather than left to Xlib's
// default handler, which would end the program at the first one before it
// could say why.
bool MainApp::openWindow()
{
    const StartupXErrors xErrors;
    const bool opened = SDL_SetVideoMode(kWindowWidth, kWindowHeight, kWindowBitsPerPixel, SDL_OPENGL) != nullptr;
    if (opened && !xErrors.caughtAny()) {
        return true;
    }
    endIfTheCompositorLeft();
    reportNoWindow(opened ? "" : SDL_GetError(), xErrors);
    return false;
}

// Every event but a key-down is dropped by the loop, so SDL is told not to
// queue those at all. The classic SDL 1.2 keeps at most 127 events and drops
// what comes after: a burst of typing while the program could not read
// (stopped, or on a machine under load), each press with its release, would
// push the Escape behind it out of the queue. With only the presses queued,
// it keeps its place.
void MainApp::queueOnlyWhatTheLoopReads()
{
    for (int type = SDL_NOEVENT + 1; type < SDL_NUMEVENTS; ++type) {
        if (type != SDL_KEYDOWN) {
            SDL_EventState(static_cast<Uint8>(type), SDL_IGNORE);
        }
    }
}

// Looked at before every call that hands SDL the connection, reading events
// and swapping buffers, so that the program does not wait for the watch's
// thread to be scheduled while it goes on.
void MainApp::endIfTheCompositorLeft() const
{
    if (compositor.compositorLeft()) {
        CompositorWatch::endBecauseTheCompositorLeft();
    }
}

// The watch goes on until SDL has let the compositor go.
void MainApp::destroyGL()
{
    SDL_Quit();
    compositor.stop();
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
        endIfTheCompositorLeft();
        // Drain the whole queue. Only key-downs are acted on; everything else,
        // the window's close request included, is dropped (and SDL queues
        // nothing else, see queueOnlyWhatTheLoopReads). On Wayland SDL also
        // asks to quit when the compositor has gone; the compositor watch
        // ends the program then.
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
        endIfTheCompositorLeft();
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

// draw() touches no field, yet it stays a member: it acts on the SDL window
// and OpenGL context that exist only while the object does, and as a static
// function it could be called with neither.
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
