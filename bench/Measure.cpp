// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#include "Measure.h"

#include "ChildProcess.h"
#include "Files.h"
#include "InstructionCount.h"
#include "Percentile.h"
#include "Poll.h"
#include "PrivateSession.h"
#include "ProcStats.h"
#include "ProgramUnderTest.h"
#include "TimeBounds.h"
#include "UserInstructionCounter.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <sched.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kWarmUpRounds = 1;
constexpr auto kSettle = 500ms; // after the first frame, before anything is measured
constexpr int kMaxRandomPhaseMs = 100; // Escape lands anywhere within two loop iterations
constexpr double kNanosecondsPerMillisecond = 1e6;
constexpr double kNanosecondsPerSecond = 1e9;
constexpr double kPercent = 100.0;
// How many times slower a program runs under callgrind than alone, for the
// bounds its waits are stretched by (as memcheck's, which does more).
constexpr int kCallgrindSlowdown = 20;
constexpr auto kPlacedWithin = 2s; // a counted program's window shown to where it stays
// The counted frames' wait, before it is stretched: each frame's fixed
// wait, 50 ms in every program measured, and its drawing.
constexpr auto kFrameWait = 50ms;
constexpr auto kCountedFramesPlain = kCountedFrames * (kFrameWait + bounds::kFrameDrawing);

long long monotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * static_cast<long long>(kNanosecondsPerSecond) + now.tv_nsec;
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

// What the swap clock found the window's framebuffer to hold: "8-8-8 colour,
// alpha 0, depth 16, stencil 0"; "" where it wrote nothing.
std::string framebufferFormat(const std::string& path)
{
    std::ifstream log(path);
    int red = 0;
    int green = 0;
    int blue = 0;
    int alpha = 0;
    int depth = 0;
    int stencil = 0;
    if (!(log >> red >> green >> blue >> alpha >> depth >> stencil)) {
        return {};
    }
    return std::to_string(red) + "-" + std::to_string(green) + "-" + std::to_string(blue) + " colour, alpha "
        + std::to_string(alpha) + ", depth " + std::to_string(depth) + ", stencil " + std::to_string(stencil);
}

// On top of the private display's environment, which ProgramUnderTest sets.
std::vector<EnvironmentChange> environmentFor(const Program& program, const std::string& shim,
                                              const std::string& swapLog)
{
    std::vector<EnvironmentChange> environment = preloading(shim, program.libraryPath);
    environment.emplace_back("PROCTEX_SWAP_LOG", swapLog);
    return environment;
}

// The file name of the first mapping whose path has `name`, or "".
std::string mappedFile(const std::string& maps, const std::string& name)
{
    const auto found = maps.find(name);
    if (found == std::string::npos) {
        return {};
    }
    const auto end = std::min(maps.find('\n', found), maps.size());
    const auto start = maps.rfind('/', end) + 1;
    return maps.substr(start, end - start);
}

// Which library the program draws through, as its own memory map shows
// it: SDL 1.2 before SDL2 (sdl12-compat loads SDL2), then GLFW; and the
// decoration plugin libdecor loaded for it, if any.
std::string drawingLibrary(pid_t pid)
{
    const std::string maps = readFile("/proc/" + std::to_string(pid) + "/maps");
    const std::string plugin = mappedFile(maps, "/libdecor/plugins-1/");
    const std::string decoration = plugin.empty() ? "" : ", decorated by " + plugin;
    for (const char* name : {"/libSDL-1.2.so", "/libSDL2-2.0.so", "/libglfw.so"}) {
        const std::string file = mappedFile(maps, name);
        if (file.empty()) {
            continue;
        }
        if (file.find("libSDL-1.2.so.1.2.") != std::string::npos) {
            return "sdl12-compat " + file + decoration;
        }
        if (file.find("libSDL-1.2") != std::string::npos) {
            return "classic SDL " + file + decoration;
        }
        return file + decoration;
    }
    // The limits, which load none of them.
    return (mappedFile(maps, "/libwayland-client.so").empty() ? "Xlib and GLX directly"
                                                              : "wayland-client and EGL directly")
        + decoration;
}

// A pool's threads by one name: "llvmpipe-3" as "llvmpipe-*".
std::string poolName(const std::string& name)
{
    const auto last = name.find_last_not_of("0123456789");
    return last != std::string::npos && last + 1 < name.size() && name[last] == '-' ? name.substr(0, last + 1) + "*"
                                                                                    : name;
}

