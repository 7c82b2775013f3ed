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

#include "ChildProcess.h"
#include "ExpectedFrame.h"
#include "Percentile.h"
#include "ProcStats.h"
#include "ProgramUnderTest.h"
#include "XvfbServer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kWarmUpRounds = 1;

// How many rounds of which length: the full run, and the quick one
// (--quick), whose figures are rough.
struct Rounds {
    int longRounds;
    std::chrono::seconds measureFor;
    int quitRounds;
};
constexpr Rounds kFullRounds{5, 10s, 20};
constexpr Rounds kQuickRounds{2, 2s, 4};
constexpr auto kSettle = 500ms; // after the first frame, before anything is measured
constexpr int kMaxRandomPhaseMs = 100; // Escape lands anywhere within two loop iterations
constexpr double kNanosecondsPerMillisecond = 1e6;
constexpr double kNanosecondsPerSecond = 1e9;
constexpr double kKiBPerMiB = 1024.0;

long long monotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * static_cast<long long>(kNanosecondsPerSecond) + now.tv_nsec;
}

enum class Kind { Proctex, Floor, Limit, Peer, Variant };

struct Program {
    Kind kind = Kind::Peer;
    std::string name;
    std::string binary;
    std::string libraryPath; // LD_LIBRARY_PATH, or empty

    // The floor only clears; everything else draws proctex's picture.
    [[nodiscard]] Picture picture() const { return kind == Kind::Floor ? Picture::Black : Picture::Textured; }
};

// One value per round, in round order, so that two programs' values pair up.
struct Samples {
    std::vector<double> firstFrameMs; // long rounds, then quit rounds
    std::vector<double> periodMs;
    std::vector<double> periodP99Ms;
    std::vector<double> framesPerSecond;
    std::vector<double> quitMs;
    std::vector<double> cpuPercent;
    std::vector<double> threads;
    std::vector<double> peakRssKiB;
};

std::vector<long long> readSwapLog(const std::string& path)
{
    std::ifstream log(path);
    std::vector<long long> times;
    long long time = 0;
    while (log >> time) {
        times.push_back(time);
    }
    return times;
}

// On top of the private display's environment, which ProgramUnderTest sets.
std::vector<EnvironmentChange> environmentFor(const Program& program, const std::string& shim,
                                              const std::string& swapLog)
{
    std::vector<EnvironmentChange> environment = preloading(shim, program.libraryPath);
    environment.emplace_back("PROCTEX_SWAP_LOG", swapLog);
    return environment;
}

// One run, driven like every test drives proctex: start, wait for the
// window and the expected frame in it, optionally measure for a while, press
// Escape and time the exit.
bool measureRun(const Program& program, const XvfbServer& server, const std::string& shim,
                std::optional<std::chrono::seconds> measureFor, std::mt19937& random, Samples& samples)
{
    const std::string swapLog = artifactPath("bench-swaps-" + std::to_string(getpid()) + ".log");
    std::remove(swapLog.c_str());
    const long long launched = monotonicNanoseconds();
    ProgramUnderTest run(
        DisplayAccess{server.display(), environmentFor(program, shim, swapLog), KeyFocus::Requested, {}},
        "bench-" + program.name, {}, Launcher{{}, bounds::kPlain, program.binary, program.picture()});
    // A window shows black before anything is drawn, so black at first
    // proves nothing of the floor: the frame must also come back after the
    // window is painted over, which only the program's drawing does.
    if (!run.waitForExpectedFrame() || !run.keepsDrawing(1)) {
        std::cerr << program.name << ": not the expected frame: " << run.report() << "\n";
        return false;
    }
    std::this_thread::sleep_for(kSettle);

    const pid_t pid = run.process().pid();
    const long long measureStart = monotonicNanoseconds();
    const bool longRun = measureFor.has_value();
    if (longRun) {
        const long long onCpuBefore = cpuNanoseconds(pid);
        std::this_thread::sleep_for(*measureFor);
        const long long onCpu = cpuNanoseconds(pid) - onCpuBefore;
        const long long wall = monotonicNanoseconds() - measureStart;
        samples.cpuPercent.push_back(onCpuBefore > 0 ? 100.0 * static_cast<double>(onCpu) / static_cast<double>(wall)
                                                     : 0.0);
        samples.threads.push_back(static_cast<double>(statusField(pid, "Threads:")));
        samples.peakRssKiB.push_back(static_cast<double>(statusField(pid, "VmHWM:")));
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % kMaxRandomPhaseMs));
    }
    const long long measureEnd = monotonicNanoseconds();

    const long long pressed = monotonicNanoseconds();
    const auto status = run.pressEscapeAndWait();
    const long long ended = monotonicNanoseconds();
    if (!status) {
        std::cerr << program.name << ": did not end on Escape\n";
        return false;
    }

    const std::vector<long long> swaps = readSwapLog(swapLog);
    if (swaps.empty()) {
        std::cerr << program.name << ": no swap was recorded (is the shim preloaded?)\n";
        return false;
    }
    samples.firstFrameMs.push_back(static_cast<double>(swaps.front() - launched) / kNanosecondsPerMillisecond);
    if (longRun) {
        std::vector<double> periods;
        for (std::size_t index = 1; index < swaps.size(); ++index) {
            if (swaps[index - 1] >= measureStart && swaps[index] <= measureEnd) {
                periods.push_back(static_cast<double>(swaps[index] - swaps[index - 1]) / kNanosecondsPerMillisecond);
            }
        }
        samples.periodMs.push_back(median(periods).value_or(0.0));
        samples.periodP99Ms.push_back(percentile(periods, 0.99).value_or(0.0));
        samples.framesPerSecond.push_back(static_cast<double>(periods.size())
                                          / (static_cast<double>(measureEnd - measureStart) / kNanosecondsPerSecond));
    } else {
        samples.quitMs.push_back(static_cast<double>(ended - pressed) / kNanosecondsPerMillisecond);
    }
    return true;
}

