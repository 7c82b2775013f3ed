// SPDX-FileCopyrightText: 2027 The proctex developers
// SPDX-License-Identifier: Zlib

#pragma once

// The faults of the stack under proctex that the desktop rows live with,
// each recognised here by what /proc shows of the program, with its reason
// (docs/testing.md gives each one's packages, rate and reproducer).

#include <string>
#include <sys/types.h>

// Whether the process's main thread is held in libdecor's cairo plugin:
// in poll() with no timeout, called from the plugin itself. SDL3 waits
// there for its window's first configure, which its own cursor thread may
// already have taken off the connection and the call already dispatched
// (SDL3 3.4.18 with libdecor 0.2.5), and the window never comes. A program
// waiting on a compositor that does not answer waits in libwayland's poll
// instead, and one that draws, in its frame wait.
bool heldInLibdecorDispatch(pid_t pid);

// What a case that waited in vain for the program's window makes of it.
// It skips, with the reason, where the program is held in libdecor's
// dispatch and no other program of this test program's was. A second one
// fails as any window that never came, its report saying so: the known
// fault comes once in thousands of starts, so a second in one test
// program's few is something else making it common.
struct KnownHang {
    bool skips = false;
    std::string reason; // why it skips; for a failing case, "" or a note for its report
};
KnownHang knownHangOf(pid_t pid);
