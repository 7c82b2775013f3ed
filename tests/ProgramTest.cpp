// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

// The built proctex binary, run as a user runs it: start-up failures and
// the stop signals.

#include "FrameCheck.h"
#include "Poll.h"
#include "PrivateSession.h"
#include "ProcStats.h"
#include "ProgramUnderTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <optional>
#include <sys/stat.h>

namespace {

// A display number with no server behind it.
std::string unusedDisplay()
{
    for (int number = 4093;; --number) {
        struct stat info = {};
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
        if (stat(socket.c_str(), &info) != 0) {
            return ":" + std::to_string(number);
        }
    }
}

struct StartupFailure {
    std::string name;
    std::string screen; // Xvfb screen to start, or empty for none
    std::vector<std::string> serverOptions; // extra Xvfb options
    std::vector<EnvironmentChange> environment;
    std::vector<std::string> messages; // the starts of the line accepted on stderr
};

// The line for a display that offers no window. SDL2 falls back to a
// windowless driver, which the program refuses; SDL3 (under sdl2-compat) has
// no such fallback, and its video subsystem does not start at all. Both end
// the same way: one line, status 1, no window.
const std::vector<std::string> kNoWindowAvailable = {"proctex: no display available: ",
                                                     "proctex: cannot start SDL video: "};

bool startsWithOneOf(const std::string& text, const std::vector<std::string>& starts)
{
    return std::any_of(starts.begin(), starts.end(), [&](const std::string& start) {
        return text.size() > start.size() + 1 && text.rfind(start, 0) == 0;
    });
}

TEST(Program, StartupWithoutAUsableWindowFailsWithOneLine)
{
    const StartupFailure failures[] = {
        {"no display", "", {}, {}, kNoWindowAvailable},
        {"unreachable display", "", {}, {{"DISPLAY", unusedDisplay()}}, kNoWindowAvailable},
        {"X11 driver and no display", "", {}, {{"SDL_VIDEODRIVER", "x11"}}, {"proctex: cannot start SDL video: "}},
        {"windowless driver asked for", "1024x768x24", {}, {{"SDL_VIDEODRIVER", "dummy"}}, kNoWindowAvailable},
        {"display without OpenGL",
         "1024x768x24",
         {"-extension", "GLX"},
         {},
         {"proctex: cannot open the 600x300 OpenGL window: "}},
        // GLX is there, but can make no context: Mesa is asked for indirect
        // rendering, which the X server refuses (as Xvfb does unless started
        // with +iglx). Xlib's default handler would print the failed
        // request and exit from inside SDL, before the program could say
        // anything.
        {"GLX that can make no context",
         "1024x768x24",
         {},
         {{"LIBGL_ALWAYS_INDIRECT", "1"}},
         {"proctex: cannot open the 600x300 OpenGL window: "}},
    };
    for (const StartupFailure& failure : failures) {
        SCOPED_TRACE(failure.name);
        std::optional<XvfbServer> server;
        if (!failure.screen.empty()) {
            server.emplace(failure.screen, failure.serverOptions);
            ASSERT_TRUE(server->ready()) << server->error();
        }
        std::vector<EnvironmentChange> environment = privateDisplayEnvironment(server ? server->display() : "");
        environment.insert(environment.end(), failure.environment.begin(), failure.environment.end());

        ChildProcess child({proctexBinary()}, environment, "startup-failure");
        const auto timeout = bounds::scaled(bounds::kStartupFailure);
        const auto status = child.waitForExit(timeout);
        ASSERT_TRUE(status) << "proctex still runs after " << timeout.count() << " ms";
        EXPECT_TRUE(status->exited && status->code == 1) << toString(*status);
        const std::string error = child.standardError();
        // One line: "proctex: <what failed>: <reason>", the reason not empty.
        EXPECT_TRUE(startsWithOneOf(error, failure.messages)) << "stderr: " << error;
        EXPECT_EQ(error.find('\n'), error.size() - 1) << "not exactly one line: " << error;
        // Standard output is not checked here: with no display the classic
        // SDL starts its text-mode driver, which writes terminal control codes
        // there before the program can tell that it opens no window.
    }
}

TEST(Program, StopSignalsEndItBySignalAfterTheWindowCloses)
{
    SKIP_WHERE_FRAMES_CANNOT_BE_READ_BACK();
    for (const int stopSignal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(stopSignal));
        const XvfbServer server;
        ASSERT_TRUE(server.ready()) << server.error();
        ProgramUnderTest proctex(server, "stop-signal");
        ASSERT_TRUE(proctex.waitForExpectedFrame()) << proctex.report();

        proctex.process().sendSignal(stopSignal);
        const auto status = proctex.waitForExit(bounds::kExitAfterSignal);
        ASSERT_TRUE(status) << "still running " << proctex.bound(bounds::kExitAfterSignal).count()
                            << " ms after the signal";
        EXPECT_TRUE(status->signaled && status->signal == stopSignal) << toString(*status);
        EXPECT_TRUE(proctex.waitForWindowGone()) << "the window is still there";
        EXPECT_EQ(proctex.process().standardError(), "");
    }
}

