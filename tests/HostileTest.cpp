// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

// The real binary under conditions a desktop program meets: its X server
// vanishing, a flood of input, the terminal closing. Each must end in a clean
// outcome, never a hang or a core dump. (A display without OpenGL is one of
// the start-up failures in ProgramTest.)

#include "ProctexUnderTest.h"

#include <gtest/gtest.h>
#include <X11/keysym.h>

#include <csignal>

namespace {

#ifdef PROCTEX_SANITIZED
constexpr bool kBuiltWithSanitizers = true;
#else
constexpr bool kBuiltWithSanitizers = false;
#endif

TEST(Hostile, LosingTheXServerEndsItWithAMessage)
{
    XvfbServer server;
    ASSERT_TRUE(server.ready()) << server.error();
    ProctexUnderTest proctex(server, "lost-server");
    ASSERT_TRUE(proctex.waitForExpectedFrame()) << proctex.report();

    proctex.x().disconnect();
    server.kill();
    const auto status = proctex.waitForExit(bounds::kExitAfterLostServer);
    ASSERT_TRUE(status) << "still running " << proctex.bound(bounds::kExitAfterLostServer).count()
                        << " ms after its X server died";
    EXPECT_TRUE(status->exited && status->code != 0) << toString(*status);
    EXPECT_NE(proctex.process().standardError(), "") << "ended without a word";
}

TEST(Hostile, AnInputFloodChangesNothing)
{
    constexpr int kPresses = 10000;
    constexpr int kFrameCheckEvery = 1000;
    constexpr long kMemoryGrowthLimitKiB = 1024;
    const unsigned long floodKeys[] = {XK_a, XK_z, XK_space, XK_Return, XK_F5, XK_Tab, XK_1, XK_Left};

    const XvfbServer server;
    ASSERT_TRUE(server.ready()) << server.error();
    ProctexUnderTest proctex(server, "input-flood");
    ASSERT_TRUE(proctex.waitForExpectedFrame()) << proctex.report();
    ASSERT_TRUE(proctex.keepsDrawing()) << proctex.report();
    const auto residentBefore = proctex.process().residentKiB();
    ASSERT_TRUE(residentBefore);

    proctex.x().focus(proctex.window());
    for (int press = 1; press <= kPresses; ++press) {
        const unsigned long key = floodKeys[press % (sizeof floodKeys / sizeof floodKeys[0])];
        proctex.x().pressKeyDown(key);
        proctex.x().releaseKey(key);
        if (press % kFrameCheckEvery == 0) {
            proctex.x().sync();
            ASSERT_TRUE(proctex.keepsDrawing(1)) << "after " << press << " presses: " << proctex.report();
        }
    }
    ASSERT_TRUE(proctex.keepsDrawing()) << proctex.report();
    const FrameVerdict verdict = proctex.checkCurrentFrame();
    EXPECT_TRUE(verdict.matches) << verdict.report;

    // Under AddressSanitizer freed blocks sit in its quarantine, so resident
    // memory says nothing about the program there.
    const auto residentAfter = proctex.process().residentKiB();
    ASSERT_TRUE(residentAfter);
    if (!kBuiltWithSanitizers) {
        EXPECT_LE(*residentAfter - *residentBefore, kMemoryGrowthLimitKiB)
            << "resident memory grew from " << *residentBefore << " KiB to " << *residentAfter << " KiB";
    }

    const auto status = proctex.pressEscapeAndWait();
    ASSERT_TRUE(status) << "still running after Escape";
    EXPECT_TRUE(status->exited && status->code == 0) << toString(*status);
}

TEST(Hostile, HangupEndsItAndTakesTheWindowAway)
{
    const XvfbServer server;
    ASSERT_TRUE(server.ready()) << server.error();
    ProctexUnderTest proctex(server, "hangup");
    ASSERT_TRUE(proctex.waitForExpectedFrame()) << proctex.report();

    proctex.process().sendSignal(SIGHUP);
    const auto status = proctex.waitForExit(bounds::kExitAfterSignal);
    ASSERT_TRUE(status) << "still running after SIGHUP";
    EXPECT_TRUE(status->signaled && status->signal == SIGHUP) << toString(*status);
    EXPECT_FALSE(proctex.x().findWindow(kExpectedWindowWidth, kExpectedWindowHeight)) << "the window is still there";
}

} // namespace
