// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

// Runs proctex and the programs it is measured against side by side on a
// private X server and reports what a user feels: time to the first frame,
// the frame period, how fast Escape takes the window away, CPU and memory.
// Every program's first frame is checked against the expected frame, so all
// provably draw the same picture. Runs are interleaved in rounds (proctex,
// floor, peers ..., then the reverse order in the next round) after a
// warm-up, and every comparison is a ratio taken pair by pair within a round.
// Usage:
//   bench_run SWAP_CLOCK_SHIM RESULTS_JSON TITLE KIND:NAME=BINARY[@LD_LIBRARY_PATH] ...
// KIND is proctex (the first program), floor, peer or variant.

#include "ChildProcess.h"
#include "Deadline.h"
#include "ExpectedFrame.h"
#include "ProcStats.h"
#include "TimeBounds.h"
#include "XClient.h"
#include "XvfbServer.h"

#include <X11/keysym.h>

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
constexpr int kLongRounds = 5;
constexpr auto kMeasureFor = 10s;
constexpr int kQuitRounds = 20;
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

enum class Kind { Proctex, Floor, Peer, Variant };

struct Program {
    Kind kind = Kind::Peer;
    std::string name;
    std::string binary;
    std::string libraryPath; // LD_LIBRARY_PATH, or empty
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

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty()) {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

double median(const std::vector<double>& values)
{
    return percentile(values, 0.5);
}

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

std::vector<EnvironmentChange> environmentFor(const Program& program, const XvfbServer& server, const std::string& shim,
                                              const std::string& swapLog)
{
    std::vector<EnvironmentChange> environment = privateDisplayEnvironment(server.display());
    environment.emplace_back("LD_PRELOAD", shim);
    environment.emplace_back("PROCTEX_SWAP_LOG", swapLog);
    if (!program.libraryPath.empty()) {
        environment.emplace_back("LD_LIBRARY_PATH", program.libraryPath);
    }
    return environment;
}

// One run: start, wait for the window and the expected frame in it,
// optionally measure for a while, press Escape and time the exit.
bool measureRun(const Program& program, const XvfbServer& server, const std::string& shim, bool longRun,
                std::mt19937& random, Samples& samples)
{
    const std::string swapLog = artifactPath("bench-swaps-" + std::to_string(getpid()) + ".log");
    std::remove(swapLog.c_str());
    XClient client(server.display());
    const long long launched = monotonicNanoseconds();
    ChildProcess child({program.binary}, environmentFor(program, server, shim, swapLog), "bench-" + program.name);

    std::optional<ProgramWindow> window;
    if (!pollUntil(
            bounds::kWindowWithExpectedFrame,
            [&] { return child.poll() || (window = client.findWindow(kExpectedWindowWidth, kExpectedWindowHeight)); })
        || child.poll()) {
        std::cerr << program.name << ": no window; stderr: " << child.standardError() << "\n";
        return false;
    }
    if (program.kind != Kind::Floor) {
        FrameVerdict verdict;
        const ChannelTolerance tolerance = client.tolerance(window->content);
        pollUntil(bounds::kWindowWithExpectedFrame, [&] {
            const auto frame = client.capture(window->content);
            verdict = frame ? checkFrame(*frame, tolerance, std::nullopt) : FrameVerdict{false, "unreadable"};
            return verdict.matches;
        });
        if (!verdict.matches) {
            std::cerr << program.name << ": not the expected frame: " << verdict.report << "\n";
            return false;
        }
    }
    std::this_thread::sleep_for(kSettle);

    const long long measureStart = monotonicNanoseconds();
    if (longRun) {
        const long ticksBefore = cpuTicks(child.pid());
        const auto wallBefore = Clock::now();
        std::this_thread::sleep_for(kMeasureFor);
        const double wallSeconds = std::chrono::duration<double>(Clock::now() - wallBefore).count();
        const double cpuSeconds =
            static_cast<double>(cpuTicks(child.pid()) - ticksBefore) / static_cast<double>(sysconf(_SC_CLK_TCK));
        samples.cpuPercent.push_back(100.0 * cpuSeconds / wallSeconds);
        samples.threads.push_back(static_cast<double>(statusField(child.pid(), "Threads:")));
        samples.peakRssKiB.push_back(static_cast<double>(statusField(child.pid(), "VmHWM:")));
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % kMaxRandomPhaseMs));
    }
    const long long measureEnd = monotonicNanoseconds();

    client.focus(*window);
    client.pressKeyDown(XK_Escape);
    client.sync();
    const long long pressed = monotonicNanoseconds();
    if (!pollUntil(bounds::kExitAfterEscape, [&] { return child.poll().has_value(); })) {
        std::cerr << program.name << ": did not end on Escape\n";
        return false;
    }
    const long long ended = monotonicNanoseconds();
    client.releaseKey(XK_Escape);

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
        samples.periodMs.push_back(median(periods));
        samples.periodP99Ms.push_back(percentile(periods, 0.99));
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
                                                " | xargs readlink -f");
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

