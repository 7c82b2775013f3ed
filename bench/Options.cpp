// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#include "Options.h"

#include <algorithm>
#include <iostream>
#include <iterator>

namespace {

// Cuts KIND:NAME=BINARY[@LIBRARY_PATH] at its first colon, equals sign and "@". In
// "peer:sdl2=/b/p@/opt/lib" the colon is at 4 and the equals sign at 9, so the name is the 4
// characters from 5, "sdl2". On false, `program` is left as it was.
bool parseProgram(const std::string& argument, Program& program)
{
    const auto colon = argument.find(':');
    const auto equals = argument.find('=');
    // An equals sign before the colon, as in "peer=a:b", would make the name's unsigned length
    // below wrap around.
    if (colon == std::string::npos || equals == std::string::npos || equals < colon) {
        return false;
    }
    const std::string kind = argument.substr(0, colon);
    // Matched by position with the names below: a new kind needs its entry at the same index in
    // both.
    const Kind kinds[] = {Kind::Proctex, Kind::Floor, Kind::Limit, Kind::DepthLimit, Kind::Peer, Kind::Variant};
    const char* names[] = {"proctex", "floor", "limit", "depth-limit", "peer", "variant"};
    const auto found = std::find(std::begin(names), std::end(names), kind);
    if (found == std::end(names)) {
        return false;
    }
    program.kind = kinds[found - std::begin(names)];
    program.name = argument.substr(colon + 1, equals - colon - 1);
    const std::string target = argument.substr(equals + 1);
    const auto at = target.find('@');
    // Without an "@", `at` is npos and this takes the whole target.
    program.binary = target.substr(0, at);
    program.libraryPath = at == std::string::npos ? "" : target.substr(at + 1);
    return true;
}

// What --pointer accepts, compared through toString; a place left out here cannot be chosen.
constexpr PointerPlace kPointerPlaces[] = {PointerPlace::Away, PointerPlace::Picture, PointerPlace::TitleBar};

} // namespace

const char* toString(PointerPlace place)
{
    switch (place) {
    case PointerPlace::Picture:
        return "picture";
    case PointerPlace::TitleBar:
        return "title-bar";
    case PointerPlace::Away:
        break;
    }
    return "away";
}

std::optional<Options> parseArguments(int argc, char** argv)
{
    Options options;
    const char* command = argv[0];
    // Both move together, so argv[1] stays the next unread argument and argv[0] stops being the
    // command, which is why it was kept above. These flags come in any order, but before
    // --wayland.
    for (; argc > 1; --argc, ++argv) {
        const std::string flag = argv[1];
        if (flag == "--quick") {
            options.quick = true;
        } else if (flag == "--count") {
            options.count = true;
        } else if (flag == "--hold-targets") {
            options.holdTargets = true;
        } else {
            break;
        }
    }
    options.countedRuns = options.quick ? kQuickCountedRuns : kCountedRuns;
    if (argc > 2 && std::string(argv[1]) == "--wayland") {
        options.waylandDesktop = argv[2];
        argc -= 2;
        argv += 2;
        // Looked for only after --wayland and its desktop.
        if (argc > 2 && std::string(argv[1]) == "--pointer") {
            const auto place =
                std::find_if(std::begin(kPointerPlaces), std::end(kPointerPlaces),
                             [&](PointerPlace known) { return argv[2] == std::string(toString(known)); });
            if (place == std::end(kPointerPlaces)) {
                std::cerr << "bench: --pointer takes away, picture or title-bar, not " << argv[2] << "\n";
                return std::nullopt;
            }
            options.pointer = *place;
            argc -= 2;
            argv += 2;
        }
    }
    const bool wayland = !options.waylandDesktop.empty();
    // Needs the pointer parsed already; --quick overrides this choice below.
    const Rounds& waylandRounds = options.pointer == PointerPlace::Away ? kWaylandFullRounds : kWaylandJudgedRounds;
    options.rounds =
        options.quick ? (wayland ? kWaylandQuickRounds : kQuickRounds) : (wayland ? waylandRounds : kFullRounds);
    // After the shifts, argv[1] to argv[3] are the shim, the results path and the title.
    constexpr int kFirstProgramArgument = 4;
    for (int index = kFirstProgramArgument; index < argc; ++index) {
        Program program;
        if (!parseProgram(argv[index], program)) {
            std::cerr << "bench: not KIND:NAME=BINARY[@LIBRARY_PATH]: " << argv[index] << "\n";
            return std::nullopt;
        }
        options.programs.push_back(program);
    }
    // Fewer than 6 means fewer than two programs. Tested first, it also keeps front() from an
    // empty vector.
    if (argc < kFirstProgramArgument + 2 || options.programs.front().kind != Kind::Proctex) {
        std::cerr << "usage: " << command
                  << " [--quick] [--count] [--hold-targets] [--wayland DESKTOP [--pointer away|picture|title-bar]] "
                     "SWAP_CLOCK_SHIM RESULTS_JSON "
                     "TITLE proctex:NAME=BINARY "
                     "KIND:NAME=BINARY[@LIBRARY_PATH]"
                     " ...\n";
        return std::nullopt;
    }
    options.shim = argv[1];
    options.resultsPath = argv[2];
    options.title = argv[3];
    return options;
}
