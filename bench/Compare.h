// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#pragma once

// proctex against the others, pair by pair within a round, and what the
// pairs say of each target. Every verdict the benchmark gives comes from here.

#include "Options.h"
#include "Samples.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

// A figure's values with the missing ones (recorded as 0: a process gone,
// an empty log) left out.
std::vector<double> measured(const std::vector<double>& values);

// How proctex's value compares with the other's: nothing where either is missing.
using Comparison = std::function<std::optional<double>(double, double)>;

// proctex's value over (or less) the other's, round by round, for the
// rounds in which both were measured.
std::vector<double> pairwise(const std::vector<double>& mine, const std::vector<double>& theirs,
                             const Comparison& compare);

std::optional<double> ratio(double mine, double theirs);
std::optional<double> differenceMiB(double mineKiB, double theirsKiB);

// A target: the pairwise comparison must not exceed `limit`.
struct Target {
    const Figure* figure;
    Kind against; // Floor, Limit, or Peer for the best peer at this figure
    double limit;
    bool difference; // true: MiB over the other, false: ratio
};

// On X11, against the peers as their users run them (Mesa's default
// rasterizer threads): half their CPU, a first frame no later, the same
// frame period; and against the limits.
inline const std::vector<Target> kTargets = {
    {&kFirstFrame, Kind::Peer, 1.00, false},  {&kCpu, Kind::Peer, 0.50, false},
    {&kPeriod, Kind::Peer, 1.01, false},      {&kQuit, Kind::Peer, 1.05, false},
    {&kMemory, Kind::Peer, 1.0, true},        {&kCpu, Kind::Limit, 1.10, false},
    {&kCpu, Kind::DepthLimit, 1.05, false},   {&kCpu, Kind::Floor, 1.10, false},
    {&kFirstFrame, Kind::Floor, 1.05, false},
};
// On native Wayland, against the limit that carries what proctex must (its
// depth buffer and its decoration): its CPU; and the peers' first frame,
// frame period and memory.
inline const std::vector<Target> kWaylandTargets = {
    {&kCpu, Kind::DepthLimit, 1.05, false},
    {&kFirstFrame, Kind::Peer, 1.00, false},
    {&kPeriod, Kind::Peer, 1.01, false},
    {&kMemory, Kind::Peer, 1.0, true},
};
// The counted runs, on X11 and on Wayland alike: the CPU target against the
// limit of proctex's kind, judged on the instructions per frame.
inline const std::vector<Target> kCountTargets = {
    {&kInstructionsPerFrame, Kind::DepthLimit, 1.05, false},
};
inline const std::vector<Target>& targetsOf(const Options& options)
{
    if (options.count) {
        return kCountTargets;
    }
    return options.waylandDesktop.empty() ? kTargets : kWaylandTargets;
}

// What the pairs say of a target, which is a promise proctex must show it
// keeps: "met" where their median is within it and at least three pairs in
// four are, "within noise" where the median is within but more pairs are
// beyond it, and "missed" wherever the median is beyond it. So a ratio whose
// pairs centre beyond the target is missed however widely they spread.
enum class Verdict { Met, Missed, WithinNoise, NoData };
const char* toString(Verdict verdict);

// How many pairs are within `limit`.
long pairsWithin(const std::vector<double>& pairs, double limit);
Verdict verdictOf(const std::vector<double>& pairs, double limit);

// A target weighed: against which program (the floor, the limit, or the
// peer that does best at the figure), its pairs, and the verdict.
struct TargetOutcome {
    std::size_t against = 0;
    std::vector<double> pairs;
    long within = 0;
    Verdict verdict = Verdict::NoData;
};
// Nothing where no program of the target's kind was measured.
std::optional<TargetOutcome> weigh(const Target& target, const std::vector<Program>& programs,
                                   const std::vector<Samples>& results);

// Whether every target of the run (targetsOf) is met: one with no program
// of its kind measured is not.
bool allTargetsMet(const Options& options, const std::vector<Samples>& results);