std::string format(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, value >= 100 || value <= -100 ? "%.0f" : "%.2f", value);
    return text;
}

std::string minMedianMax(const std::vector<double>& values)
{
    return format(percentile(values, 0.0)) + " / " + format(median(values)) + " / " + format(percentile(values, 1.0));
}

// proctex's value over (or less) the other's, round by round.
std::vector<double> pairwise(const std::vector<double>& mine, const std::vector<double>& theirs,
                             const std::function<double(double, double)>& compare)
{
    std::vector<double> result;
    for (std::size_t index = 0; index < mine.size() && index < theirs.size(); ++index) {
        result.push_back(compare(mine[index], theirs[index]));
    }
    return result;
}

double ratio(double mine, double theirs)
{
    return theirs != 0 ? mine / theirs : 0.0;
}

double differenceMiB(double mineKiB, double theirsKiB)
{
    return (mineKiB - theirsKiB) / kKiBPerMiB;
}

// A target: the median of the pairwise comparison must not exceed `limit`.
struct Target {
    const Figure* figure;
    Kind against; // Floor, or Peer for the best peer at this figure
    double limit;
    bool difference; // true: MiB over the other, false: ratio
};

const Target kTargets[] = {
    {&kFirstFrame, Kind::Peer, 1.05, false},  {&kCpu, Kind::Peer, 1.05, false},  {&kPeriod, Kind::Peer, 1.01, false},
    {&kQuit, Kind::Peer, 1.05, false},        {&kMemory, Kind::Peer, 1.0, true}, {&kCpu, Kind::Floor, 1.10, false},
    {&kFirstFrame, Kind::Floor, 1.05, false},
};

bool parseProgram(const std::string& argument, Program& program)
{
    const auto colon = argument.find(':');
    const auto equals = argument.find('=');
    if (colon == std::string::npos || equals == std::string::npos || equals < colon) {
        return false;
    }
    const std::string kind = argument.substr(0, colon);
    const Kind kinds[] = {Kind::Proctex, Kind::Floor, Kind::Peer, Kind::Variant};
    const char* names[] = {"proctex", "floor", "peer", "variant"};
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

} // namespace

