// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#pragma once

// What is measured of each program, one value per round, and the figures
// the tables and the targets name.

#include <map>
#include <string>
#include <vector>

// One value per round, in round order, so that two programs' values pair up.
struct Samples {
    std::vector<double> firstFrameMs; // long rounds, then quit rounds
    std::vector<double> periodMs;
    std::vector<double> periodP99Ms;
    std::vector<double> framesPerSecond;
    std::vector<double> quitMs;
    std::vector<double> cpuPercent;
    std::vector<double> mainThreadCpuPercent; // the thread that draws, in every program here
    std::vector<double> threads;
    std::vector<double> peakRssKiB;
    std::string library; // what it draws through, from its own memory map
    std::string framebuffer; // what its window's framebuffer holds, as its first swap found it
    // Each thread's share of a core in each long round it ran, by the name
    // it gave itself (the main thread as "main"; a pool's threads, such as
    // llvmpipe's, summed as "llvmpipe-*").
    std::map<std::string, std::vector<double>> threadCpuPercent;

    // Counted by valgrind's callgrind, one value per counted run: the
    // instructions from the start to the first frame, and per frame over the
    // same number of frames for every program once its frame was checked,
    // in all and by library (InstructionCount.h).
    std::vector<double> startUpInstructions;
    std::vector<double> instructionsPerFrame;
    std::map<std::string, std::vector<double>> instructionsPerFrameByLibrary;
    // The same frames counted by the CPU's instruction counter, run without
    // valgrind, where the machine has one.
    std::vector<double> hardwareInstructionsPerFrame;
};

// One figure's samples within Samples. Named, so that every clang-format
// version lays out the pointer-to-member declarator the same way.
using SampleSeries = std::vector<double> Samples::*;

struct Figure {
    std::string name;
    std::string unit;
    SampleSeries samples;
};

inline const Figure kFirstFrame{"time to first frame", "ms", &Samples::firstFrameMs};
inline const Figure kPeriod{"frame period, median", "ms", &Samples::periodMs};
inline const Figure kQuit{"quit latency (Escape to exit)", "ms", &Samples::quitMs};
inline const Figure kCpu{"CPU, share of one core", "%", &Samples::cpuPercent};
inline const Figure kMemory{"peak resident memory", "KiB", &Samples::peakRssKiB};
inline const Figure kStartUpInstructions{"instructions to the first frame", "", &Samples::startUpInstructions};
inline const Figure kInstructionsPerFrame{"instructions per frame", "", &Samples::instructionsPerFrame};
inline const Figure kHardwareInstructionsPerFrame{"instructions per frame, by the CPU's counter", "",
                                                  &Samples::hardwareInstructionsPerFrame};
inline const Figure kFigures[] = {
    kFirstFrame,
    kPeriod,
    {"frame period, 99th percentile", "ms", &Samples::periodP99Ms},
    {"frames per second", "", &Samples::framesPerSecond},
    kQuit,
    kCpu,
    {"CPU of the main thread, share of one core", "%", &Samples::mainThreadCpuPercent},
    {"threads", "", &Samples::threads},
    kMemory,
};

// What the counted runs give (bench_run --count).
inline const Figure kCountFigures[] = {kStartUpInstructions, kInstructionsPerFrame, kHardwareInstructionsPerFrame};

inline bool isMemory(const Figure& figure)
{
    return figure.samples == kMemory.samples;
}
