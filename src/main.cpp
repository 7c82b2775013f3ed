// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

// proctex: a procedural 64 x 64 texture on a quad in a 600 x 300 OpenGL
// window, redrawn about every 50 ms until Escape is pressed.

#include "MainApp.h"
#include "StopSignals.h"

#include <csignal>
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
    // A display server that goes away while the program writes to it (an
    // Xwayland that went with its compositor) makes the write raise
    // SIGPIPE, whose default action ends the program silently. Ignored, the
    // write fails, and the library that made it reports the lost display
    // (Xlib: "X connection to :N broken"), which ends it with status 1.
    std::signal(SIGPIPE, SIG_IGN);
    int status = EXIT_SUCCESS;
    {
        const StopSignalHandlers stopSignalHandlers;
        status = runApp();
    }
    reraisePendingStopSignal();
    return status;
}
