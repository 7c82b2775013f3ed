// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#pragma once

// The figures as Markdown tables and as JSON.

#include "Measure.h"
#include "Options.h"
#include "Samples.h"

#include <string>
#include <vector>

// The heading, the machine, and what each program measured: min / median /
// max over the rounds.
std::string figuresTable(const Options& options, const Machine& machine, const std::vector<Samples>& results);
// The counted runs: the machine, each program's instructions to the first
// frame and per frame, per frame by library, and proctex's over each other's.
std::string countsTable(const Options& options, const Machine& machine, const std::vector<Samples>& results);
// proctex against each of the others, pair by pair within a round.
std::string pairsTable(const Options& options, const std::vector<Samples>& results);
// The targets, each against the floor, the limit or the peer that does best
// at that figure, with the pairs' spread and how many are within the target.
std::string targetsTable(const Options& options, const std::vector<Samples>& results);
// Every program's figures (min, median, max, runs) and the machine's, as
// JSON; for counted runs, every run's counts.
std::string resultsJson(const Options& options, const Machine& machine, const std::vector<Samples>& results);
