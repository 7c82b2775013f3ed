// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

// The floor proctex is measured against: only the library work it cannot
// avoid. The same SDL start-up and video mode, then per iteration a drain of
// the event queue, the same fixed wait, a clear and a buffer swap, ending on
// Escape. No texture, no quad. It takes proctex's lean path: through
// sdl12-compat the window presented directly, without a scaling framebuffer,
// and Mesa's software renderer drawing on the calling thread.

#include <GL/gl.h>
#include <SDL.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kWindowWidth = 600;
constexpr int kWindowHeight = 300;
constexpr int kWindowBitsPerPixel = 16;
constexpr Uint32 kFrameDelayMs = 50;

} // namespace

int main(int /*argc*/, char* /*argv*/[])
{
    setenv("SDL12COMPAT_OPENGL_SCALING", "0", 0);
    setenv("LP_NUM_THREADS", "0", 0);
    if (SDL_Init(SDL_INIT_VIDEO) != 0
        || SDL_SetVideoMode(kWindowWidth, kWindowHeight, kWindowBitsPerPixel, SDL_OPENGL) == nullptr) {
        std::fprintf(stderr, "floor: %s\n", SDL_GetError());
        SDL_Quit();
        return EXIT_FAILURE;
    }
    glClearColor(0.0F, 0.0F, 0.0F, 0.0F);
    bool running = true;
    SDL_Event event{};
    while (running) {
        while (SDL_PollEvent(&event) != 0) {
            if (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_ESCAPE) {
                running = false;
            }
        }
        SDL_Delay(kFrameDelayMs);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        SDL_GL_SwapBuffers();
    }
    SDL_Quit();
    return EXIT_SUCCESS;
}
