// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#pragma once

#include <poll.h>

#include <array>

// When the Wayland compositor goes away, SDL's Wayland driver (SDL2's, and
// SDL3's under sdl2-compat) says so only with a quit request, the same
// request the window's close button makes, and then carries on into the dead
// connection: SDL3's next buffer swap crashes in Mesa's EGL, or its next
// event pump spins for good inside libdecor's plugin, and SDL2 draws on with
// no window until it is killed. Over X11 nothing of this is needed: Xlib
// itself ends the program when the X server goes.
//
// So the program watches its own connections to the compositor, the sockets
// connected to the compositor's, and stops before it hands SDL one that the
// compositor has closed. A probe of the compositor's socket would not do: a
// compositor restarted behind the same socket (KWin's wrapper keeps it)
// answers, while the program's connection to the old one is dead.
class CompositorConnections {
public:
    // Looks for the process's connections to the compositor's socket (the
    // one WAYLAND_DISPLAY names, as libwayland finds it): SDL's, and one of
    // a toolkit's where a decoration plugin brings one. Once the window is
    // open, they are all there. None is found where WAYLAND_SOCKET handed
    // the connection over, which leaves no name to find it by.
    void find();

    // Whether any of them has been found.
    [[nodiscard]] bool watching() const { return count > 0; }

    // Whether the compositor has closed one of them: it is gone, or has
    // given up on the program. One system call, with no wait.
    [[nodiscard]] bool closed() const;

private:
    static constexpr int kMostWatched = 4;
    mutable std::array<pollfd, kMostWatched> connections{};
    int count = 0;
};

// Whether libwayland can find a compositor to connect to at all: one handed
// over (WAYLAND_SOCKET), or a socket named by its path or in XDG_RUNTIME_DIR.
bool compositorCanBeFound();
