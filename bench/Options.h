// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#pragma once

// What bench_run is told on its command line: the rounds, the swap clock,
// where the results go, the tables' title, and the programs, proctex first.

#include "ExpectedFrame.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;

// How many rounds of which length: the full run, and the quick one
// (--quick), whose figures are rough. On Wayland, where every start takes
// longer and the run is made on two desktops, the long rounds are shorter
// and fewer quit rounds are made (the targets there have no quit latency),
// so that the whole benchmark stays within half an hour.
struct Rounds {
    int longRounds;
    std::chrono::seconds measureFor;
    int quitRounds;
};
constexpr Rounds kFullRounds{5, 10s, 20};
constexpr Rounds kQuickRounds{2, 2s, 4};
constexpr Rounds kWaylandFullRounds{5, 5s, 10};
// With the pointer over the window, where the Wayland targets are judged: more
// pairs, so that a ratio whose pairs centre beyond a target is not taken for
// one within it (docs/performance.md), with fewer programs and quit rounds.
constexpr Rounds kWaylandJudgedRounds{9, 5s, 6};
constexpr Rounds kWaylandQuickRounds{2, 1s, 1};
// The counted runs (--count): each program's runs under callgrind, and the
// frames counted in each. A count does not wander with the machine's load,
// so a run or two is enough; a second one shows that it does not.
constexpr int kCountedRuns = 2;
constexpr int kQuickCountedRuns = 1;
constexpr int kCountedFrames = 100;
// DepthLimit: the limit drawing into what proctex draws into, a depth
// buffer (and on Wayland libdecor's decoration, as SDL carries it); Limit:
// the bare one.
enum class Kind { Proctex, Floor, Limit, DepthLimit, Peer, Variant };

// Where the pointer rests while a native Wayland run is measured (--pointer):
// off the output, so that no program shows a cursor; over the middle of the
// picture; or over the middle of the title bar above it, where a user's
// pointer often is.
enum class PointerPlace { Away, Picture, TitleBar };
const char* toString(PointerPlace place);

struct Program {
    Kind kind = Kind::Peer;
    std::string name;
    std::string binary;
    std::string libraryPath; // LD_LIBRARY_PATH, or empty

    // The floor only clears; everything else draws proctex's picture.
    [[nodiscard]] Picture picture() const { return kind == Kind::Floor ? Picture::Black : Picture::Textured; }
};

// What the command line names: whether the runs are timed or counted, the
// shim, where the results go, the title of the tables and the programs,
// proctex first; and the Wayland desktop (a desktop matrix row's name) the
// programs run on, if not on X11.
struct Options {
    Rounds rounds = kFullRounds;
    bool quick = false;
    // --count: instead of the timed rounds, each program's instructions
    // counted under valgrind's callgrind, countedRuns times.
    bool count = false;
    int countedRuns = kCountedRuns;
    // --hold-targets: exit with a failing status when a target is missed.
    bool holdTargets = false;
    std::string waylandDesktop; // empty: a private X server
    PointerPlace pointer = PointerPlace::Away; // on Wayland only
    std::string shim;
    std::string resultsPath;
    std::string title;
    std::vector<Program> programs;
};

// Nothing, with the usage on stderr, for a command line that is not one.
std::optional<Options> parseArguments(int argc, char** argv);
