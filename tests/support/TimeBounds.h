// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#pragma once

// Every bound the tests wait under, in one place, each named for what it
// waits for. They guard against hangs; they are not speed goals (bench/
// measures those). A wait that succeeds returns the moment its condition
// holds, so only a failing check ever waits a bound out, and the bounds can
// be generous: each is several times what a loaded two-core machine with
// software OpenGL needs for the plain binary.
//
// One rule for slower ways of running the program: every bound that waits
// on the program is multiplied by its launcher's slowdown, by the build's,
// and by the machine's under CPU emulation (see scaled()). The X server and
// the test's own helpers are never instrumented, so their bounds are not
// scaled; under emulation they are slower too, but far within their bounds.

#include <chrono>
#include <cstdlib>

namespace bounds {

using std::chrono::milliseconds;

// Waits on the program.
constexpr milliseconds kWindowWithExpectedFrame{20000}; // from the start to the first exact frame
constexpr milliseconds kRedraw{5000}; // a painted-over window shows the frame again
constexpr milliseconds kHeapCounterReport{5000}; // SIGUSR2 sent to the preloaded heap counter's new line
constexpr milliseconds kExitAfterEscape{5000}; // Escape pressed to the process reaped
constexpr milliseconds kExitAfterCloseClick{5000}; // close button clicked to the close-click control reaped
constexpr milliseconds kExitAfterSignal{5000}; // SIGINT, SIGTERM or SIGHUP sent to the process reaped
constexpr milliseconds kExitAfterLostServer{5000}; // the X server killed to the process reaped
constexpr milliseconds kSignalTaken{5000}; // a signal sent to one of the process's threads taking it
constexpr milliseconds kStartupFailure{5000}; // start to the exit of a start-up that opens no window
constexpr milliseconds kWindowViewable{10000}; // SDL_SetVideoMode returned to the window mapped (in-process)
constexpr milliseconds kFrameInWindow{5000}; // a swap returned to its frame in the window (in-process)
// One frame's drawing and presenting, on top of the fixed wait: what the
// benchmark's waits on counted frames allow each. Half the wait; a frame
// takes about 1 ms on the software renderer.
constexpr milliseconds kFrameDrawing{25};
// What an iteration of the main loop does on top of its fixed wait, its
// swap aside (reading the queue, the compositor check, the frame's drawing
// calls): the bound on the median time from a frame's presentation to the
// next swap (in-process). Half the wait; it takes well under 1 ms.
constexpr milliseconds kLoopBesidesWait{25};

// Waits on the test's own helpers.
constexpr milliseconds kXServerReady{15000}; // Xvfb started to accepting clients
constexpr milliseconds kSessionBusReady{15000}; // dbus-daemon started to saying its address
constexpr milliseconds kCompositorReady{15000}; // a compositor started to its socket and output (or its X display)
constexpr milliseconds kXwaylandReady{15000}; // a compositor up to its Xwayland's display (and cookie) found
constexpr milliseconds kWindowManagerReady{15000}; // a window manager started to managing the display
constexpr milliseconds kButtonHighlight{5000}; // the pointer moved onto a close button to its highlight changing
constexpr milliseconds kHelperStop{5000}; // SIGTERM to a helper (X server, bus, window manager) reaped
constexpr milliseconds kLeftoversGone{5000}; // a helper told to end to its leaving the process table
constexpr milliseconds kWindowGone{5000}; // the program reaped to its window gone from the desktop
// The exact frame shown to the window's frame drawn around it at its size
// (a decoration drawn in the program's own process may lag its frame).
constexpr milliseconds kFramedAtItsSize{5000};
constexpr milliseconds kMediaServerReady{15000}; // PipeWire started to accepting clients
constexpr milliseconds kScreenCastReady{15000}; // the compositor up to its screen cast's first frame
constexpr milliseconds kWatchdogReport{10000}; // a test program's watchdog moment to its report's end

// How many times slower than the plain binary a launcher runs it.
constexpr int kPlain = 1;
// Valgrind's memcheck translates and checks every instruction, software
// rasteriser included, and ends the program with a leak search; measured
// 13.8 s from Escape to exit on 16 cores against well under 0.2 s plain.
constexpr int kMemcheck = 20;

#ifdef PROCTEX_SANITIZED
// AddressSanitizer and UndefinedBehaviorSanitizer in the whole build.
constexpr int kBuildSlowdown = 3;
#else
constexpr int kBuildSlowdown = 1;
#endif

// How many times slower every program runs here than on the machine the
// bounds were set on: 1, but in a release root of another architecture run
// through qemu, where scripts/test-release measures it in the same run and
// passes it in PROCTEX_EMULATION_SLOWDOWN.
inline int emulationSlowdown()
{
    static const int slowdown = [] {
        const char* measured = std::getenv("PROCTEX_EMULATION_SLOWDOWN");
        const int factor = measured ? std::atoi(measured) : 1;
        return factor > 1 ? factor : 1;
    }();
    return slowdown;
}

// A bound on the program as run by a launcher with the given slowdown.
inline milliseconds scaled(milliseconds bound, int launcherSlowdown = kPlain)
{
    return bound * launcherSlowdown * kBuildSlowdown * emulationSlowdown();
}

} // namespace bounds