// Each thread's time on a CPU between the two readings, as a share of a
// core: the main thread's alone, and every thread's by its name (as the
// kernel keeps it, cut to 15 characters: "wl_cursor_surfa"). A thread
// that started in between counts from nothing; one that ended is lost.
template <typename ShareOfACore>
void recordThreads(pid_t pid, const std::vector<ThreadCpu>& before, const std::vector<ThreadCpu>& after,
                   const ShareOfACore& shareOfACore, Samples& samples)
{
    const std::string mainThread = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid);
    std::map<std::string, double> byName;
    double mainShare = 0; // missing, where the process is gone
    for (const ThreadCpu& thread : after) {
        const auto earlier = std::find_if(before.begin(), before.end(),
                                          [&](const ThreadCpu& known) { return known.folder == thread.folder; });
        const double share = shareOfACore(thread.nanoseconds - (earlier == before.end() ? 0 : earlier->nanoseconds));
        if (thread.folder == mainThread) {
            mainShare = share;
            byName["main"] += share;
        } else {
            byName[poolName(thread.name)] += share;
        }
    }
    samples.mainThreadCpuPercent.push_back(mainShare);
    for (const auto& [name, share] : byName) {
        samples.threadCpuPercent[name].push_back(share);
    }
}

// Once the program shows its frame: where the stage says it must draw, the
// pointer rested where the run is measured, a settle, and the library it
// draws through noted. False, with the reason on stderr, where it is
// misplaced; `label` names the run.
bool restsWhereMeasured(ProgramUnderTest& run, const Stage& stage, const std::string& label, Samples& samples)
{
    if (const std::string misplaced = stage.misplaced ? stage.misplaced() : ""; !misplaced.empty()) {
        std::cerr << label << ": " << misplaced << "\n";
        return false;
    }
    if (stage.restPointer) {
        stage.restPointer(run.x(), run.window());
    }
    std::this_thread::sleep_for(kSettle);
    if (samples.library.empty()) {
        samples.library = drawingLibrary(run.process().pid());
    }
    return true;
}

// After Escape: the program ended and its window went, so that the next
// program's picture is not taken for this one's, and the stage is readied
// for the next run. False, with the reason on stderr, otherwise.
bool endedAndGone(ProgramUnderTest& run, const Stage& stage, const std::optional<ExitStatus>& status,
                  const std::string& label)
{
    if (!status) {
        std::cerr << label << ": did not end on Escape\n";
        return false;
    }
    if (!run.waitForWindowGone()) {
        std::cerr << label << ": its window was still shown after it ended\n";
        return false;
    }
    if (stage.afterRun) {
        stage.afterRun(run.x());
    }
    return true;
}

