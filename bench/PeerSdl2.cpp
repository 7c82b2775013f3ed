// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

// Benchmark peer: proctex's picture drawn the way one would write it with
// SDL2 today. The same window size, texture, quad and fixed 50 ms wait, no
// wait for vertical blank; ends on Escape and ignores the close button.

#include "PeerScene.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>

int main(int /*argc*/, char* /*argv*/[])
{
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "peer_sdl2: %s\n", SDL_GetError());
        return EXIT_FAILURE;
    }
    SDL_Window* window = SDL_CreateWindow("", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, kPeerWindowWidth,
                                          kPeerWindowHeight, SDL_WINDOW_OPENGL);
    SDL_GLContext context = window != nullptr ? SDL_GL_CreateContext(window) : nullptr;
    if (context == nullptr) {
        std::fprintf(stderr, "peer_sdl2: %s\n", SDL_GetError());
        SDL_Quit();
        return EXIT_FAILURE;
    }
    SDL_GL_SetSwapInterval(0);
    static TextureImage image;
    installProctexTexture(image);

    bool running = true;
    SDL_Event event{};
    while (running) {
        while (SDL_PollEvent(&event) != 0) {
            if (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_ESCAPE) {
                running = false;
            }
        }
        SDL_Delay(static_cast<Uint32>(kPeerFrameDelay.count()));
        drawProctexQuad();
        SDL_GL_SwapWindow(window);
    }
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return EXIT_SUCCESS;
}
