// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#pragma once

// Inside the desktop stack: the table of desktops and what its parts
// (DesktopStack.cpp, DesktopStart.cpp, NestedOutput.cpp, Xwayland.cpp)
// share. Not for tests.

#include "DesktopStack.h"
#include "ExpectedFrame.h"

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

// Weston's frame for X clients publishes no extents; its theme draws a
// 27-pixel title bar and 6-pixel borders.
constexpr DecorationExtents kWestonDecoration{6, 6, 27, 6};
// On native Wayland SDL has libdecor draw the frame; its cairo theme puts a
// 24-pixel title bar above the window, with no borders.
constexpr DecorationExtents kLibdecorDecoration{0, 0, 24, 0};
// Mutter's frame for X clients, as seen in its output: a 37-pixel title bar
// (its published extents; the one-pixel border beyond is invisible).
constexpr DecorationExtents kMutterDecoration{0, 0, 37, 0};
// KWin's Breeze frame, for X and Wayland clients alike: a 36-pixel title bar
// and a one-pixel outline.
constexpr DecorationExtents kBreezeDecoration{1, 1, 36, 1};
// Sway's default frame for a floating window: a 25-pixel title bar (its
// font's height) and 2-pixel borders.
constexpr DecorationExtents kSwayDecoration{2, 2, 25, 2};
// Labwc's built-in theme: a 26-pixel title bar and a one-pixel border.
constexpr DecorationExtents kLabwcDecoration{1, 1, 26, 1};
// A nested compositor's output, a window on the X server, with room for the frame.
constexpr int kNestedOutputWidth = 1000;
constexpr int kNestedOutputHeight = 600;
// The X screen reaches below the output, so that the pointer, which starts
// in the screen's middle, and a parked one are off the output: the
// compositor then draws no cursor into the picture (see parkPointer).
constexpr const char* kNestedScreen = "1024x1280x24";
constexpr int kParkedPointerBelowOutput = 100;

// The output's size as mutter takes it: "WIDTHxHEIGHT".
std::string nestedOutputSize();

// How a desktop is started.
enum class Start {
    WindowManager, // a private Xvfb, then the manager's command on it
    WestonXwayland, // weston's headless compositor, which picks an X display for Xwayland
    // A Wayland compositor whose output is a window on a private Xvfb,
    // started with `command` and the options below:
    NestedWeston, // weston's X11 backend
    NestedMutter, // mutter's nested mode, with Xwayland
    NestedKwin, // KWin's X11 backend, with Xwayland
    NestedWlroots, // wlroots' X11 backend (sway, labwc), with Xwayland
    // Mutter headless, with a virtual monitor and Xwayland: the program's
    // X windows are read and driven on Xwayland, its Wayland windows
    // through the screen cast.
    HeadlessMutter,
};

// Whether a desktop started so is a compositor whose output is a window on
// the X server.
bool startsNested(Start start);

// How the program reaches a nested compositor.
enum class Through { X11, Xwayland, Wayland };

// What a nested compositor is started with, on top of its row's command;
// its options add to both.
struct NestedLaunch {
    std::string tag; // names its files
    std::string xDisplay; // where its output window goes
    // The socket's name in its runtime folder; cleared by a compositor that
    // names its own (sway's and labwc's wayland-N), which is then looked for there.
    std::string waylandSocket;
    bool withXwayland; // a Wayland row whose program is also given Xwayland
    std::vector<std::string>& command;
    std::vector<EnvironmentChange>& environment;
};
// Adds a compositor's options to the launch; "" or why it cannot start.
using NestedOptions = std::string (*)(NestedLaunch& launch);

