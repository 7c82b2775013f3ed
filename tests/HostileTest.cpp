// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

// The real binary under conditions a desktop program meets: its X server
// vanishing, a flood of input, the terminal closing. Each must end in a clean
// outcome, never a hang or a core dump. (A display without OpenGL is one of
// the start-up failures in ProgramTest.)

#include "FrameCheck.h"
#include "Poll.h"
#include "ProcStats.h"
#include "ProgramUnderTest.h"

#include <gtest/gtest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <sstream>
#include <utility>

namespace {

#ifdef PROCTEX_SANITIZED
constexpr bool kBuiltWithSanitizers = true;
#else
constexpr bool kBuiltWithSanitizers = false;
#endif

TEST(Hostile, LosingTheXServerEndsItWithAMessage)
{
    SKIP_WHERE_FRAMES_CANNOT_BE_READ_BACK();
    XvfbServer server;
    ASSERT_TRUE(server.ready()) << server.error();
    ProgramUnderTest proctex(server, "lost-server");
    ASSERT_TRUE(proctex.waitForExpectedFrame()) << proctex.report();
    // A write to the lost connection must fail and be reported, not end the
    // program by SIGPIPE's default action without a word (once in about 200
    // runs on a desktop whose Xwayland went with its compositor).
    EXPECT_TRUE(signalIgnored(proctex.process().pid(), SIGPIPE)) << "a write to a lost display would kill it";

    proctex.x().disconnect();
    server.kill();
    const auto status = proctex.waitForExit(bounds::kExitAfterLostServer);
    ASSERT_TRUE(status) << "still running " << proctex.bound(bounds::kExitAfterLostServer).count()
                        << " ms after its X server died";
    EXPECT_TRUE(status->exited && status->code == 1) << toString(*status);
    EXPECT_NE(proctex.process().standardError(), "") << "ended without a word";
}

constexpr int kPressesPerFlood = 10000;
constexpr int kFrameCheckEvery = 1000;
const unsigned long kFloodKeys[] = {XK_a, XK_z, XK_space, XK_Return, XK_F5, XK_Tab, XK_1, XK_Left};

void pressAndRelease(ProgramUnderTest& proctex, int press)
{
    const unsigned long key = kFloodKeys[press % (sizeof kFloodKeys / sizeof kFloodKeys[0])];
    proctex.x().pressKeyDown(key);
    proctex.x().releaseKey(key);
}

// One flood of harmless key presses and releases, as fast as the X server
// takes them, checking every so often that the program still draws. Most of
// it never reaches the program (see pacedPresses for why).
void flood(ProgramUnderTest& proctex)
{
    proctex.x().focus(proctex.window());
    for (int press = 1; press <= kPressesPerFlood; ++press) {
        pressAndRelease(proctex, press);
        if (press % kFrameCheckEvery == 0) {
            proctex.x().sync();
            ASSERT_TRUE(proctex.keepsDrawing(1)) << "after " << press << " presses: " << proctex.report();
        }
    }
}

// Presses paced to what the program takes in, so that nearly every one
// reaches its key handler and a cost per event shows in its memory: a batch
// of distinct keys, then a redraw. SDL2 takes a press with the keycode and
// timestamp (in milliseconds) of the one before as a duplicate and drops it,
// which the flood above, cycling eight keys, runs into all the time; and the
// batch of 72 events fits SDL 1.2's queue.
constexpr int kPressesPerBatch = (XK_z - XK_a + 1) + (XK_9 - XK_0 + 1);

void pacedPresses(ProgramUnderTest& proctex, int batches)
{
    proctex.x().focus(proctex.window());
    for (int batch = 1; batch <= batches; ++batch) {
        for (unsigned long key = XK_a; key <= XK_z; ++key) {
            proctex.x().pressKey(key);
        }
        for (unsigned long key = XK_0; key <= XK_9; ++key) {
            proctex.x().pressKey(key);
        }
        proctex.x().sync();
        ASSERT_TRUE(proctex.keepsDrawing(1)) << "after " << batch << " batches of paced presses: " << proctex.report();
    }
}

// What the program holds in memory: its resident size, and, where the heap
// counter is preloaded, the bytes it holds on the heap.
struct MemoryUse {
    long residentKiB = 0;
    long heapBytes = 0;
};

// Reads the program's memory once it has settled: the smallest of a few
// readings, each after a redraw and taken in the frame wait, between
// frames, so that none counts what a frame's drawing holds until it is
// done (the renderer's 64 KiB blocks of a frame in flight, which a slow
// emulated program under load was drawing at every reading of a round).
// Nothing if it stopped drawing or the counter did not answer.
class MemoryReader {
public:
    explicit MemoryReader(ProgramUnderTest& program, std::string countFile)
        : proctex(program),
          heapCountFile(std::move(countFile))
    {
    }