// How a display stops answering the program: its server stopped, or taken
// by another client's grab. Either way the program's next X call waits until
// the display answers again.
enum class Unanswering { ServerStopped, ServerGrabbed };

struct UnansweringDisplay {
    std::string name;
    Unanswering how;
    std::vector<int> signalsSent; // one after the other
};

// The display answers again when this goes, however the test ends.
class DisplayHeld {
public:
    DisplayHeld(const XvfbServer& server, Unanswering how)
        : grabber(server.display())
    {
        if (how == Unanswering::ServerStopped) {
            stopped.emplace(server.pid());
        } else {
            grabber.grabServer();
        }
    }
    ~DisplayHeld()
    {
        if (!stopped) {
            grabber.ungrabServer();
        }
    }
    DisplayHeld(const DisplayHeld&) = delete;
    DisplayHeld& operator=(const DisplayHeld&) = delete;
    DisplayHeld(DisplayHeld&&) = delete;
    DisplayHeld& operator=(DisplayHeld&&) = delete;

private:
    XClient grabber;
    std::optional<StoppedProcess> stopped;
};

// Whatever the display does, a stop signal ends the program by that signal:
// after the grace the program gives its shutdown, or, on a second signal, at
// once. The display is held for the whole wait, so the program cannot shut
// down in the usual way: waiting for the display would wait for as long as
// it is held.
TEST(Program, StopSignalsEndItWhileTheDisplayDoesNotAnswer)
{
    SKIP_WHERE_FRAMES_CANNOT_BE_READ_BACK();
    using std::chrono::milliseconds;
    // The README's promise: it ends by the signal one second after it.
    constexpr milliseconds kPromisedGrace{1000};
    // What ending takes past the grace: the alarm's delivery and the signal
    // taking the main thread.
    constexpr milliseconds kEndingOvershoot{500};
    const UnansweringDisplay cases[] = {
        {"X server stopped, SIGTERM", Unanswering::ServerStopped, {SIGTERM}},
        {"X server stopped, SIGINT", Unanswering::ServerStopped, {SIGINT}},
        {"X server grabbed, SIGTERM", Unanswering::ServerGrabbed, {SIGTERM}},
        {"X server stopped, Ctrl+C twice", Unanswering::ServerStopped, {SIGINT, SIGINT}},
    };
    for (const UnansweringDisplay& unanswering : cases) {
        SCOPED_TRACE(unanswering.name);
        const XvfbServer server;
        ASSERT_TRUE(server.ready()) << server.error();
        ProgramUnderTest proctex(server, "unanswering-display");
        ASSERT_TRUE(proctex.waitForExpectedFrame()) << proctex.report();

        std::optional<ExitStatus> status;
        {
            const DisplayHeld held(server, unanswering.how);
            for (const int stopSignal : unanswering.signalsSent) {
                // As a person's second Ctrl+C comes after the first was taken.
                ASSERT_TRUE(pollUntil(proctex.bound(bounds::kSignalTaken), [&] {
                    return !signalPending(proctex.process().pid(), stopSignal);
                })) << "the last signal is not taken";
                proctex.process().sendSignal(stopSignal);
            }
            // A second signal does not wait for the grace: it must be over
            // well within it.
            const milliseconds bound = unanswering.signalsSent.size() > 1
                ? kPromisedGrace / 2
                : kPromisedGrace + proctex.bound(kEndingOvershoot);
            // By then the process must have died of the signal: its main
            // thread has ended with it. Its last thread then frees its memory,
            // which a loaded machine can hold up (Mesa's disk-cache
            // thread, still running past the bound, for one), under the bound of any exit.
            const std::optional<ExitStatus> ending = proctex.process().waitForEnding(bound);
            ASSERT_TRUE(ending) << "still running " << bound.count()
                                << " ms after the signal; its threads: " << proctex.process().threadStates();
            status = proctex.process().waitForExit(proctex.bound(bounds::kExitAfterSignal));
            ASSERT_TRUE(status) << "its main thread ended by the signal, yet the process is still there; its threads: "
                                << proctex.process().threadStates();
        }
        EXPECT_TRUE(status->signaled && status->signal == unanswering.signalsSent.back()) << toString(*status);
        EXPECT_EQ(proctex.process().standardError(), "");
        EXPECT_TRUE(proctex.waitForWindowGone()) << "the window is still there once the display answers again";
    }
}

} // namespace