std::string commandOutput(const std::string& command)
{
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            output += buffer;
        }
        pclose(pipe);
    }
    while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) {
        output.pop_back();
    }
    return output;
}

// Which library the program draws through, as the dynamic linker resolves it.
std::string libraryOf(const Program& program)
{
    const std::string prefix = program.libraryPath.empty() ? "" : "LD_LIBRARY_PATH=" + program.libraryPath + " ";
    const std::string library = commandOutput(prefix + "ldd " + program.binary
                                              + " | awk '/libSDL-1.2|libSDL2-2.0|libglfw/ {print $3; exit}'"
                                                " | xargs -r readlink -f");
    if (library.empty()) {
        return "Xlib and GLX directly"; // the limits, which link neither
    }
    const std::string file = library.substr(library.rfind('/') + 1);
    if (file.find("libSDL-1.2.so.1.2.") != std::string::npos) {
        return "sdl12-compat " + file;
    }
    if (file.find("libSDL-1.2") != std::string::npos) {
        return "classic SDL " + file;
    }
    return file;
}

// One figure's samples within Samples. Named, so that every clang-format
// version lays out the pointer-to-member declarator the same way.
using SampleSeries = std::vector<double> Samples::*;

struct Figure {
    std::string name;
    std::string unit;
    SampleSeries samples;
};

const Figure kFirstFrame{"time to first frame", "ms", &Samples::firstFrameMs};
const Figure kPeriod{"frame period, median", "ms", &Samples::periodMs};
const Figure kQuit{"quit latency (Escape to exit)", "ms", &Samples::quitMs};
const Figure kCpu{"CPU, share of one core", "%", &Samples::cpuPercent};
const Figure kMemory{"peak resident memory", "KiB", &Samples::peakRssKiB};
const Figure kFigures[] = {
    kFirstFrame,
    kPeriod,
    {"frame period, 99th percentile", "ms", &Samples::periodP99Ms},
    {"frames per second", "", &Samples::framesPerSecond},
    kQuit,
    kCpu,
    {"threads", "", &Samples::threads},
    kMemory,
};

constexpr const char* kNoData = "no data";

std::string format(std::optional<double> value)
{
    if (!value) {
        return kNoData;
    }
    char text[32];
    std::snprintf(text, sizeof text, *value >= 100 || *value <= -100 ? "%.0f" : "%.2f", *value);
    return text;
}

// A figure's values with the missing ones (recorded as 0: a process gone,
// an empty log) left out.
std::vector<double> measured(const std::vector<double>& values)
{
    std::vector<double> kept;
    std::copy_if(values.begin(), values.end(), std::back_inserter(kept), [](double value) { return value > 0; });
    return kept;
}

std::string minMedianMax(const std::vector<double>& values)
{
    if (values.empty()) {
        return kNoData;
    }
    return format(percentile(values, 0.0)) + " / " + format(median(values)) + " / " + format(percentile(values, 1.0));
}

