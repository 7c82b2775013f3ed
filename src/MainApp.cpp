#include "MainApp.h"

#include "StopSignals.h"

#include <GL/gl.h>

#include <cstdio>
#include <cstring>

namespace {

// Long enough for any driver name SDL reports ("x11", "wayland", "offscreen").
constexpr int kDriverNameCapacity = 32;

// Channel values wrap at 255, so red runs 0..254 and never reaches 255.
constexpr int kChannelModulus = 255;
// Green and blue step by 4 per row and per column: 4 * 63 = 252 stays in range.
constexpr int kRampStep = 4;

constexpr GLint kTextureLevel = 0;
constexpr GLint kTextureBorder = 0;

// SDL's video drivers that come up without a display and show nothing: with
// one of them the program would run on, invisible, with no window to press
// Escape in.
bool isWindowlessDriver(const char* driverName)
{
    return std::strcmp(driverName, "offscreen") == 0 || std::strcmp(driverName, "dummy") == 0;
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

void MainApp::destroyGL()
{
    SDL_Quit();
}

void MainApp::makeImage()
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