// One run, driven like every test drives proctex: start, wait for the
// window and the expected frame in it, optionally measure for a while, press
// Escape and time the exit.
bool measureRun(const Program& program, const Stage& stage, const std::string& shim,
                std::optional<std::chrono::seconds> measureFor, std::mt19937& random, Samples& samples)
{
    const std::string swapLog = artifactPath("bench-swaps-" + std::to_string(getpid()) + ".log");
    std::remove(swapLog.c_str());
    std::remove((swapLog + ".format").c_str());
    DisplayAccess access = stage.access;
    const auto extra = environmentFor(program, shim, swapLog);
    access.environment.insert(access.environment.end(), extra.begin(), extra.end());
    const long long launched = monotonicNanoseconds();
    ProgramUnderTest run(access, "bench-" + program.name, {},
                         Launcher{{}, bounds::kPlain, program.binary, program.picture()});
    // A window shows black before anything is drawn, so black at first
    // proves nothing of the floor: the frame must also come back after the
    // window is painted over, which only the program's drawing does.
    if (!run.waitForExpectedFrame() || !run.keepsDrawing(1)) {
        std::cerr << program.name << ": not the expected frame: " << run.report() << "\n";
        return false;
    }
    if (!restsWhereMeasured(run, stage, program.name, samples)) {
        return false;
    }
    const pid_t pid = run.process().pid();
    const long long measureStart = monotonicNanoseconds();
    const bool longRun = measureFor.has_value();
    if (longRun) {
        // One reading of every thread before and one after, for the whole
        // process and for each thread alike.
        const std::vector<ThreadCpu> threadsBefore = threadsCpu(pid);
        const long long onCpuBefore = totalNanoseconds(threadsBefore);
        std::this_thread::sleep_for(*measureFor);
        const std::vector<ThreadCpu> threadsAfter = threadsCpu(pid);
        const long long onCpu = totalNanoseconds(threadsAfter) - onCpuBefore;
        const long long wall = monotonicNanoseconds() - measureStart;
        const auto shareOfACore = [wall](long long nanoseconds) {
            return kPercent * static_cast<double>(nanoseconds) / static_cast<double>(wall);
        };
        samples.cpuPercent.push_back(onCpuBefore > 0 ? shareOfACore(onCpu) : 0.0);
        recordThreads(pid, threadsBefore, threadsAfter, shareOfACore, samples);
        samples.threads.push_back(static_cast<double>(statusField(pid, "Threads:")));
        samples.peakRssKiB.push_back(static_cast<double>(statusField(pid, "VmHWM:")));
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % kMaxRandomPhaseMs));
    }
    const long long measureEnd = monotonicNanoseconds();

    const long long pressed = monotonicNanoseconds();
    const auto status = run.pressEscapeAndWait();
    const long long ended = monotonicNanoseconds();
    if (!endedAndGone(run, stage, status, program.name)) {
        return false;
    }

    if (samples.framebuffer.empty()) {
        samples.framebuffer = framebufferFormat(swapLog + ".format");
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

// What callgrind wrote at the swap clock's dump of that number (1: the
// start-up, 2: the counted frames), or nothing.
std::optional<InstructionProfile> callgrindDump(const std::string& base, int number)
{
    return parseCallgrindDump(readFile(base + "." + std::to_string(number)));
}

// One counted run: the program with the swap clock marking its frames
// (SwapClock.cpp), under callgrind or, where `byTheCpu`, alone and counted
// by the CPU's counter. Once its frame is checked and the pointer rests, the
// count begins at its next swap and ends kCountedFrames frames later, and
// Escape ends it.
bool countRun(const Program& program, const Stage& stage, const std::string& shim, bool byTheCpu, Samples& samples)
{
    const std::string base = artifactPath("bench-callgrind-" + std::to_string(getpid()) + ".out");
    const std::string begin = base + ".begin";
    const std::string hardware = begin + ".hardware";
    for (const std::string& stale : {base, base + ".1", base + ".2", begin, hardware}) {
        std::remove(stale.c_str());
    }
    DisplayAccess access = stage.access;
    const auto preload = preloading(shim, program.libraryPath);
    access.environment.insert(access.environment.end(), preload.begin(), preload.end());
    access.environment.emplace_back("PROCTEX_COUNT_FROM", begin);
    access.environment.emplace_back("PROCTEX_COUNT_FRAMES", std::to_string(kCountedFrames));
    // Every start compiles its shaders, whatever earlier runs left in the
    // cache, and no cache writer compresses them while frames are counted.
    access.environment.emplace_back("MESA_SHADER_CACHE_DISABLE", "true");
    const std::string how = byTheCpu ? ", counted by the CPU" : ", counted";
    ProgramUnderTest run(access, "bench-count-" + std::to_string(getpid()) + "-" + program.name, {},
                         byTheCpu ? Launcher{{}, bounds::kPlain, program.binary, program.picture()}
                                  : Launcher{{"valgrind", "--tool=callgrind", "--callgrind-out-file=" + base},
                                             kCallgrindSlowdown,
                                             program.binary,
                                             program.picture()});
    // Slowed down, a window can be shown before the compositor places it
    // (mutter showed the decorated Wayland limit at the output's corner for
    // most of a second under callgrind): its picture is looked up again
    // where it has come to rest.
    const bool shown = run.waitForExpectedFrame();
    if (shown) {
        std::this_thread::sleep_for(kPlacedWithin);
    }
    if (!shown || !run.waitForExpectedFrame() || !run.keepsDrawing(1)) {
        std::cerr << program.name << how << ": not the expected frame: " << run.report() << "\n";
        return false;
    }
    if (!restsWhereMeasured(run, stage, program.name + how, samples)) {
        return false;
    }
    std::ofstream{begin};
    const std::string counts = byTheCpu ? hardware : base + ".2";
    const auto framesBound = run.bound(std::chrono::duration_cast<std::chrono::milliseconds>(kCountedFramesPlain));
    const bool counted = pollUntil(framesBound, [&] { return ::access(counts.c_str(), F_OK) == 0; });
    // What was counted is written whole once the program has ended.
    if (!endedAndGone(run, stage, run.pressEscapeAndWait(), program.name + how)) {
        return false;
    }
    if (byTheCpu) {
        const std::string written = readFile(hardware);
        if (!counted || written.empty() || std::isdigit(static_cast<unsigned char>(written.front())) == 0) {
            std::cerr << program.name << how << ": " << (counted ? written : "no count written") << "\n";
            return false;
        }
        samples.hardwareInstructionsPerFrame.push_back(std::stod(written) / kCountedFrames);
        return true;
    }
    const auto startUp = callgrindDump(base, 1);
    const auto frames = callgrindDump(base, 2);
    if (!counted || !startUp || !frames) {
        std::cerr << program.name << how << ": callgrind counted no " << (startUp ? "frames" : "start-up") << " ("
                  << base << ".*)\n";
        return false;
    }
    samples.startUpInstructions.push_back(static_cast<double>(startUp->total));
    samples.instructionsPerFrame.push_back(static_cast<double>(frames->total) / kCountedFrames);
    for (const auto& [library, instructions] : byLibrary(*frames, program.binary)) {
        samples.instructionsPerFrameByLibrary[library].push_back(static_cast<double>(instructions) / kCountedFrames);
    }
    return true;
}

// The value after "NAME:" on the first line of `text` that has it.
std::string fieldOf(const std::string& text, const std::string& name)
{
    const auto found = text.find(name);
    if (found == std::string::npos) {
        return {};
    }
    const auto start = text.find_first_not_of(" \t:", found + name.size());
    const auto end = text.find('\n', found);
    return start == std::string::npos || start > end ? std::string() : text.substr(start, end - start);
}

} // namespace

