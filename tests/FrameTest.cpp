// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

// One frame drawn in-process, read back pixel by pixel from the window, and
// the path it takes to get there.

#include "Environment.h"
#include "ExpectedFrame.h"
#include "FrameCheck.h"
#include "InProcessWindow.h"
#include "MainApp.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include "ProcStats.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

constexpr Uint8 kFirstSdl12CompatPatch = 50; // sdl12-compat reports 1.2.50 and later

bool underSdl12Compat()
{
    const SDL_version* version = SDL_Linked_Version();
    return version->major == 1 && version->minor == 2 && version->patch >= kFirstSdl12CompatPatch;
}

// Setting or clearing a variable for one case.
// A variable as the user may have set it, or not at all.
EnvironmentChange userSetting(const char* name, const char* value)
{
    return {name, value != nullptr ? std::optional<std::string>(value) : std::nullopt};
}

GLint drawFramebuffer()
{
    GLint binding = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &binding);
    return binding;
}

TEST(Frame, EveryPixelIsTheTexturedQuadOverBlack)
{
    SKIP_WHERE_FRAMES_CANNOT_BE_READ_BACK();
    MainApp app;
    ASSERT_TRUE(app.hasWindow());
    ASSERT_TRUE(waitUntilWindowViewable());
    app.draw();
    const FrameVerdict verdict = waitForExpectedFrameInWindow("in-process-frame");
    EXPECT_TRUE(verdict.matches) << verdict.report;
}

// Drawing goes straight into the window, not through sdl12-compat's scaling
// framebuffer, unless whoever started the program asked otherwise.
TEST(Frame, DrawsIntoTheWindowUnlessTheUserAskedForScaling)
{
    SKIP_WHERE_FRAMES_CANNOT_BE_READ_BACK();
    constexpr const char* kScalingVariable = "SDL12COMPAT_OPENGL_SCALING";
    struct Case {
        const char* userValue; // nullptr: unset
        bool expectScalingFramebuffer;
    };
    const Case cases[] = {{nullptr, false}, {"0", false}, {"1", underSdl12Compat()}};
    for (const Case& run : cases) {
        SCOPED_TRACE(std::string(kScalingVariable) + "=" + (run.userValue != nullptr ? run.userValue : "(unset)"));
        applyEnvironment({userSetting(kScalingVariable, run.userValue)});
        {
            MainApp app;
            ASSERT_TRUE(app.hasWindow());
            EXPECT_EQ(drawFramebuffer() != 0, run.expectScalingFramebuffer) << "framebuffer " << drawFramebuffer();
            ASSERT_TRUE(waitUntilWindowViewable());
            app.draw();
            const FrameVerdict verdict = waitForExpectedFrameInWindow("in-process-frame-scaling");
            EXPECT_TRUE(verdict.matches) << verdict.report;
        }
        EXPECT_STREQ(std::getenv(kScalingVariable), run.userValue != nullptr ? run.userValue : "0")
            << "the user's value was not kept";
    }
    unsetenv(kScalingVariable);
}

// This process's rasterizer threads now: llvmpipe names them llvmpipe-0,
// llvmpipe-1 and so on. Other threads come and go beside them (a loaded
// machine once showed one more at the moment of counting, on a window
// that brought no rasterizer), so only these are counted.
int rasterizerThreadCount()
{
    constexpr std::string_view kRasterizerName = "llvmpipe-";
    int rasterizers = 0;
    for (const ThreadCpu& thread : threadsCpu(getpid())) {
        if (thread.name.compare(0, kRasterizerName.size(), kRasterizerName) == 0) {
            ++rasterizers;
        }
    }
    return rasterizers;
}

// With Mesa's software renderer, the picture is drawn on the program's own
// thread: the window adds no rasterizer threads, unless whoever started the
// program asked for some.
TEST(Frame, DrawsOnItsOwnThreadUnlessTheUserAskedForRasterizerThreads)
{
    constexpr const char* kThreadsVariable = "LP_NUM_THREADS";
    constexpr const char* kTwoRasterizerThreads = "2";
    unsetenv(kThreadsVariable);
    {
        MainApp app;
        ASSERT_TRUE(app.hasWindow());
        const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        if (renderer == nullptr || std::strstr(renderer, "llvmpipe") == nullptr) {
            GTEST_SKIP() << "the renderer is " << (renderer != nullptr ? renderer : "unknown")
                         << ", not llvmpipe, which alone reads " << kThreadsVariable;
        }
    }

    // The threads the window brings, for a value of the variable.
    const auto threadsWith = [&](const char* userValue) {
        applyEnvironment({userSetting(kThreadsVariable, userValue)});
        const int before = rasterizerThreadCount();
        MainApp app;
        EXPECT_TRUE(app.hasWindow());
        app.draw();
        const int added = rasterizerThreadCount() - before;
        EXPECT_STREQ(std::getenv(kThreadsVariable), userValue != nullptr ? userValue : "0")
            << "the user's value was not kept";
        return added;
    };
    const int onItsOwn = threadsWith(nullptr);
    const int askedForNone = threadsWith("0");
    const int askedForTwo = threadsWith(kTwoRasterizerThreads);
    EXPECT_EQ(onItsOwn, askedForNone) << "without a value of the user's, the window brought " << onItsOwn
                                      << " threads; asked for no rasterizer threads, " << askedForNone;
    EXPECT_GT(askedForTwo, askedForNone) << "the user's " << kThreadsVariable << "=" << kTwoRasterizerThreads
                                         << " was not honoured: " << askedForTwo << " threads";
    unsetenv(kThreadsVariable);
}

} // namespace
