// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#pragma once

// When the Wayland compositor goes away, SDL's Wayland driver (SDL2's, and
// SDL3's under sdl2-compat) says so only with a quit request, the same
// request the window's close button makes. The program ignores the close
// button, but going on after the compositor is gone means drawing into a
// dead connection: SDL3's next buffer swap crashes in Mesa's EGL, and SDL2
// runs on with no window until it is killed. Over X11 nothing of this is
// needed: Xlib itself ends the program when the X server goes.
//
// So a quit request on the Wayland driver is checked against the program's
// own connection to the compositor: the socket connected to the
// compositor's, which the compositor has closed when it is gone. A probe of
// the compositor's socket would not do: a compositor restarted behind the
// same socket (KWin's wrapper keeps it) answers, while the program's
// connection to the old one is dead.

// Whether the video driver SDL runs on ("wayland", "x11", ...) is the one
// whose display can go away unnoticed by the program.
bool isWaylandDriver(const char* driverName);

// Whether the compositor has closed the program's connection to it: a
// socket of this process connected to the compositor's socket (the one
// WAYLAND_DISPLAY names, as libwayland finds it) has hung up. False while
// that connection stands, or where none is found (WAYLAND_SOCKET, a
// connection handed over by the compositor, leaves no name to find it by).
bool waylandConnectionClosed();
