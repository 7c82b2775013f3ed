// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#pragma once

// Running the programs in rounds on a private X server and measuring each
// run, and the machine and libraries the figures come from.

#include "Options.h"
#include "Samples.h"
#include "XvfbServer.h"

#include <string>
#include <vector>

// The warm-up, the long rounds and the quit rounds, into one Samples per
// program. False, with the reason on stderr, where a program did not show
// its picture or end on Escape.
bool runAllRounds(const Options& options, const XvfbServer& server, std::vector<Samples>& results);

struct Machine {
    std::string cpu;
    int cores = 0; // usable by this process
    std::string renderer;
    std::string date;
};
Machine describeMachine(const XvfbServer& server);
