// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#pragma once

// How a program under test reaches a display, and how the test sees and
// drives it there: what a desktop gives the program under test.

#include "Environment.h"
#include "XClient.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class ScreenCast;

// How key presses reach the window: by asking the X server for the focus;
// where the compositor ignores such requests (weston's X window manager), by
// moving the pointer over the window; where a nested compositor gives its
// keyboard to the surface last clicked (weston on native Wayland), by a
// click inside the picture, which the program ignores.
enum class KeyFocus { Requested, UnderPointer, ClickInside };

// Where on the X display the program's picture is now, if anywhere.
using PictureFinder = std::function<std::optional<ProgramWindow>(XClient&)>;

// How the program reaches a display and how the test sees and drives it there.
struct DisplayAccess {
    std::string display; // the X display the test looks at and types into
    std::vector<EnvironmentChange> environment; // for the program, on top of the private one for `display`
    KeyFocus keyFocus = KeyFocus::Requested;
    PictureFinder findPicture; // none: the program's own 600 x 300 window
    // Where the picture is read and input given through the compositor's
    // screen cast and remote desktop rather than on `display`; not owned.
    const ScreenCast* screenCast = nullptr;
};
