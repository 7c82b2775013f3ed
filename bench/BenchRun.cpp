// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

// Runs proctex and the programs it is measured against side by side on a
// private X server and reports what a user feels: time to the first frame,
// the frame period, how fast Escape takes the window away, CPU and memory.
// Every program's first frame is checked at every pixel (the floor's must
// be all black), so all provably draw what they should. Runs are
// interleaved in rounds (proctex, floor, peers ..., then the reverse order
// in the next round) after a warm-up, and every comparison is a ratio taken
// pair by pair within a round. A figure that is missing or zero is reported
// as missing, never as met; a target is "met" only where the pairs agree.
// Usage:
//   bench_run [--quick] SWAP_CLOCK_SHIM RESULTS_JSON TITLE KIND:NAME=BINARY[@LD_LIBRARY_PATH] ...
// KIND is proctex (the first program), floor, limit, peer or variant.
// The parts: Options (the command line), Measure (the rounds and each
// run), Compare (pairs, targets, verdicts) and Report (tables, JSON).

#include "Measure.h"
#include "Options.h"
#include "Report.h"
#include "XvfbServer.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <vector>

int main(int argc, char** argv)
{
    const auto options = parseArguments(argc, argv);
    if (!options) {
        return EXIT_FAILURE;
    }
    const XvfbServer server;
    if (!server.ready()) {
        std::cerr << "bench: " << server.error() << "\n";
        return EXIT_FAILURE;
    }
    std::vector<Samples> results(options->programs.size());
    if (!runAllRounds(*options, server, results)) {
        return EXIT_FAILURE;
    }
    const Machine machine = describeMachine(server);
    std::cout << figuresTable(*options, machine, results) << pairsTable(*options, results)
              << targetsTable(*options, results) << std::flush;
    std::ofstream(options->resultsPath) << resultsJson(*options, machine, results);
    std::cerr << "wrote " << options->resultsPath << "\n";
    return EXIT_SUCCESS;
}
