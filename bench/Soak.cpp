// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

// Leaves proctex running on a private X server for a long while and samples
// its resident memory and CPU share at a fixed interval: memory must stay
// flat after the first minute and the CPU share must not drift.
// Usage: bench_soak PROCTEX [MINUTES]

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
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr auto kSampleInterval = 10s;
constexpr int kDefaultMinutes = 10;
constexpr int kSamplesPerMinute = 6;
constexpr long kMemoryGrowthLimitKiB = 64;

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PROCTEX [MINUTES]\n", argv[0]);
        return EXIT_FAILURE;
    }
    const int minutes = argc > 2 ? std::atoi(argv[2]) : kDefaultMinutes;
    const XvfbServer server;
    if (!server.ready()) {
        std::fprintf(stderr, "soak: %s\n", server.error().c_str());
        return EXIT_FAILURE;
    }
    XClient client(server.display());
    ChildProcess child({argv[1]}, privateDisplayEnvironment(server.display()), "soak");
    std::optional<ProgramWindow> window;
    if (!pollUntil(
            bounds::kWindowWithExpectedFrame,
            [&] { return child.poll() || (window = client.findWindow(kExpectedWindowWidth, kExpectedWindowHeight)); })
        || child.poll()) {
        std::fprintf(stderr, "soak: no window\n");
        return EXIT_FAILURE;
    }

    // Anonymous memory is where a leak would show; file-backed pages are the
    // libraries' code and data, paged in as code paths first run.
    std::printf(
        "| minute | resident KiB | of which anonymous | of which file-backed | CPU %% of one core (last 10 s) |\n"
        "|---|---|---|---|---|\n");
    std::vector<long> resident;
    std::vector<long> anonymous;
    std::vector<double> cpu;
    const double ticksPerSecond = static_cast<double>(sysconf(_SC_CLK_TCK));
    long ticksBefore = cpuTicks(child.pid());
    for (int sample = 1; sample <= minutes * kSamplesPerMinute; ++sample) {
        std::this_thread::sleep_for(kSampleInterval);
        if (child.poll()) {
            std::fprintf(stderr, "soak: proctex ended: %s\n", toString(*child.poll()).c_str());
            return EXIT_FAILURE;
        }
        const long ticks = cpuTicks(child.pid());
        resident.push_back(statusField(child.pid(), "VmRSS:"));
        anonymous.push_back(statusField(child.pid(), "RssAnon:"));
        cpu.push_back(100.0 * static_cast<double>(ticks - ticksBefore) / ticksPerSecond
                      / std::chrono::duration<double>(kSampleInterval).count());
        ticksBefore = ticks;
        if (sample % kSamplesPerMinute == 0) {
            std::printf("| %d | %ld | %ld | %ld | %.1f |\n", sample / kSamplesPerMinute, resident.back(),
                        anonymous.back(), statusField(child.pid(), "RssFile:"), cpu.back());
            std::fflush(stdout);
        }
    }
    client.focus(*window);
    client.pressKeyDown(XK_Escape);
    client.sync();
    const auto status = child.waitForExit(bounds::kExitAfterEscape);
    client.releaseKey(XK_Escape);

    const long afterFirstMinute = resident[kSamplesPerMinute - 1];
    const long peakLater = *std::max_element(resident.begin() + kSamplesPerMinute - 1, resident.end());
    const long anonymousAfterFirstMinute = anonymous[kSamplesPerMinute - 1];
    const long anonymousPeakLater = *std::max_element(anonymous.begin() + kSamplesPerMinute - 1, anonymous.end());
    const double firstCpu = cpu[kSamplesPerMinute - 1];
    const double lastCpu = cpu.back();
    const bool memoryFlat = peakLater - afterFirstMinute < kMemoryGrowthLimitKiB;
    std::printf(
        "\nresident memory after the first minute %ld KiB, highest later %ld KiB: growth %ld KiB (%s, limit %ld)\n",
        afterFirstMinute, peakLater, peakLater - afterFirstMinute, memoryFlat ? "flat" : "GROWS",
        kMemoryGrowthLimitKiB);
    std::printf("anonymous memory after the first minute %ld KiB, highest later %ld KiB: growth %ld KiB\n",
                anonymousAfterFirstMinute, anonymousPeakLater, anonymousPeakLater - anonymousAfterFirstMinute);
    std::printf("CPU share at minute 1: %.1f %%, at the end: %.1f %%\n", firstCpu, lastCpu);
    std::printf("ended on Escape: %s\n", status ? toString(*status).c_str() : "no (still running)");
    return memoryFlat && status && status->exited && status->code == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
