// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

// The main loop, fed events pushed into SDL's queue before it starts. The test
// program is linked with SDL_GL_SwapBuffers wrapped (-Wl,--wrap), so it can
// count the frames the loop presents and act between them.

#include "ExpectedFrame.h"
#include "FrameCheck.h"
#include "InProcessWindow.h"
#include "MainApp.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

extern "C" void __real_SDL_GL_SwapBuffers();

namespace {

int framesPresented = 0;
std::function<void(int)> afterFrame; // called with the frame's number, from 1
std::chrono::steady_clock::time_point lastSwapCalled; // when the loop last called SDL_GL_SwapBuffers

// A loop that never ends would hang the suite; at this many frames the test
// ends it by force and fails.
constexpr int kFrameLimit = 40;

} // namespace

extern "C" void __wrap_SDL_GL_SwapBuffers()
{
    lastSwapCalled = std::chrono::steady_clock::now();
    __real_SDL_GL_SwapBuffers();
    ++framesPresented;
    if (afterFrame) {
        afterFrame(framesPresented);
    }
}

namespace {

SDL_Event keyEvent(Uint8 type, SDLKey key, SDLMod modifiers = KMOD_NONE)
{
    SDL_Event event{};
    event.type = type;
    event.key.type = type;
    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.sym = key;
    event.key.keysym.mod = modifiers;
    return event;
}

SDL_Event plainEvent(Uint8 type)
{
    SDL_Event event{};
    event.type = type;
    return event;
}

SDL_Event escapeDown(SDLMod modifiers = KMOD_NONE)
{
    return keyEvent(SDL_KEYDOWN, SDLK_ESCAPE, modifiers);
}

void push(const std::vector<SDL_Event>& events)
{
    for (SDL_Event event : events) {
        ASSERT_EQ(SDL_PushEvent(&event), 0) << SDL_GetError();
    }
}

// Events still waiting in SDL's queue, looked at without pumping new ones in.
int eventsQueued()
{
    SDL_Event events[64];
    return SDL_PeepEvents(events, 64, SDL_PEEKEVENT, SDL_ALLEVENTS);
}

// Puts a colour the program never draws on screen, so that a frame read
// back afterwards must have been drawn since.
void presentMarkerFrame()
{
    glClearColor(1.0F, 0.0F, 1.0F, 1.0F);
    glClear(GL_COLOR_BUFFER_BIT);
    __real_SDL_GL_SwapBuffers();
    glClearColor(0.0F, 0.0F, 0.0F, 0.0F);
}

struct Batch {
    std::string name;
    std::vector<SDL_Event> events;
};

// Opens a fresh window (once quit, the run flag never goes back), pushes the
// batch and runs the loop; after frame `escapeAfterFrame` (0: never) the test
// pushes an Escape itself, and at the frame limit it ends the loop by force.
// Returns the frames the loop presented.
int framesUntilLoopEnds(const Batch& batch, int escapeAfterFrame)
{
    MainApp app;
    if (!app.hasWindow()) {
        ADD_FAILURE() << "no window";
        return 0;
    }
    if (!waitUntilWindowViewable()) {
        ADD_FAILURE() << "the window never became viewable";
        return 0;
    }
    // What the window system queued at start-up is not part of the batch.
    SDL_Event startupEvent;
    while (SDL_PollEvent(&startupEvent) != 0) { }
    presentMarkerFrame();
    push(batch.events);

    framesPresented = 0;
    afterFrame = [escapeAfterFrame, &app](int frame) {
        if (frame == escapeAfterFrame) {
            SDL_Event escape = escapeDown();
            SDL_PushEvent(&escape);
        }
        if (frame >= kFrameLimit) {
            app.quit();
        }
    };
    app.loop();
    afterFrame = nullptr;

    EXPECT_FALSE(app.isRunning());
    EXPECT_LT(framesPresented, kFrameLimit) << "the loop ignored Escape";
    EXPECT_EQ(eventsQueued(), 0) << "events were left in the queue";
    const FrameVerdict verdict = waitForExpectedFrameInWindow("loop-last-frame");
    EXPECT_TRUE(verdict.matches) << "the last frame is not on screen:\n" << verdict.report;
    return framesPresented;
}

TEST(Loop, EscapeEndsItAfterOneMoreFrameWithTheQueueDrained)
{
    SKIP_WHERE_FRAMES_CANNOT_BE_READ_BACK();
    const Batch batches[] = {
        {"Escape", {escapeDown()}},
        {"Shift+Escape", {escapeDown(KMOD_LSHIFT)}},
        {"Ctrl+Escape", {escapeDown(KMOD_LCTRL)}},
        {"Alt+Escape", {escapeDown(KMOD_LALT)}},
        {"Escape with more behind it",
         {escapeDown(), keyEvent(SDL_KEYDOWN, SDLK_a), escapeDown(), keyEvent(SDL_KEYUP, SDLK_ESCAPE),
          plainEvent(SDL_QUIT), plainEvent(SDL_USEREVENT)}},
    };
    for (const Batch& batch : batches) {
        SCOPED_TRACE(batch.name);
        EXPECT_EQ(framesUntilLoopEnds(batch, 0), 1);
    }
}

TEST(Loop, OtherEventsLeaveItRunning)
{
    SKIP_WHERE_FRAMES_CANNOT_BE_READ_BACK();
    const Batch batches[] = {
        {"Escape released", {keyEvent(SDL_KEYUP, SDLK_ESCAPE)}},
        {"other keys",
         {keyEvent(SDL_KEYDOWN, SDLK_a), keyEvent(SDL_KEYDOWN, SDLK_q), keyEvent(SDL_KEYDOWN, SDLK_RETURN),
          keyEvent(SDL_KEYDOWN, SDLK_SPACE)}},
        {"other keys with modifiers",
         {keyEvent(SDL_KEYDOWN, SDLK_q, KMOD_LCTRL), keyEvent(SDL_KEYDOWN, SDLK_F4, KMOD_LALT),
          keyEvent(SDL_KEYDOWN, SDLK_c, KMOD_LCTRL), keyEvent(SDL_KEYDOWN, SDLK_LSHIFT, KMOD_LSHIFT)}},
        {"window close request", {plainEvent(SDL_QUIT)}},
        {"mouse, focus and exposure",
         {plainEvent(SDL_MOUSEBUTTONDOWN), plainEvent(SDL_MOUSEMOTION), plainEvent(SDL_ACTIVEEVENT),
          plainEvent(SDL_VIDEOEXPOSE)}},
    };
    // The Escape pushed after frame 3 is handled in the next iteration, which
    // draws frame 4; a loop that had quit on the batch would stop at frame 1.
    constexpr int kEscapeAfterFrame = 3;
    for (const Batch& batch : batches) {
        SCOPED_TRACE(batch.name);
        EXPECT_EQ(framesUntilLoopEnds(batch, kEscapeAfterFrame), kEscapeAfterFrame + 1);
    }
}

// Pacing: every iteration waits the fixed 50 ms before it draws, so no two
// frames the loop presents can come closer together than that, however fast
// or slow the machine. Nor may the loop wait much longer: from one frame's
// presentation to the loop's next swap, the median time is at most the wait
// and the loop's own work, so a loop that waits too long, or waits twice,
// is caught here and not only in the benchmark. The swap is left out: it
// holds the frame's rasterising and presenting, whose time is the
// renderer's and the machine's (several hundred milliseconds under
// emulation on a busy machine), and whose cost the benchmark counts.
TEST(Loop, FramesComeOneFixedWaitApart)
{
    constexpr std::chrono::milliseconds kFixedWait{50};
    // The classic SDL measures what is left of an interrupted wait in whole
    // milliseconds, so it may come up to one millisecond short.
    constexpr std::chrono::milliseconds kClockGranularity{1};
    // Twenty intervals: a median a few slow frames on a loaded machine do not move.
    constexpr int kFramesTimed = 21;

    struct Frame {
        std::chrono::steady_clock::time_point swapCalled;
        std::chrono::steady_clock::time_point presented;
    };
    MainApp app;
    ASSERT_TRUE(app.hasWindow());
    std::vector<Frame> frames;
    frames.reserve(kFramesTimed);
    framesPresented = 0;
    afterFrame = [&](int frame) {
        frames.push_back({lastSwapCalled, std::chrono::steady_clock::now()});
        if (frame >= kFramesTimed) {
            app.quit();
        }
    };
    app.loop();
    afterFrame = nullptr;

    ASSERT_EQ(frames.size(), static_cast<std::size_t>(kFramesTimed));
    std::vector<std::chrono::microseconds> untilSwaps;
    for (std::size_t index = 1; index < frames.size(); ++index) {
        using std::chrono::duration_cast;
        using std::chrono::microseconds;
        const auto gap = duration_cast<microseconds>(frames[index].presented - frames[index - 1].presented);
        EXPECT_GE(gap, kFixedWait - kClockGranularity)
            << "frames " << index << " and " << index + 1 << " came " << gap.count() << " us apart";
        untilSwaps.push_back(duration_cast<microseconds>(frames[index].swapCalled - frames[index - 1].presented));
    }
    const auto middle = untilSwaps.begin() + static_cast<std::ptrdiff_t>(untilSwaps.size() / 2);
    std::nth_element(untilSwaps.begin(), middle, untilSwaps.end());
    const auto slowest = kFixedWait + bounds::scaled(bounds::kLoopBesidesWait);
    EXPECT_LE(*middle, slowest) << "the median time from a frame's presentation to the next swap is " << middle->count()
                                << " us, over the " << slowest.count()
                                << " ms of the fixed wait and the loop's own work";
}

} // namespace