// Each round runs every
// program once, forwards in even rounds and backwards in odd ones, so that
// no program always follows the same one.
bool runAllRounds(const Options& options, const Stage& stage, std::vector<Samples>& results)
{
    std::mt19937 random(std::random_device{}());
    const auto& programs = options.programs;
    const Rounds& rounds = options.rounds;
    const auto runRound = [&](int round, std::optional<std::chrono::seconds> measureFor, bool keep) {
        for (std::size_t step = 0; step < programs.size(); ++step) {
            const std::size_t index = round % 2 == 0 ? step : programs.size() - 1 - step;
            Samples discarded;
            if (!measureRun(programs[index], stage, options.shim, measureFor, random,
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

bool countAllRuns(const Options& options, const Stage& stage, std::vector<Samples>& results)
{
    const bool cpuCounts = hardwareCountersMissing().empty();
    for (int round = 0; round < options.countedRuns; ++round) {
        std::cerr << options.title << ": counted run " << round + 1 << "/" << options.countedRuns << "\n";
        for (std::size_t index = 0; index < options.programs.size(); ++index) {
            for (const bool byTheCpu : {false, true}) {
                if ((!byTheCpu || cpuCounts)
                    && !countRun(options.programs[index], stage, options.shim, byTheCpu, results[index])) {
                    return false;
                }
            }
        }
    }
    return true;
}

std::string hardwareCountersMissing()
{
    const int counter = openUserInstructionCounter(0);
    if (counter < 0) {
        const int error = errno;
        return std::string("perf_event_open: ") + std::strerror(error)
            + (error == ENOENT                         ? " (the CPU, or the virtual machine, has none)"
                   : error == EACCES || error == EPERM ? " (not allowed here: kernel.perf_event_paranoid)"
                                                       : "");
    }
    close(counter);
    return {};
}

Machine describeMachine(const Stage& stage)
{
    Machine machine;
    machine.cpu = fieldOf(readFile("/proc/cpuinfo"), "model name");
    machine.screen = stage.screen;
    cpu_set_t usable;
    CPU_ZERO(&usable);
    machine.cores = sched_getaffinity(0, sizeof usable, &usable) == 0 ? CPU_COUNT(&usable) : 0;
    ChildProcess glxinfo({"glxinfo", "-B"}, privateDisplayEnvironment(stage.access.display),
                         "bench-glxinfo-" + std::to_string(getpid()));
    if (glxinfo.waitForExit(bounds::kHelperStop)) {
        machine.renderer = fieldOf(glxinfo.standardOutput(), "OpenGL renderer string");
    }
    char date[sizeof "YYYY-MM-DD"];
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    std::strftime(date, sizeof date, "%Y-%m-%d", &utc);
    machine.date = date;
    machine.hardwareCounters = hardwareCountersMissing();
    return machine;
}