int main(int argc, char** argv)
{
    constexpr int kFirstProgramArgument = 4;
    std::vector<Program> programs;
    for (int index = kFirstProgramArgument; index < argc; ++index) {
        Program program;
        if (!parseProgram(argv[index], program)) {
            std::cerr << "bench: not KIND:NAME=BINARY[@LIBRARY_PATH]: " << argv[index] << "\n";
            return EXIT_FAILURE;
        }
        programs.push_back(program);
    }
    if (argc < kFirstProgramArgument + 2 || programs.front().kind != Kind::Proctex) {
        std::cerr << "usage: " << argv[0]
                  << " SWAP_CLOCK_SHIM RESULTS_JSON TITLE proctex:NAME=BINARY KIND:NAME=BINARY[@LIBRARY_PATH] ...\n";
        return EXIT_FAILURE;
    }
    const std::string shim = argv[1];
    const std::string resultsPath = argv[2];
    const std::string title = argv[3];

    const XvfbServer server;
    if (!server.ready()) {
        std::cerr << "bench: " << server.error() << "\n";
        return EXIT_FAILURE;
    }
    std::mt19937 random(std::random_device{}());
    std::vector<Samples> results(programs.size());

    // Each round runs every program once, forwards in even rounds and
    // backwards in odd ones, so that no program always follows the same one.
    const auto runRound = [&](int round, bool longRun, bool keep) {
        for (std::size_t step = 0; step < programs.size(); ++step) {
            const std::size_t index = round % 2 == 0 ? step : programs.size() - 1 - step;
            Samples discarded;
            if (!measureRun(programs[index], server, shim, longRun, random, keep ? results[index] : discarded)) {
                return false;
            }
        }
        return true;
    };
    std::cerr << title << ": warming up\n";
    for (int round = 0; round < kWarmUpRounds; ++round) {
        if (!runRound(round, false, false)) {
            return EXIT_FAILURE;
        }
    }
    for (int round = 0; round < kLongRounds; ++round) {
        std::cerr << title << ": long round " << round + 1 << "/" << kLongRounds << "\n";
        if (!runRound(round, true, true)) {
            return EXIT_FAILURE;
        }
    }
    std::cerr << title << ": quit latency, " << kQuitRounds << " rounds\n";
    for (int round = 0; round < kQuitRounds; ++round) {
        if (!runRound(round, false, true)) {
            return EXIT_FAILURE;
        }
    }

    // The machine and libraries the figures come from.
    const std::string cpu = commandOutput("sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1");
    const std::string cores = commandOutput("nproc");
    const std::string renderer = commandOutput("DISPLAY=" + server.display()
                                               + " glxinfo -B 2>/dev/null | sed -n 's/^OpenGL renderer string: //p'");
    const std::string date = commandOutput("date -u +%Y-%m-%d");

    std::ostringstream table;
    table << "#### " << title << "\n\nMeasured " << date << " on " << cpu << ", " << cores
          << " CPUs usable, OpenGL renderer: " << renderer << "; Xvfb 24-bit screen; " << kLongRounds << " rounds of "
          << std::chrono::duration_cast<std::chrono::seconds>(kMeasureFor).count() << " s and " << kQuitRounds
          << " quit rounds.\n\n";
    std::vector<std::string> libraries;
    for (const Program& program : programs) {
        libraries.push_back(libraryOf(program));
        table << "- " << program.name << ": " << libraries.back() << "\n";
    }

    // What each program measured: min / median / max over the rounds.
    table << "\n| figure |";
    for (const Program& program : programs) {
        table << " " << program.name << " |";
    }
    table << "\n|---|";
    for (std::size_t index = 0; index < programs.size(); ++index) {
        table << "---|";
    }
    table << "\n";
    for (const Figure& figure : kFigures) {
        table << "| " << figure.name << (figure.unit.empty() ? "" : ", " + figure.unit) << " |";
        for (const Samples& samples : results) {
            table << " " << minMedianMax(samples.*figure.samples) << " |";
        }
        table << "\n";
    }

    // proctex against each of the others, pair by pair within a round.
    table << "\n| proctex against, pair by pair (min / median / max) |";
    for (std::size_t index = 1; index < programs.size(); ++index) {
        table << " " << programs[index].name << " |";
    }
    table << "\n|---|";
    for (std::size_t index = 1; index < programs.size(); ++index) {
        table << "---|";
    }
    table << "\n";
    for (const Figure& figure : kFigures) {
        const bool memory = figure.samples == kMemory.samples;
        table << "| " << figure.name << (memory ? ", MiB over" : ", ratio") << " |";
        for (std::size_t index = 1; index < programs.size(); ++index) {
            const auto compared = pairwise(results[0].*figure.samples, results[index].*figure.samples,
                                           memory ? std::function<double(double, double)>(differenceMiB) : ratio);
            table << " " << minMedianMax(compared) << " |";
        }
        table << "\n";
    }

    // The targets, each against the floor or against the peer that does best
    // at that figure.
    table << "\n| target | against | measured (median of pairs) | |\n|---|---|---|---|\n";
    for (const Target& target : kTargets) {
        std::size_t against = 0;
        for (std::size_t index = 1; index < programs.size(); ++index) {
            if (programs[index].kind == target.against
                && (against == 0
                    || median(results[index].*target.figure->samples)
                        < median(results[against].*target.figure->samples))) {
                against = index;
            }
        }
        if (against == 0) {
            continue;
        }
        const auto compared =
            pairwise(results[0].*target.figure->samples, results[against].*target.figure->samples,
                     target.difference ? std::function<double(double, double)>(differenceMiB) : ratio);
        const double measured = median(compared);
        table << "| " << target.figure->name << (target.difference ? " ≤ +" : " ≤ ") << format(target.limit)
              << (target.difference ? " MiB" : " ×") << " | " << programs[against].name << " | " << format(measured)
              << (target.difference ? " MiB" : "") << " | " << (measured <= target.limit ? "met" : "missed") << " |\n";
    }

    std::ostringstream json;
    json << "{\"title\": \"" << title << "\", \"date\": \"" << date << "\", \"cpu\": \"" << cpu
         << "\", \"cpus\": " << cores << ", \"renderer\": \"" << renderer << "\", \"programs\": {\n";
    for (std::size_t index = 0; index < programs.size(); ++index) {
        const Program& program = programs[index];
        json << "  \"" << program.name << "\": {\"library\": \"" << libraries[index] << "\"";
        for (const Figure& figure : kFigures) {
            const auto& values = results[index].*figure.samples;
            json << ", \"" << figure.name << "\": {\"unit\": \"" << figure.unit
                 << "\", \"min\": " << format(percentile(values, 0.0)) << ", \"median\": " << format(median(values))
                 << ", \"max\": " << format(percentile(values, 1.0)) << ", \"runs\": " << values.size() << "}";
        }
        json << "}" << (index + 1 < programs.size() ? "," : "") << "\n";
    }
    json << "}}\n";
    std::cout << table.str() << std::flush;
    std::ofstream(resultsPath) << json.str();
    std::cerr << "wrote " << resultsPath << "\n";
    return EXIT_SUCCESS;
}
