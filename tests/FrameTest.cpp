// One frame drawn in-process, read back pixel by pixel from the window.

#include "ExpectedFrame.h"
#include "GlReadback.h"
#include "MainApp.h"

#include <gtest/gtest.h>

namespace {

TEST(Frame, EveryPixelIsTheTexturedQuadOverBlack)
{
    MainApp app;
    ASSERT_TRUE(app.hasWindow());
    app.draw();
    const FrameVerdict verdict = checkFrame(readPresentedFrame(), framebufferTolerance(), "in-process-frame");
    EXPECT_TRUE(verdict.matches) << verdict.report;
}

} // namespace