    std::optional<MemoryUse> settled()
    {
        constexpr int kReadings = 5;
        std::optional<MemoryUse> least;
        for (int reading = 0; reading < kReadings; ++reading) {
            if (!proctex.keepsDrawing(1)) {
                return std::nullopt;
            }
            const long resident = proctex.process().residentKiB().value_or(0);
            const auto heap = heapBytes();
            if (resident == 0 || !heap) {
                return std::nullopt;
            }
            least = MemoryUse{least ? std::min(least->residentKiB, resident) : resident,
                              least ? std::min(least->heapBytes, *heap) : *heap};
        }
        return least;
    }

private:
    // The counter's latest reading: its number and the bytes held.
    [[nodiscard]] std::pair<long, long> lastReading() const
    {
        long number = 0;
        long bytes = 0;
        std::istringstream(readFile(heapCountFile)) >> number >> bytes;
        return {number, bytes};
    }

    std::optional<long> heapBytes()
    {
        if (heapCountFile.empty()) {
            return 0L;
        }
        if (!proctex.waitsIn("nanosleep", bounds::kRedraw)) {
            return std::nullopt;
        }
        const long before = lastReading().first;
        proctex.process().sendSignal(SIGUSR2);
        if (!pollUntil(proctex.bound(bounds::kHeapCounterReport), [&] { return lastReading().first > before; })) {
            return std::nullopt;
        }
        return lastReading().second;
    }