// One row a desktop: everything the stack does differently for it, read
// from the table of desktops (tests/desktops.table, whose header says what
// each field means).
struct DesktopRow {
    Desktop desktop;
    std::string name;
    std::string compositor; // names its options: weston, mutter, kwin, sway, labwc
    Start start = Start::WindowManager;
    Through through = Through::X11; // X11: the X display itself, otherwise the nested compositor's
    std::vector<std::string> command; // the window manager's or the nested compositor's
    std::string requiredOption; // an option the command must still offer, or ""
    // Where the command lacks this option, mutter is started headless
    // instead of nested; "" for no such fallback.
    std::string headlessWithout;
    bool sessionBus = false; // keeps its settings and state on a session bus
    KeyFocus keyFocus = KeyFocus::Requested; // how keys reach the program's window
    std::optional<DecorationExtents> themeDecoration; // where it publishes no frame extents: its theme's
    NestedOptions nestedOptions = nullptr; // a nested compositor's own options, or nullptr
    bool screenReadable = false; // the X screen shows what the user sees
    std::vector<std::string> programs; // what must be on PATH (a session bus adds dbus-daemon)
    std::string packages; // Debian's packages that bring them
    // What the compositor prints where it refuses to run as root (sway
    // 1.7, Debian 12's), or "". Refused so, it is started again as an
    // ordinary user mapped onto root in a user namespace of its own.
    std::string rootRefusal;
    // The keys, pressed together, with which the desktop's user closes a
    // window whose frame has no close button (sway); empty: the button.
    std::vector<unsigned long> closeKeys;
    // Whether SDL3, given both displays, takes the compositor's Wayland:
    // only where it offers the frame-pacing protocols (fifo-v1,
    // commit-timing-v1), which sway and labwc lack; it takes X11 elsewhere.
    bool sdl3TakesWayland = false;
    // Whether its X window manager keeps the windows it frames out of its
    // save set (weston's): killed, it takes the program's window along, and
    // the X server destroys it while it still answers the program.
    bool noSaveSet = false;
    // Below this SDL2 the row would show SDL's fault, not the program's
    // behaviour, and skips with `olderSdl2Shows`; none: any SDL2.
    std::optional<std::array<int, 3>> minimumSdl2;
    std::string olderSdl2Shows;
    bool showsNoWindowUnderFakedClock = false; // under libfaketime, so it skips there
    std::vector<std::string> alsoChecks; // suites beyond every row's
};

// Whether the program of the row is started as a session starts it, with
// both WAYLAND_DISPLAY and DISPLAY (the compositor's Xwayland), and no
// SDL_VIDEODRIVER: where SDL itself then takes Wayland. Elsewhere a
// Wayland row names SDL's Wayland driver and gives no DISPLAY.
bool startedAsInASession(const DesktopRow& row);

const DesktopRow& rowOf(Desktop desktop);

// The rows that start mutter headless where its command lacks the option
// `row` needs, and that reach it as `row` does: those that run `row`'s way
// there themselves.
std::vector<std::string> rowsStartedHeadlessWithout(const DesktopRow& row);

// The first of the row's programs that is not installed, or "".
std::string missingProgram(const DesktopRow& row);

// Whether the installed `command` no longer offers `option`: a mode this
// release dropped (mutter's X11 mode, gone on Debian testing). A command
// that is missing or does not answer is not taken for that; starting it
// then fails with its own reason. The help text goes to a file of this
// test process's own: desktop cases that run side by side ask the same
// command, and one would truncate the text another is reading.
bool lacksOption(const std::string& command, const std::string& option);

// Whether the SDL 1.2 the program runs on prefers Wayland where a session
// gives both WAYLAND_DISPLAY and DISPLAY: where sdl12-compat's SDL2 is
// sdl2-compat over SDL3 (Debian testing on). SDL2 itself prefers X11.
// sdl2-compat loads SDL3 as it is loaded, which shows here.
bool sdlPrefersWayland();

// The version of the SDL2 the program's SDL 1.2 runs on, where that is SDL2
// itself (not sdl2-compat over SDL3): major, minor, patch.
std::optional<std::array<int, 3>> realSdl2Version();

// Whether this process runs under libfaketime (faketime, reprotest's time
// variation), whose clock its children inherit.
bool clockIsFaked();

// The X display weston's log says Xwayland listens on (":N"), or "".
std::string announcedXDisplay(const std::string& log);

// Where the picture lies in an image of the whole output (counted from its
// top-left corner, in `where`'s content window): found by the
// top-right-most pixel of the picture's top-right colour, which the
// expected frame has nowhere above or right of that corner.
std::optional<ProgramWindow> pictureIn(const Image& shown, ProgramWindow where);

// Where a nested compositor shows the picture in its output window.
std::optional<ProgramWindow> pictureInNestedOutput(XClient& client);

// "N ms", for the reports of a bound waited out.
std::string boundText(std::chrono::milliseconds bound);
