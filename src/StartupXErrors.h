// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#pragma once

// While the window is being opened, an X error must not end the process:
// Xlib's default handler prints a dump of the failed request and calls
// exit() from inside SDL, so SDL is never shut down and the program's own
// message never comes. SDL 2's X11 driver, for one, makes a first OpenGL
// context of its own without a handler; where GLX can make no context (no
// Mesa driver, indirect rendering refused) that request fails.
//
// While an object of this class lives, X errors are kept instead, the first
// one's description for the start-up message. Only the X11 drivers reach
// Xlib at all; elsewhere nothing is caught. The handler that was there
// before (Xlib's, or the SDL driver's own) comes back when the object goes,
// so an error later in the run ends the program as before. Xlib has one
// handler per process, so only one object may live at a time.
class StartupXErrors {
public:
    StartupXErrors();
    ~StartupXErrors();
    StartupXErrors(const StartupXErrors&) = delete;
    StartupXErrors& operator=(const StartupXErrors&) = delete;
    StartupXErrors(StartupXErrors&&) = delete;
    StartupXErrors& operator=(StartupXErrors&&) = delete;

    // Whether an X error came while this object lived.
    [[nodiscard]] bool caughtAny() const;
    // The first one, as Xlib names it ("BadValue (integer parameter out of
    // range for operation)"), or "" when none came.
    [[nodiscard]] const char* firstDescription() const;
};
