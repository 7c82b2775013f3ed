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
// With --count, each program's instructions are counted under callgrind
// instead (Measure.h), and judged against the limit of proctex's kind; with
// --hold-targets, a target not met ends it with status 3.
// Usage:
//   bench_run [--quick] [--count] [--hold-targets] [--wayland DESKTOP [--pointer PLACE]]
//             SWAP_CLOCK_SHIM RESULTS_JSON TITLE KIND:NAME=BINARY[@LD_LIBRARY_PATH] ...
// KIND is proctex (the first program), floor, limit, depth-limit, peer or variant.
// With --wayland, on the desktop matrix's row of that name (weston_wayland,
// gnome_wayland) instead of a bare X server; where that desktop cannot run
// here, exits with 77 and says why.
// The parts: Options (the command line), Measure (the rounds and each
// run), Compare (pairs, targets, verdicts) and Report (tables, JSON).

#include "Compare.h"
#include "DesktopStack.h"
#include "Measure.h"
#include "Options.h"
#include "Report.h"
#include "XvfbServer.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <vector>

namespace {

constexpr int kNotShipped = 77; // as CTest's and Automake's skips
constexpr int kTargetMissed = 3; // apart from a run that failed (1)

// The row of the desktop matrix by that name whose program is a native
// Wayland client there.
std::optional<Desktop> waylandDesktopNamed(const std::string& name)
{
    const auto desktops = allDesktops();
    const auto found = std::find_if(desktops.begin(), desktops.end(), [&](Desktop desktop) {
        return desktopName(desktop) == name && programIsNativeWaylandOn(desktop);
    });
    return found == desktops.end() ? std::nullopt : std::optional<Desktop>(*found);
}

const char* whereThePointerRests(PointerPlace place)
{
    switch (place) {
    case PointerPlace::Picture:
        return "the pointer over the picture";
    case PointerPlace::TitleBar:
        return "the pointer over the title bar";
    case PointerPlace::Away:
        break;
    }
    return "the pointer off the output";
}

// Given both displays, as in a session (GLFW, too, picks its platform from
// the session's type), every program must draw as a native client of the
// compositor: none may have a window on its Xwayland.
// The pointer rests where the options say while each run is measured, and
// leaves the output after it, so that no cursor is drawn into the next
// program's first picture.
Stage waylandStage(const DesktopStack& desktop, const Options& options)
{
    Stage stage{desktop.access(),
                "native Wayland on " + options.waylandDesktop + ", as the desktop matrix runs it, "
                    + whereThePointerRests(options.pointer)};
    stage.access.environment.emplace_back("XDG_SESSION_TYPE", "wayland");
    if (desktop.givesBothDisplays()) {
        stage.misplaced = [&desktop] {
            const std::string proof = desktop.nativeWaylandProof();
            return proof.empty() ? proof : "given both displays, no native Wayland client: " + proof;
        };
    }
    stage.afterRun = [&desktop](XClient& client) { desktop.parkPointer(client); };
    if (options.pointer == PointerPlace::Picture) {
        stage.restPointer = [&desktop](XClient& client, const ProgramWindow& window) {
            desktop.restPointerOnPicture(client, window);
        };
    } else if (options.pointer == PointerPlace::TitleBar) {
        stage.restPointer = [&desktop](XClient& client, const ProgramWindow& window) {
            desktop.restPointerOnTitleBar(client, window);
        };
    }
    return stage;
}

int measureAndReport(const Options& options, const Stage& stage)
{
    std::vector<Samples> results(options.programs.size());
    if (!(options.count ? countAllRuns(options, stage, results) : runAllRounds(options, stage, results))) {
        return EXIT_FAILURE;
    }
    const Machine machine = describeMachine(stage);
    std::cout << (options.count ? countsTable(options, machine, results)
                                : figuresTable(options, machine, results) + pairsTable(options, results))
              << targetsTable(options, results) << std::flush;
    std::ofstream(options.resultsPath) << resultsJson(options, machine, results);
    std::cerr << "wrote " << options.resultsPath << "\n";
    if (options.holdTargets && !allTargetsMet(options, results)) {
        std::cerr << "bench: a target is not met (--hold-targets)\n";
        return kTargetMissed;
    }
    return EXIT_SUCCESS;
}

} // namespace

int main(int argc, char** argv)
{
    const auto options = parseArguments(argc, argv);
    if (!options) {
        return EXIT_FAILURE;
    }
    if (options->waylandDesktop.empty()) {
        const XvfbServer server;
        if (!server.ready()) {
            std::cerr << "bench: " << server.error() << "\n";
            return EXIT_FAILURE;
        }
        return measureAndReport(*options, Stage{{server.display(), {}, KeyFocus::Requested, {}}, "Xvfb 24-bit screen"});
    }
    const auto desktop = waylandDesktopNamed(options->waylandDesktop);
    if (!desktop) {
        std::cerr << "bench: no desktop of the matrix by the name " << options->waylandDesktop
                  << " runs its programs as native Wayland clients\n";
        return EXIT_FAILURE;
    }
    const DesktopStack stack(*desktop);
    if (!stack.whyItCannotRun().empty()) {
        std::cerr << "bench: " << options->waylandDesktop << " cannot run here: " << stack.whyItCannotRun() << "\n";
        return kNotShipped;
    }
    if (!stack.ready()) {
        std::cerr << "bench: " << options->waylandDesktop << ": " << stack.error() << "\n";
        return EXIT_FAILURE;
    }
    return measureAndReport(*options, waylandStage(stack, *options));
}
