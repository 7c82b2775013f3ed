// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

// proctex: a procedural 64 x 64 texture on a quad in a 600 x 300 OpenGL
// window, redrawn about every 50 ms until Escape is pressed.

#include "MainApp.h"
#include "StopSignals.h"

#include <cstdlib>

namespace {

// The whole life of the window; SDL is shut down when this returns, however it returns.
int runApp()
{
    MainApp app;
    if (!app.hasWindow()) {
        return EXIT_FAILURE;
    }
    app.loop();
    return EXIT_SUCCESS;
}

} // namespace

// Arguments are accepted and ignored.
int main(int /*argc*/, char* /*argv*/[])
{
    int status = EXIT_SUCCESS;
    {
        const StopSignalHandlers stopSignalHandlers;
        status = runApp();
    }
    reraisePendingStopSignal();
    return status;
}