// How proctex's value compares with the other's: nothing where either is missing.
using Comparison = std::function<std::optional<double>(double, double)>;

// proctex's value over (or less) the other's, round by round, for the
// rounds in which both were measured.
std::vector<double> pairwise(const std::vector<double>& mine, const std::vector<double>& theirs,
                             const Comparison& compare)
{
    std::vector<double> result;
    for (std::size_t index = 0; index < mine.size() && index < theirs.size(); ++index) {
        if (const auto compared = compare(mine[index], theirs[index])) {
            result.push_back(*compared);
        }
    }
    return result;
}

std::optional<double> ratio(double mine, double theirs)
{
    return mine > 0 && theirs > 0 ? std::optional<double>(mine / theirs) : std::nullopt;
}

std::optional<double> differenceMiB(double mineKiB, double theirsKiB)
{
    return mineKiB > 0 && theirsKiB > 0 ? std::optional<double>((mineKiB - theirsKiB) / kKiBPerMiB) : std::nullopt;
}

// A target: the pairwise comparison must not exceed `limit`.
struct Target {
    const Figure* figure;
    Kind against; // Floor, Limit, or Peer for the best peer at this figure
    double limit;
    bool difference; // true: MiB over the other, false: ratio
};

// Against the peers as their users run them (Mesa's default rasterizer
// threads): half their CPU, a first frame no later, the same frame period.
const Target kTargets[] = {
    {&kFirstFrame, Kind::Peer, 1.00, false}, {&kCpu, Kind::Peer, 0.50, false},
    {&kPeriod, Kind::Peer, 1.01, false},     {&kQuit, Kind::Peer, 1.05, false},
    {&kMemory, Kind::Peer, 1.0, true},       {&kCpu, Kind::Limit, 1.10, false},
    {&kCpu, Kind::Floor, 1.10, false},       {&kFirstFrame, Kind::Floor, 1.05, false},
};

// What the pairs say of a target: "met" where their median is within it and
// at least three pairs in four are on its side, "missed" where the same
// holds the other way, and "within noise" where the pairs disagree.
long pairsWithin(const std::vector<double>& pairs, double limit)
{
    return static_cast<long>(std::count_if(pairs.begin(), pairs.end(), [limit](double pair) { return pair <= limit; }));
}

std::string verdict(const std::vector<double>& pairs, double limit)
{
    if (pairs.empty()) {
        return std::string(kNoData) + ": not met";
    }
    const long within = pairsWithin(pairs, limit);
    const auto count = static_cast<long>(pairs.size());
    const double middle = *median(pairs);
    if (middle <= limit && within * 4 >= count * 3) {
        return "met";
    }
    if (middle > limit && (count - within) * 4 >= count * 3) {
        return "missed";
    }
    return "within noise";
}

bool parseProgram(const std::string& argument, Program& program)
{
    const auto colon = argument.find(':');
    const auto equals = argument.find('=');
    if (colon == std::string::npos || equals == std::string::npos || equals < colon) {
        return false;
    }
    const std::string kind = argument.substr(0, colon);
    const Kind kinds[] = {Kind::Proctex, Kind::Floor, Kind::Limit, Kind::Peer, Kind::Variant};
    const char* names[] = {"proctex", "floor", "limit", "peer", "variant"};
    const auto found = std::find(std::begin(names), std::end(names), kind);
    if (found == std::end(names)) {
        return false;
    }
    program.kind = kinds[found - std::begin(names)];
    program.name = argument.substr(colon + 1, equals - colon - 1);
    const std::string target = argument.substr(equals + 1);
    const auto at = target.find('@');
    program.binary = target.substr(0, at);
    program.libraryPath = at == std::string::npos ? "" : target.substr(at + 1);
    return true;
}

// What the command line names: the shim, where the results go, the title
// of the tables and the programs, proctex first.
struct Options {
    Rounds rounds = kFullRounds;
    std::string shim;
    std::string resultsPath;
    std::string title;
    std::vector<Program> programs;
};

