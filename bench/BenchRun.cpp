// Runs proctex and the floor program side by side on a private X server and
// reports what a user feels: time to the first frame, the frame period, how
// fast Escape takes the window away, CPU and memory. Runs are interleaved
// (proctex, floor, proctex, floor, ...) after a warm-up so that both see the
// same machine. Usage:
//   bench_run PROCTEX FLOOR SWAP_CLOCK_SHIM RESULTS_JSON [VARIANT=LD_LIBRARY_PATH ...]
// Each extra VARIANT runs proctex again against another SDL build.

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
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kWarmUpRuns = 1;
constexpr int kLongRuns = 3;
constexpr auto kMeasureFor = 10s;
constexpr int kQuitRuns = 20;
constexpr auto kSettle = 500ms; // after the first frame, before anything is measured
constexpr int kMaxRandomPhaseMs = 100; // Escape lands anywhere within two loop iterations

long long monotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

struct Program {
    std::string name;
    std::string binary;
    std::string libraryPath; // LD_LIBRARY_PATH, or empty
};

struct Samples {
    std::vector<double> firstFrameMs;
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

// One run: start, wait for the window, optionally measure for a while, press
// Escape and time the exit.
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
        std::cerr << program.name << ": no window\n";
        return false;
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
    samples.firstFrameMs.push_back(static_cast<double>(swaps.front() - launched) / 1e6);
    if (longRun) {
        std::vector<double> periods;
        for (std::size_t index = 1; index < swaps.size(); ++index) {
            if (swaps[index - 1] >= measureStart && swaps[index] <= measureEnd) {
                periods.push_back(static_cast<double>(swaps[index] - swaps[index - 1]) / 1e6);
            }
        }
        samples.periodMs.push_back(median(periods));
        samples.periodP99Ms.push_back(percentile(periods, 0.99));
        samples.framesPerSecond.push_back(static_cast<double>(periods.size())
                                          / (static_cast<double>(measureEnd - measureStart) / 1e9));
    } else {
        samples.quitMs.push_back(static_cast<double>(ended - pressed) / 1e6);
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

std::string sdlImplementation(const Program& program)
{
    const std::string prefix = program.libraryPath.empty() ? "" : "LD_LIBRARY_PATH=" + program.libraryPath + " ";
    const std::string library =
        commandOutput(prefix + "ldd " + program.binary + " | awk '/libSDL-1.2/ {print $3}' | xargs readlink -f");
    const std::string file = library.substr(library.rfind('/') + 1);
    return (file.find("so.1.2.") != std::string::npos ? "sdl12-compat " : "classic SDL ") + file;
}

struct Figure {
    std::string name;
    std::string unit;
    std::vector<double> Samples::*samples;
};

const Figure kFigures[] = {
    {"time to first frame", "ms", &Samples::firstFrameMs},
    {"frame period, median", "ms", &Samples::periodMs},
    {"frame period, 99th percentile", "ms", &Samples::periodP99Ms},
    {"frames per second", "", &Samples::framesPerSecond},
    {"quit latency (Escape to exit)", "ms", &Samples::quitMs},
    {"CPU, share of one core", "%", &Samples::cpuPercent},
    {"threads", "", &Samples::threads},
    {"peak resident memory", "KiB", &Samples::peakRssKiB},
};

std::string format(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, value >= 100 ? "%.0f" : "%.2f", value);
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::cerr << "usage: " << argv[0] << " PROCTEX FLOOR SWAP_CLOCK_SHIM RESULTS_JSON [VARIANT=LIBRARY_PATH ...]\n";
        return EXIT_FAILURE;
    }
    const std::string shim = argv[3];
    const std::string resultsPath = argv[4];
    std::vector<Program> programs{{"proctex", argv[1], ""}, {"floor", argv[2], ""}};
    for (int index = 5; index < argc; ++index) {
        const std::string variant = argv[index];
        const auto equals = variant.find('=');
        programs.push_back({"proctex (" + variant.substr(0, equals) + ")", argv[1], variant.substr(equals + 1)});
    }

    const XvfbServer server;
    if (!server.ready()) {
        std::cerr << "bench: " << server.error() << "\n";
        return EXIT_FAILURE;
    }
    std::mt19937 random(std::random_device{}());
    std::map<std::string, Samples> results;

