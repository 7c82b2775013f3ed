// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#pragma once

#include "ChildProcess.h"

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// A display number claimed by the X lock protocol, as X servers claim
// theirs: a lock file in /tmp that holds this process's id, made where no
// lock names a process that is still running and no server listens on the
// number. Every X server and compositor on the machine passes over it. A
// test program's servers listen in namespaces of its own, so the lock is
// what keeps numbers apart, and they must be: an X server compiles its
// keymap into a file named after its number (/var/lib/xkb/server-N.xkm, or
// /tmp's), and two servers of one number starting at once spoiled each
// other's ("XKB: Failed to compile keymap"). Released, with the socket the
// server left, on destruction.
class DisplayClaim {
public:
    // The lowest number from `lowest` on that is free.
    explicit DisplayClaim(int lowest = 0);
    ~DisplayClaim();
    DisplayClaim(const DisplayClaim&) = delete;
    DisplayClaim& operator=(const DisplayClaim&) = delete;
    DisplayClaim(DisplayClaim&&) = delete;
    DisplayClaim& operator=(DisplayClaim&&) = delete;

    // -1 where no number could be claimed.
    [[nodiscard]] int display() const { return number; }

private:
    int number = -1;
};

// A private X server (Xvfb) for one test program, so that no test opens a
// window on, or types into, the display of the person running the suite. It
// runs on a display number it claimed, listens on no TCP port,
// and runs as a ChildProcess: it dies with the test process, and the
// destructor stops it.
class XvfbServer {
public:
    // `screen` is Xvfb's WIDTHxHEIGHTxDEPTH; `extraArguments` go on its command line.
    explicit XvfbServer(const std::string& screen = "1024x768x24", const std::vector<std::string>& extraArguments = {});
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;
    XvfbServer(XvfbServer&&) = delete;
    XvfbServer& operator=(XvfbServer&&) = delete;

    // True once the server accepts connections; otherwise `error()` says why not.
    [[nodiscard]] bool ready() const { return !displayName.empty(); }
    [[nodiscard]] const std::string& display() const { return displayName; }
    [[nodiscard]] const std::string& error() const { return failure; }
    [[nodiscard]] pid_t pid() const;

    // Kills the server at once, as a crash or a lost connection would end it.
    void kill();

private:
    // Starts the server on the claimed number; "" once it takes clients, else why not.
    std::string startOnTheClaim(const std::string& screen, const std::vector<std::string>& extraArguments,
                                std::chrono::steady_clock::time_point deadline);

    // Declared first, so that it is let go only once the server has gone.
    std::optional<DisplayClaim> claim;
    std::optional<ChildProcess> server;
    std::string displayName;
    std::string failure;
};

// An X display's lock in /tmp, by which every X server on the machine (and
// every compositor, for its Xwayland) claims a display number: it holds the
// claiming process's id.
struct DisplayLock {
    int display = 0;
    pid_t owner = 0; // 0 where the file holds no process id
    std::string path;
};
std::vector<DisplayLock> displayLocks();
// The display's socket, beside its abstract one.
std::string displaySocketPath(int display);

// Whether the process `owner`, or one it started, listens on the display's
// abstract socket (an X server; a compositor that made its Xwayland's
// sockets, or the Xwayland it handed them to).
// A compositor that tries numbers holds a number's lock and socket file a
// moment before it finds the abstract socket taken, by a server of another
// suite in the same network namespace, and moves on: only one that listens
// there has taken the number.
bool listensOnAbstractSocket(pid_t owner, int display);
// Whether an X server answers a connection to the display's abstract
// socket within `bound`: any reply to the connection setup, a refusal for
// want of a cookie too. A socket may listen with no server behind it:
// mutter holds the one of a second display, its own, and never answers
// there, and Xlib would wait for good.
bool answersXConnection(int display, std::chrono::milliseconds bound);

// Whether a Unix socket bound to the file `path` listens, in this network
// namespace. A server's socket file is there from its bind(), before its
// listen(): a client that connects in between is refused.
bool socketListens(const std::string& path);

// An X server that is killed leaves its display's lock file and socket in
// /tmp, which only its own user may remove: a server another user starts
// later (a contributor's suite after root's) then cannot take that display.
// Removes the lock, and its display's socket, that the killed process
// `owner` (the X server, or the compositor that claimed its Xwayland's
// display) left, as a starting X server does with a lock whose process is
// gone. Only `owner`'s: a lock of another server that was gone may be taken
// over by a new server at any moment.
void removeDisplayFilesOf(pid_t owner);

// An X server that dies without removing its files, or one that gives up a
// display number after making its socket, leaves that socket without a lock.
// weston (10, Debian 12's) starts Xwayland on the first number without a
// lock and, where it cannot replace the socket there (another user's, in
// the sticky socket folder), gives up its Xwayland instead of trying the
// next number: a contributor's suite failed on root's socket so. While it
// lives, this holds each such number with a lock of the test process's
// own, which X servers and compositors pass over as taken.
class StaleSocketHold {
public:
    StaleSocketHold();
    ~StaleSocketHold();
    StaleSocketHold(const StaleSocketHold&) = delete;
    StaleSocketHold& operator=(const StaleSocketHold&) = delete;
    StaleSocketHold(StaleSocketHold&&) = delete;
    StaleSocketHold& operator=(StaleSocketHold&&) = delete;

private:
    std::vector<int> held;
};
