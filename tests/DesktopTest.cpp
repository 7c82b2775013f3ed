// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

// The real binary on the desktops users run it on: window managers that
// reparent and decorate its window and own the keyboard focus, a compositing
// one, Xwayland under a Wayland compositor, and a Wayland compositor reached
// through SDL2's own Wayland driver. On each the window is managed, shows
// the exact frame, ignores the close button and ends on Escape.

#include "Deadline.h"
#include "DesktopStack.h"

#include <gtest/gtest.h>

namespace {

class OnDesktop : public testing::TestWithParam<Desktop> { };

TEST_P(OnDesktop, ManagedExactIgnoresCloseButtonEndsOnEscape)
{
    const DesktopStack desktop(GetParam());
    if (!desktop.notShipped().empty()) {
        GTEST_SKIP() << desktop.notShipped();
    }
    ASSERT_TRUE(desktop.ready()) << desktop.error();
    ProctexUnderTest proctex(desktop.access(), "desktop-" + desktopName(GetParam()));
    ASSERT_TRUE(proctex.waitForExpectedFrame()) << proctex.report();
    EXPECT_TRUE(desktop.frames(proctex.x(), proctex.window())) << "the desktop did not frame the window";
    if (desktop.screenIsReadable()) {
        ASSERT_TRUE(proctex.waitForExpectedFrameOnScreen()) << proctex.report();
    }

    const auto extents = desktop.frameExtents(proctex.x(), proctex.window());
    ASSERT_TRUE(extents && extents->top > 0) << "no title bar to find the close button in";
    ASSERT_TRUE(desktop.clickCloseButton(proctex.x(), proctex.window(), *extents))
        << "the close button never showed that it has the pointer";
    desktop.parkPointer(proctex.x());
    ASSERT_TRUE(proctex.keepsDrawing()) << "after a click on the close button: " << proctex.report();
    const FrameVerdict verdict = proctex.checkCurrentFrame();
    EXPECT_TRUE(verdict.matches) << verdict.report;

    const auto status = proctex.pressEscapeAndWait();
    ASSERT_TRUE(status) << "still running " << proctex.bound(bounds::kExitAfterEscape).count() << " ms after Escape";
    EXPECT_TRUE(status->exited && status->code == 0) << toString(*status);
    // The X server closes the window once it has seen the connection go; a
    // compositor shows that at its next repaint.
    EXPECT_TRUE(pollUntil(bounds::kWindowGone, [&] { return !proctex.findPicture(); }))
        << "the window is still there " << bounds::kWindowGone.count() << " ms after the program ended";
}

INSTANTIATE_TEST_SUITE_P(Desktops, OnDesktop,
                         testing::Values(Desktop::Openbox, Desktop::Xfwm4Compositing, Desktop::Mutter,
                                         Desktop::WestonXwayland, Desktop::WestonWayland),
                         [](const testing::TestParamInfo<Desktop>& info) { return desktopName(info.param); });

} // namespace
