// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#include "InProcessWindow.h"

#include "Poll.h"
#include "XClient.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdlib>
#include <optional>

namespace {

// Finds the X window behind SDL's window and watches it through an XClient on $DISPLAY. Both waits
// fail at once without a window or a connection; otherwise they poll captures until the timeout.
std::optional<ProgramWindow> sdlWindow()
{
    SDL_SysWMinfo info;
    // SDL_GetWMInfo needs the version filled in before the call.
    SDL_VERSION(&info.version);
    if (SDL_GetWMInfo(&info) <= 0) {
        return std::nullopt;
    }
    const XWindow window = info.info.x11.window;
    // The size is the expected one, not one measured.
    return ProgramWindow{window, window, kExpectedWindowWidth, kExpectedWindowHeight};
}

const char* displayName()
{
    const char* display = std::getenv("DISPLAY");
    return display != nullptr ? display : "";
}

} // namespace

bool waitUntilWindowViewable(std::chrono::milliseconds timeout)
{
    const auto window = sdlWindow();
    XClient client(displayName());
    // Any successful capture counts as viewable, whatever it shows. The checks before it guard the
    // use of `window`.
    return window && client.connected()
        && pollUntil(timeout, [&] { return client.capture(window->content).has_value(); });
}

FrameVerdict waitForExpectedFrameInWindow(const std::string& name, std::chrono::milliseconds timeout)
{
    const auto window = sdlWindow();
    XClient client(displayName());
    if (!window || !client.connected()) {
        return {false, "cannot reach the window SDL opened"};
    }
    return waitForFrame([&] { return client.capture(window->content); }, client.tolerance(window->content), timeout,
                        name);
}
