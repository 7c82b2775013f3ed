// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

// The desktop matrix's control for the close click: proctex's own window
// and picture, drawn by the same application object, in a loop that, unlike
// proctex's, ends with status 0 on the window's close request. A click on
// its close button that does not end it never reached the window, and a
// proctex that kept running after the same click proves nothing.

#include "MainApp.h"

#include <SDL.h>

#include <cstdlib>

int main(int /*argc*/, char* /*argv*/[])
{
    MainApp app;
    if (!app.hasWindow()) {
        return EXIT_FAILURE;
    }
    // The application object has SDL queue key-downs alone; the control
    // needs the close request too.
    SDL_EventState(SDL_QUIT, SDL_ENABLE);
    SDL_Event event{};
    for (;;) {
        while (SDL_PollEvent(&event) != 0) {
            if (event.type == SDL_QUIT) {
                return EXIT_SUCCESS;
            }
        }
        SDL_Delay(kFrameDelayMs);
        app.draw();
    }
}