    ProgramUnderTest& proctex;
    std::string heapCountFile;
};

// The flood, and the memory it leaves: the first presses grow the event
// queues of the X library and of SDL once, and the first frames after
// start-up may still do the renderer's first-use work (shader compiles, more
// so with a cold shader cache); neither is the program's. The bounds are on
// what thousands of presses that all reach the program add after that: a
// cost per event grows with every one of them. A small leak may not show in
// resident memory at all, as it reuses heap pages freed earlier (by the
// renderer's start-up, say); the heap count shows it.
TEST(Hostile, AnInputFloodChangesNothing)
{
    SKIP_WHERE_FRAMES_CANNOT_BE_READ_BACK();
    constexpr int kWarmUpBatches = 20;
    constexpr int kMeasuredBatches = 120;
    constexpr long kResidentGrowthLimitKiB = 1024;
    // Settled, the process holds the same bytes after the presses as before
    // (measured: to the byte); a kept allocation of 64 bytes a key press adds
    // 304 KiB.
    constexpr long kHeapGrowthLimitBytes = 64 * 1024;

    const XvfbServer server;
    ASSERT_TRUE(server.ready()) << server.error();
    std::vector<EnvironmentChange> counter;
    std::string countFile;
#ifdef PROCTEX_HEAP_COUNTER
    countFile = artifactPath("input-flood-heap.count");
    std::remove(countFile.c_str());
    counter = preloading(PROCTEX_HEAP_COUNTER);
    counter.emplace_back("PROCTEX_HEAP_COUNT_FILE", countFile);
#endif
    ProgramUnderTest proctex(DisplayAccess{server.display(), counter, KeyFocus::Requested, {}}, "input-flood");
    ASSERT_TRUE(proctex.waitForExpectedFrame()) << proctex.report();
    ASSERT_TRUE(proctex.keepsDrawing()) << proctex.report();
    MemoryReader memory(proctex, countFile);

    ASSERT_NO_FATAL_FAILURE(flood(proctex));
    ASSERT_NO_FATAL_FAILURE(pacedPresses(proctex, kWarmUpBatches));
    const auto before = memory.settled();
    ASSERT_TRUE(before) << "no reading of its memory: " << proctex.report();
    ASSERT_NO_FATAL_FAILURE(pacedPresses(proctex, kMeasuredBatches));
    ASSERT_TRUE(proctex.keepsDrawing()) << proctex.report();
    const FrameVerdict verdict = proctex.checkCurrentFrame();
    EXPECT_TRUE(verdict.matches) << verdict.report;

    // Under AddressSanitizer freed blocks sit in its quarantine, and it
    // replaces the heap the counter counts, so neither figure says anything
    // about the program there.
    const auto after = memory.settled();
    ASSERT_TRUE(after) << "no reading of its memory: " << proctex.report();
    if (!kBuiltWithSanitizers) {
        const int presses = kMeasuredBatches * kPressesPerBatch;
        // Under a CPU emulator the resident memory is the emulator's as
        // well as the program's: it grew by 1.0 and 1.8 MiB over these
        // presses under qemu (armel, riscv64, a loaded machine) while the
        // heap, the program's alone, stayed within its bound, which holds
        // there too.
        if (!runsUnderAnEmulator(proctex.process().pid())) {
            EXPECT_LE(after->residentKiB - before->residentKiB, kResidentGrowthLimitKiB)
                << "resident memory grew from " << before->residentKiB << " KiB to " << after->residentKiB
                << " KiB over " << presses << " paced presses";
        }
        EXPECT_LE(after->heapBytes - before->heapBytes, kHeapGrowthLimitBytes)
            << "the heap grew from " << before->heapBytes << " to " << after->heapBytes << " bytes over " << presses
            << " paced presses";
    }

    const auto status = proctex.pressEscapeAndWait();
    ASSERT_TRUE(status) << "still running after Escape";
    EXPECT_TRUE(status->exited && status->code == 0) << toString(*status);
}

// The program stopped (Ctrl+Z, a debugger, a machine under load) while the
// user types on and then presses Escape: when it goes on, the whole burst
// waits for it at once. The classic SDL 1.2 queues at most 127 events and
// drops the rest; 100 presses, each with its release, would push the
// Escape out were every event queued.
TEST(Hostile, EscapeAfterABurstOfTypingStillEndsIt)
{
    SKIP_WHERE_FRAMES_CANNOT_BE_READ_BACK();
    constexpr int kPressesBeforeEscape = 100;
    const XvfbServer server;
    ASSERT_TRUE(server.ready()) << server.error();
    ProgramUnderTest proctex(server, "typing-burst");
    ASSERT_TRUE(proctex.waitForExpectedFrame()) << proctex.report();
    proctex.x().focus(proctex.window());
    proctex.x().sync();
    {
        const StoppedProcess stopped(proctex.process().pid());
        ASSERT_TRUE(
            pollUntil(proctex.bound(bounds::kSignalTaken), [&] { return allThreadsStopped(proctex.process().pid()); }))
            << "not stopped: " << proctex.process().threadStates();
        for (int press = 1; press <= kPressesBeforeEscape; ++press) {
            pressAndRelease(proctex, press);
        }
        proctex.x().pressKey(XK_Escape);
        proctex.x().sync();
    }
    const auto status = proctex.waitForExit(bounds::kExitAfterEscape);
    ASSERT_TRUE(status) << "still running after " << kPressesBeforeEscape
                        << " key presses and releases and an Escape that came while it was stopped";
    EXPECT_TRUE(status->exited && status->code == 0) << toString(*status);
}

TEST(Hostile, HangupEndsItAndTakesTheWindowAway)
{
    SKIP_WHERE_FRAMES_CANNOT_BE_READ_BACK();
    const XvfbServer server;
    ASSERT_TRUE(server.ready()) << server.error();
    ProgramUnderTest proctex(server, "hangup");
    ASSERT_TRUE(proctex.waitForExpectedFrame()) << proctex.report();

    proctex.process().sendSignal(SIGHUP);
    const auto status = proctex.waitForExit(bounds::kExitAfterSignal);
    ASSERT_TRUE(status) << "still running after SIGHUP";
    EXPECT_TRUE(status->signaled && status->signal == SIGHUP) << toString(*status);
    EXPECT_TRUE(proctex.waitForWindowGone()) << "the window is still there";
}

} // namespace
