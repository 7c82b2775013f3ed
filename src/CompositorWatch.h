// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#pragma once

#include <pthread.h>

// Where SDL is told which video drivers to try, and the name of the one
// whose display can go away without Xlib ending the program.
constexpr const char* kVideoDriverVariable = "SDL_VIDEODRIVER";
constexpr const char* kWaylandDriver = "wayland";
// A connection to the compositor a launcher hands over, by its descriptor's number.
constexpr const char* kHandedOverVariable = "WAYLAND_SOCKET";

// When the Wayland compositor goes away, SDL's Wayland driver (SDL2's, and
// SDL3's under sdl2-compat) does not end the program the way Xlib does when
// an X server goes. Depending on the moment it crashes (inside SDL_Init, or
// at the next buffer swap in Mesa's EGL), spins on a core (waiting in
// SDL_SetVideoMode for a window the compositor will never show, or inside
// libdecor's plugin), or only says so with a quit request, the same request
// the window's close button makes, and draws on into the dead connection.
//
// So from before SDL starts until it is shut down, the program holds a
// connection to the compositor of its own and a thread waits on it: the
// moment the compositor closes it, at start-up or later, the program says
// so and ends with status 1. A crash inside SDL on the dead connection that
// comes before that thread could act ends the same way.
//
// The connection held is the one handed over in WAYLAND_SOCKET, which is
// SDL's own (libwayland takes it, and removes the variable, when SDL
// connects); otherwise a connection of the program's own to the socket
// libwayland connects to, made just before SDL's, so to the same
// compositor: connected to, not compared by name, it is found however the
// environment spells its path. It sends nothing, so the compositor sends
// it nothing either, and it wakes the thread only when it is closed.
class CompositorWatch {
public:
    CompositorWatch() = default;
    // Stops the watch, as stop() does.
    ~CompositorWatch();
    CompositorWatch(const CompositorWatch&) = delete;
    CompositorWatch& operator=(const CompositorWatch&) = delete;
    CompositorWatch(CompositorWatch&&) = delete;
    CompositorWatch& operator=(CompositorWatch&&) = delete;

    // Before SDL starts: takes hold of a connection to the compositor SDL
    // may connect to and starts watching it. Nothing where there is no
    // compositor to reach or SDL_VIDEODRIVER names no Wayland driver. Only
    // one watch runs at a time in a process.
    void start();
    // Stops watching and lets the connection go: SDL chose another driver,
    // or is about to shut down.
    void stop();

    [[nodiscard]] bool watching() const { return connection >= 0; }

    // Whether the compositor has closed the connection. One system call,
    // with no wait.
    [[nodiscard]] bool compositorLeft() const;

    // Says on stderr that the display went away and ends the process with
    // status 1, at once: whatever SDL would do next on the dead connection
    // is never done. Only async-signal-safe calls, and said once however
    // many threads get here.
    [[noreturn]] static void endBecauseTheCompositorLeft();

    // Says on stderr the one line of why the program ends, once in the life
    // of the process: where another thread has said it, waits for that to be
    // out instead. A start-up that fails on the dead connection and the watch
    // that sees the compositor go say one line between them. With
    // kLastOnStderr, what the other threads write to stderr afterwards goes
    // nowhere. Only async-signal-safe calls.
    static constexpr bool kLastOnStderr = true;
    static constexpr bool kLibrariesMaySayMore = false;
    static void sayHowTheProgramEnds(const char* line, bool lastOnStderr);

private:
    int connection = -1; // held by the watch, closed by stop()
    int stopRequest = -1; // an eventfd that tells the thread to return
    pthread_t watcher{};
    bool watcherRunning = false;
};

// Whether libwayland can find a compositor to connect to at all: one handed
// over (WAYLAND_SOCKET), or a socket named by its path or in XDG_RUNTIME_DIR.
bool compositorCanBeFound();