std::optional<Options> parseArguments(int argc, char** argv)
{
    Options options;
    if (argc > 1 && std::string(argv[1]) == "--quick") {
        options.rounds = kQuickRounds;
        --argc;
        ++argv;
    }
    constexpr int kFirstProgramArgument = 4;
    for (int index = kFirstProgramArgument; index < argc; ++index) {
        Program program;
        if (!parseProgram(argv[index], program)) {
            std::cerr << "bench: not KIND:NAME=BINARY[@LIBRARY_PATH]: " << argv[index] << "\n";
            return std::nullopt;
        }
        options.programs.push_back(program);
    }
    if (argc < kFirstProgramArgument + 2 || options.programs.front().kind != Kind::Proctex) {
        std::cerr << "usage: " << argv[0]
                  << " [--quick] SWAP_CLOCK_SHIM RESULTS_JSON TITLE proctex:NAME=BINARY KIND:NAME=BINARY[@LIBRARY_PATH]"
                     " ...\n";
        return std::nullopt;
    }
    options.shim = argv[1];
    options.resultsPath = argv[2];
    options.title = argv[3];
    return options;
}

// The warm-up, the long rounds and the quit rounds. Each round runs every
// program once, forwards in even rounds and backwards in odd ones, so that
// no program always follows the same one.
bool runAllRounds(const Options& options, const XvfbServer& server, std::vector<Samples>& results)
{
    std::mt19937 random(std::random_device{}());
    const auto& programs = options.programs;
    const Rounds& rounds = options.rounds;
    const auto runRound = [&](int round, std::optional<std::chrono::seconds> measureFor, bool keep) {
        for (std::size_t step = 0; step < programs.size(); ++step) {
            const std::size_t index = round % 2 == 0 ? step : programs.size() - 1 - step;
            Samples discarded;
            if (!measureRun(programs[index], server, options.shim, measureFor, random,
                            keep ? results[index] : discarded)) {
                return false;
            }
        }
        return true;
    };
    std::cerr << options.title << ": warming up\n";
    for (int round = 0; round < kWarmUpRounds; ++round) {
        if (!runRound(round, std::nullopt, false)) {
            return false;
        }
    }
    for (int round = 0; round < rounds.longRounds; ++round) {
        std::cerr << options.title << ": long round " << round + 1 << "/" << rounds.longRounds << "\n";
        if (!runRound(round, rounds.measureFor, true)) {
            return false;
        }
    }
    std::cerr << options.title << ": quit latency, " << rounds.quitRounds << " rounds\n";
    for (int round = 0; round < rounds.quitRounds; ++round) {
        if (!runRound(round, std::nullopt, true)) {
            return false;
        }
    }
    return true;
}

// The machine and libraries the figures come from.
struct Machine {
    std::string cpu;
    std::string cores;
    std::string renderer;
    std::string date;
    std::vector<std::string> libraries; // one a program
};

Machine describeMachine(const XvfbServer& server, const std::vector<Program>& programs)
{
    Machine machine{commandOutput("sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1"),
                    commandOutput("nproc"),
                    commandOutput("DISPLAY=" + server.display()
                                  + " glxinfo -B 2>/dev/null | sed -n 's/^OpenGL renderer string: //p'"),
                    commandOutput("date -u +%Y-%m-%d"),
                    {}};
    for (const Program& program : programs) {
        machine.libraries.push_back(libraryOf(program));
    }
    return machine;
}

// The heading, the machine, and what each program measured: min / median /
// max over the rounds.
std::string figuresTable(const Options& options, const Machine& machine, const std::vector<Samples>& results)
{
    std::ostringstream table;
    table << "#### " << options.title << "\n\nMeasured " << machine.date << " on " << machine.cpu << ", "
          << machine.cores << " CPUs usable, OpenGL renderer: " << machine.renderer << "; Xvfb 24-bit screen; "
          << options.rounds.longRounds << " rounds of " << options.rounds.measureFor.count() << " s and "
          << options.rounds.quitRounds << " quit rounds; CPU time from the scheduler, in nanoseconds."
          << (options.rounds.longRounds < kFullRounds.longRounds ? " QUICK RUN: rough figures, few pairs." : "")
          << "\n\n";
    for (std::size_t index = 0; index < options.programs.size(); ++index) {
        table << "- " << options.programs[index].name << ": " << machine.libraries[index] << "\n";
    }
    table << "\n| figure |";
    for (const Program& program : options.programs) {
        table << " " << program.name << " |";
    }
    table << "\n|---|";
    for (std::size_t index = 0; index < options.programs.size(); ++index) {
        table << "---|";
    }
    table << "\n";
    for (const Figure& figure : kFigures) {
        table << "| " << figure.name << (figure.unit.empty() ? "" : ", " + figure.unit) << " |";
        for (const Samples& samples : results) {
            table << " " << minMedianMax(measured(samples.*figure.samples)) << " |";
        }
        table << "\n";
    }
    return table.str();
}