    std::cerr << "warming up\n";
    for (const Program& program : programs) {
        Samples discarded;
        for (int run = 0; run < kWarmUpRuns; ++run) {
            measureRun(program, server, shim, false, random, discarded);
        }
    }
    for (int run = 0; run < kLongRuns; ++run) {
        for (const Program& program : programs) {
            std::cerr << "long run " << run + 1 << "/" << kLongRuns << ": " << program.name << "\n";
            if (!measureRun(program, server, shim, true, random, results[program.name])) {
                return EXIT_FAILURE;
            }
        }
    }
    std::cerr << "quit latency, " << kQuitRuns << " presses each\n";
    for (int run = 0; run < kQuitRuns; ++run) {
        for (const Program& program : programs) {
            if (!measureRun(program, server, shim, false, random, results[program.name])) {
                return EXIT_FAILURE;
            }
        }
    }

    // The machine and libraries the figures come from.
    const std::string cpu = commandOutput("sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1");
    const std::string cores = std::to_string(sysconf(_SC_NPROCESSORS_ONLN));
    const std::string renderer = commandOutput("DISPLAY=" + server.display()
                                               + " glxinfo -B 2>/dev/null | sed -n 's/^OpenGL renderer string: //p'");
    const std::string date = commandOutput("date -u +%Y-%m-%d");

    std::ostringstream table;
    table << "Measured " << date << " on " << cpu << " (" << cores << " cores), OpenGL renderer: " << renderer
          << "; Xvfb 24-bit screen.\n\n";
    for (const Program& program : programs) {
        table << "- " << program.name << ": " << sdlImplementation(program) << "\n";
    }
    table << "\n| figure | proctex min / median / max | floor min / median / max | proctex / floor (medians) |";
    for (std::size_t index = 2; index < programs.size(); ++index) {
        table << " " << programs[index].name << " median | " << programs[index].name << " / proctex |";
    }
    table << "\n|---|---|---|---|";
    for (std::size_t index = 2; index < programs.size(); ++index) {
        table << "---|---|";
    }
    table << "\n";
    std::ostringstream json;
    json << "{\n  \"date\": \"" << date << "\",\n  \"cpu\": \"" << cpu << "\",\n  \"cores\": " << cores
         << ",\n  \"renderer\": \"" << renderer << "\",\n  \"programs\": {\n";
    for (std::size_t index = 0; index < programs.size(); ++index) {
        const Program& program = programs[index];
        json << "    \"" << program.name << "\": {\"sdl\": \"" << sdlImplementation(program) << "\"";
        for (const Figure& figure : kFigures) {
            const auto& values = results[program.name].*figure.samples;
            json << ", \"" << figure.name << "\": {\"unit\": \"" << figure.unit
                 << "\", \"min\": " << format(percentile(values, 0.0)) << ", \"median\": " << format(median(values))
                 << ", \"max\": " << format(percentile(values, 1.0)) << ", \"runs\": " << values.size() << "}";
        }
        json << "}" << (index + 1 < programs.size() ? "," : "") << "\n";
    }
    json << "  }\n}\n";
    for (const Figure& figure : kFigures) {
        const auto& mine = results["proctex"].*figure.samples;
        const auto& floor = results["floor"].*figure.samples;
        const std::string unit = figure.unit.empty() ? "" : " " + figure.unit;
        table << "| " << figure.name << " | " << format(percentile(mine, 0.0)) << " / " << format(median(mine)) << " / "
              << format(percentile(mine, 1.0)) << unit << " | " << format(percentile(floor, 0.0)) << " / "
              << format(median(floor)) << " / " << format(percentile(floor, 1.0)) << unit << " | "
              << format(median(floor) != 0 ? median(mine) / median(floor) : 0.0) << " |";
        for (std::size_t index = 2; index < programs.size(); ++index) {
            const auto& variant = results[programs[index].name].*figure.samples;
            table << " " << format(median(variant)) << unit << " | "
                  << format(median(mine) != 0 ? median(variant) / median(mine) : 0.0) << " |";
        }
        table << "\n";
    }
    std::cout << table.str();
    std::ofstream(resultsPath) << json.str();
    std::cerr << "wrote " << resultsPath << "\n";
    return EXIT_SUCCESS;
}
