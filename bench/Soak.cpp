// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

// Leaves proctex running on a private X server for a long while and samples
// its resident memory and CPU share at a fixed interval. It fails unless
// memory stays flat after the first minute and the CPU share does not
// drift: the last quarter of the run may not use more than the first
// quarter after the first minute, within a bound.
// Usage: bench_soak PROCTEX [MINUTES]   (at least 2 minutes)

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
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr auto kSampleInterval = 10s;
constexpr int kDefaultMinutes = 10;
constexpr int kMinimumMinutes = 2; // the first minute, and at least one after it
constexpr int kSamplesPerMinute = 6;
constexpr long kMemoryGrowthLimitKiB = 64;
// The last quarter's CPU share over the first quarter's (after the first
// minute), each the median of its 10 s samples so that a busy neighbour for
// a moment does not count: a share that creeps up over a run is drift, not
// noise, above this.
constexpr double kCpuDriftLimit = 1.25;
constexpr double kPercent = 100.0;
constexpr double kNanosecondsPerSecond = 1e9;

double medianOf(std::vector<double>::const_iterator first, std::vector<double>::const_iterator last)
{
    return median(std::vector<double>(first, last)).value_or(0.0);
}

} // namespace

int main(int argc, char** argv)
{
    const int minutes = argc > 2 ? std::atoi(argv[2]) : kDefaultMinutes;
    if (argc < 2 || minutes < kMinimumMinutes) {
        std::fprintf(stderr, "usage: %s PROCTEX [MINUTES, at least %d]\n", argv[0], kMinimumMinutes);
        return EXIT_FAILURE;
    }
    const XvfbServer server;
    if (!server.ready()) {
        std::fprintf(stderr, "soak: %s\n", server.error().c_str());
        return EXIT_FAILURE;
    }
    ProgramUnderTest proctex(server, "soak", {}, Launcher{{}, bounds::kPlain, argv[1], Picture::Textured});
    if (!proctex.waitForExpectedFrame()) {
        std::fprintf(stderr, "soak: %s\n", proctex.report().c_str());
        return EXIT_FAILURE;
    }
    const pid_t pid = proctex.process().pid();

    // Anonymous memory is where a leak would show; file-backed pages are the
    // libraries' code and data, paged in as code paths first run.
    std::printf(
        "| minute | resident KiB | of which anonymous | of which file-backed | CPU %% of one core (last 10 s) |\n"
        "|---|---|---|---|---|\n");
    std::vector<long> resident;
    std::vector<long> anonymous;
    std::vector<double> cpu;
    long long onCpuBefore = cpuNanoseconds(pid);
    for (int sample = 1; sample <= minutes * kSamplesPerMinute; ++sample) {
        std::this_thread::sleep_for(kSampleInterval);
        if (proctex.process().poll()) {
            std::fprintf(stderr, "soak: proctex ended: %s\n", toString(*proctex.process().poll()).c_str());
            return EXIT_FAILURE;
        }
        const long long onCpu = cpuNanoseconds(pid);
        resident.push_back(statusField(pid, "VmRSS:"));
        anonymous.push_back(statusField(pid, "RssAnon:"));
        cpu.push_back(kPercent * static_cast<double>(onCpu - onCpuBefore) / kNanosecondsPerSecond
                      / std::chrono::duration<double>(kSampleInterval).count());
        onCpuBefore = onCpu;
        if (sample % kSamplesPerMinute == 0) {
            std::printf("| %d | %ld | %ld | %ld | %.2f |\n", sample / kSamplesPerMinute, resident.back(),
                        anonymous.back(), statusField(pid, "RssFile:"), cpu.back());
            std::fflush(stdout);
        }
    }
    const auto status = proctex.pressEscapeAndWait();

    // From the end of the first minute on.
    const auto settled = static_cast<std::ptrdiff_t>(kSamplesPerMinute - 1);
    const long afterFirstMinute = resident[settled];
    const long peakLater = *std::max_element(resident.begin() + settled, resident.end());
    const long anonymousAfterFirstMinute = anonymous[settled];
    const long anonymousPeakLater = *std::max_element(anonymous.begin() + settled, anonymous.end());
    const bool memoryFlat = peakLater - afterFirstMinute < kMemoryGrowthLimitKiB;

    const auto later = static_cast<std::ptrdiff_t>(cpu.size()) - settled;
    const auto quarter = std::max<std::ptrdiff_t>(1, later / 4);
    const double firstQuarterCpu = medianOf(cpu.begin() + settled, cpu.begin() + settled + quarter);
    const double lastQuarterCpu = medianOf(cpu.end() - quarter, cpu.end());
    const bool cpuSteady = firstQuarterCpu > 0 && lastQuarterCpu <= firstQuarterCpu * kCpuDriftLimit;

    std::printf(
        "\nresident memory after the first minute %ld KiB, highest later %ld KiB: growth %ld KiB (%s, limit %ld)\n",
        afterFirstMinute, peakLater, peakLater - afterFirstMinute, memoryFlat ? "flat" : "GROWS",
        kMemoryGrowthLimitKiB);
    std::printf("anonymous memory after the first minute %ld KiB, highest later %ld KiB: growth %ld KiB\n",
                anonymousAfterFirstMinute, anonymousPeakLater, anonymousPeakLater - anonymousAfterFirstMinute);
    std::printf("CPU share, first quarter after the first minute %.2f %%, last quarter %.2f %%: ratio %.2f (%s, "
                "limit %.2f)\n",
                firstQuarterCpu, lastQuarterCpu, firstQuarterCpu > 0 ? lastQuarterCpu / firstQuarterCpu : 0.0,
                cpuSteady ? "steady" : "DRIFTS", kCpuDriftLimit);
    std::printf("ended on Escape: %s\n", status ? toString(*status).c_str() : "no (still running)");
    return memoryFlat && cpuSteady && status && status->exited && status->code == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
