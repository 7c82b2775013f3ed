// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#pragma once

#include "ChildProcess.h"
#include "DisplayAccess.h"
#include "FrameCheck.h"
#include "ScreenCast.h"
#include "TimeBounds.h"
#include "XClient.h"
#include "XvfbServer.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

constexpr int kRoundsForAFullIteration = 3;

// How the binary is started: a command put before it on the command line
// (valgrind, say) and how many times slower that runs it; and which binary,
// where it is not proctex (the close-click control of the desktop matrix, a
// benchmark's peer), with the picture it must show.
struct Launcher {
    std::vector<std::string> command;
    int slowdown = bounds::kPlain;
    std::string program; // empty: proctexBinary()
    Picture picture = Picture::Textured;
};

// A program under test: the real proctex binary, or where the launcher
// names another (the close-click control, a benchmark's peer, the floor),
// that one; started as a child on a private X server or a desktop and
// looked at through an X client of its own (or the desktop's screen cast).
class ProgramUnderTest {
public:
    ProgramUnderTest(const XvfbServer& server, const std::string& name, const std::vector<std::string>& arguments = {},
                     Launcher launcher = {});
    // On any desktop, seen and driven the way `access` says.
    ProgramUnderTest(DisplayAccess access, const std::string& name, const std::vector<std::string>& arguments = {},
                     Launcher launcher = {});

    // A bound from TimeBounds.h, stretched for this launcher.
    [[nodiscard]] std::chrono::milliseconds bound(std::chrono::milliseconds plainBound) const
    {
        return bounds::scaled(plainBound, launch.slowdown);
    }

    // Waits for the 600 x 300 window and for a frame that equals the expected
    // one at every pixel. False on a timeout; `report()` then says what was seen.
    bool waitForExpectedFrame();

    // Waits for the screen to show the expected frame where the window is:
    // under a compositor, until it has composited the window in place (and
    // finished any opening animation). False on a timeout, with `report()`.
    bool waitForExpectedFrameOnScreen();

    // Whether the program is still running and drawing: `rounds` times the
    // window is painted over and the expected frame must come back. Three
    // rounds prove that a whole loop iteration began after everything sent
    // before the call and that the program still went on to the next.
    // Through a screen cast, where nothing can paint over the picture,
    // each round waits for a new frame of the stream instead, exact too.
    bool keepsDrawing(int rounds = kRoundsForAFullIteration);

    // Presses Escape (with a modifier key held, or 0) in the window and waits
    // for the program to end before the key is released: quitting happens on
    // the key-down. The status, or nothing on a timeout.
    std::optional<ExitStatus> pressEscapeAndWait(unsigned long modifierKeysym = 0);

    // Gives the window the keyboard, the way the display delivers keys.
    void giveKeyboardFocus();

    // The picture as it is now, or nothing once it has gone.
    std::optional<ProgramWindow> findPicture();

    // Waits for the picture to go once the program has ended: the X server
    // closes the window when it sees the connection go, and a compositor
    // shows that at its next repaint. False while it is still there.
    bool waitForWindowGone();

    // Waits for the program to end, under a bound from TimeBounds.h.
    std::optional<ExitStatus> waitForExit(std::chrono::milliseconds plainBound);

    // Waits until the program's main thread waits in the kernel where
    // `waitChannel` says ("nanosleep", the loop's frame wait; "poll", on
    // its display), under a bound from TimeBounds.h. False once it has
    // ended, or after the bound.
    bool waitsIn(const std::string& waitChannel, std::chrono::milliseconds plainBound);

    // The window's current frame compared with the expected one; a mismatch
    // leaves image files for a person to look at.
    FrameVerdict checkCurrentFrame();

    // What a program that did not do as asked is doing: the top-level windows
    // and the keyboard focus on the display (and on the program's own, where
    // it draws through a compositor's Xwayland), the keys SDL handed it, its
    // threads' states and wait channels, and what it printed on its standard
    // error.
    std::string describeRunning();

    // The key events SDL handed the program so far, as the preloaded input
    // log wrote them ("down 27 Escape", a line each): "" when none came;
    // nothing where no log is kept (the sanitizer build, a launcher that
    // preloads a library of its own).
    std::optional<std::string> keysHandedOut() const;
    // The same for a report: "SDL handed the program no key event", or "the
    // key events SDL handed the program: down 27 escape,up 27 escape"; ""
    // where no log is kept.
    std::string describeKeysHandedOut() const;

    [[nodiscard]] const std::string& report() const { return lastReport; }
    [[nodiscard]] const ProgramWindow& window() const { return programWindow; }
    ChildProcess& process() { return child; }
    XClient& x() { return client; }

private:
    FrameVerdict compareCurrentFrame(const std::optional<std::string>& dumpName);
    void keyDown(unsigned long keysym);
    void keyUp(unsigned long keysym);

    Launcher launch;
    DisplayAccess reach;
    std::string frameName;
    std::string inputLog; // the input log's file; "" where none is kept
    ChildProcess child;
    XClient client;
    ProgramWindow programWindow;
    std::string lastReport;
};
