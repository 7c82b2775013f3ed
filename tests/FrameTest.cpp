// One frame drawn in-process, read back pixel by pixel from the window.

#include "ExpectedFrame.h"
#include "InProcessWindow.h"
#include "MainApp.h"

#include <gtest/gtest.h>

namespace {

TEST(Frame, EveryPixelIsTheTexturedQuadOverBlack)
{
    MainApp app;
    ASSERT_TRUE(app.hasWindow());
    ASSERT_TRUE(waitUntilWindowViewable());
    app.draw();
    const FrameVerdict verdict = waitForExpectedFrameOnScreen("in-process-frame");
    EXPECT_TRUE(verdict.matches) << verdict.report;
}

} // namespace