bool isMemory(const Figure& figure)
{
    return figure.samples == kMemory.samples;
}

// proctex against each of the others, pair by pair within a round.
std::string pairsTable(const Options& options, const std::vector<Samples>& results)
{
    std::ostringstream table;
    table << "\n| proctex against, pair by pair (min / median / max) |";
    for (std::size_t index = 1; index < options.programs.size(); ++index) {
        table << " " << options.programs[index].name << " |";
    }
    table << "\n|---|";
    for (std::size_t index = 1; index < options.programs.size(); ++index) {
        table << "---|";
    }
    table << "\n";
    for (const Figure& figure : kFigures) {
        table << "| " << figure.name << (isMemory(figure) ? ", MiB over" : ", ratio") << " |";
        for (std::size_t index = 1; index < options.programs.size(); ++index) {
            const auto compared = pairwise(results[0].*figure.samples, results[index].*figure.samples,
                                           isMemory(figure) ? Comparison(differenceMiB) : Comparison(ratio));
            table << " " << minMedianMax(compared) << " |";
        }
        table << "\n";
    }
    return table.str();
}

// The targets, each against the floor or against the peer that does best at
// that figure, with the pairs' spread and how many are within the target.
std::string targetsTable(const Options& options, const std::vector<Samples>& results)
{
    const auto& programs = options.programs;
    std::ostringstream table;
    table << "\n| target | against | median of pairs | spread of pairs | pairs within | verdict |\n"
             "|---|---|---|---|---|---|\n";
    for (const Target& target : kTargets) {
        std::size_t against = 0;
        for (std::size_t index = 1; index < programs.size(); ++index) {
            const auto mine = median(measured(results[index].*target.figure->samples));
            const auto best = against == 0 ? std::nullopt : median(measured(results[against].*target.figure->samples));
            if (programs[index].kind == target.against && (against == 0 || (mine && (!best || *mine < *best)))) {
                against = index;
            }
        }
        if (against == 0) {
            continue;
        }
        const auto pairs = pairwise(results[0].*target.figure->samples, results[against].*target.figure->samples,
                                    target.difference ? Comparison(differenceMiB) : Comparison(ratio));
        const long within = pairsWithin(pairs, target.limit);
        const std::string unit = target.difference ? " MiB" : "";
        table << "| " << target.figure->name << (target.difference ? " ≤ +" : " ≤ ") << format(target.limit)
              << (target.difference ? " MiB" : " ×") << " | " << programs[against].name << " | "
              << format(median(pairs)) << unit << " | " << format(percentile(pairs, 0.0)) << " to "
              << format(percentile(pairs, 1.0)) << unit << " | " << within << " of " << pairs.size() << " | "
              << verdict(pairs, target.limit) << " |\n";
    }
    return table.str();
}

std::string resultsJson(const Options& options, const Machine& machine, const std::vector<Samples>& results)
{
    const auto jsonNumber = [](std::optional<double> value) { return value ? format(value) : std::string("null"); };
    std::ostringstream json;
    json << "{\"title\": \"" << options.title << "\", \"date\": \"" << machine.date << "\", \"cpu\": \"" << machine.cpu
         << "\", \"cpus\": " << machine.cores << ", \"renderer\": \"" << machine.renderer << "\", \"programs\": {\n";
    for (std::size_t index = 0; index < options.programs.size(); ++index) {
        json << "  \"" << options.programs[index].name << "\": {\"library\": \"" << machine.libraries[index] << "\"";
        for (const Figure& figure : kFigures) {
            const auto values = measured(results[index].*figure.samples);
            json << ", \"" << figure.name << "\": {\"unit\": \"" << figure.unit
                 << "\", \"min\": " << jsonNumber(percentile(values, 0.0))
                 << ", \"median\": " << jsonNumber(median(values))
                 << ", \"max\": " << jsonNumber(percentile(values, 1.0)) << ", \"runs\": " << values.size() << "}";
        }
        json << "}" << (index + 1 < options.programs.size() ? "," : "") << "\n";
    }
    json << "}}\n";
    return json.str();
}

} // namespace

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
    const Machine machine = describeMachine(server, options->programs);
    std::cout << figuresTable(*options, machine, results) << pairsTable(*options, results)
              << targetsTable(*options, results) << std::flush;
    std::ofstream(options->resultsPath) << resultsJson(*options, machine, results);
    std::cerr << "wrote " << options->resultsPath << "\n";
    return EXIT_SUCCESS;
}
