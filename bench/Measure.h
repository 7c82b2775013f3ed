// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#pragma once

// Running the programs in rounds on a private X server and measuring each
// run, and the machine and libraries the figures come from.

#include "DisplayAccess.h"
#include "Options.h"
#include "Samples.h"

#include <functional>
#include <string>
#include <vector>

// Where the programs run: a private X server, or a Wayland compositor on
// one, where each must be a native client although given both displays.
struct Stage {
    DisplayAccess access; // the program's environment comes on top of this one's
    std::string screen; // what the programs are shown on, for the tables
    // Where set: "" while the program drawing now is where it should be,
    // else why not.
    std::function<std::string()> misplaced = nullptr;
    // After a run, where set: moves the pointer where no cursor is drawn
    // into the next picture.
    std::function<void(XClient&)> afterRun = nullptr;
    // Where set: once the picture is checked, rests the pointer where the
    // run is measured.
    std::function<void(XClient&, const ProgramWindow&)> restPointer = nullptr;
};

// The warm-up, the long rounds and the quit rounds, into one Samples per
// program. False, with the reason on stderr, where a program did not show
// its picture, drew where it should not or did not end on Escape.
bool runAllRounds(const Options& options, const Stage& stage, std::vector<Samples>& results);

// Each program's counted runs (--count), under valgrind's callgrind, into
// the instruction figures of its Samples; where the CPU has an instruction
// counter, each run is also made without valgrind and counted by it. False, with the reason on stderr,
// where a program did not show its picture, did not end on Escape or left
// no count.
bool countAllRuns(const Options& options, const Stage& stage, std::vector<Samples>& results);

struct Machine {
    std::string cpu;
    int cores = 0; // usable by this process
    std::string renderer;
    std::string screen; // the Stage's
    std::string date;
    std::string hardwareCounters; // "" where the CPU's instruction counter can be read, else why not
};
Machine describeMachine(const Stage& stage);

// "" where this process can read the CPU's count of the instructions it
// runs in user space, else why not.
std::string hardwareCountersMissing();
