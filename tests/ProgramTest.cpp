// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

// The built proctex binary, run as a user runs it: start-up failures and
// the stop signals.

#include "ProctexUnderTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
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
    for (const int stopSignal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(stopSignal));
        const XvfbServer server;
        ASSERT_TRUE(server.ready()) << server.error();
        ProctexUnderTest proctex(server, "stop-signal");
        ASSERT_TRUE(proctex.waitForExpectedFrame()) << proctex.report();

        proctex.process().sendSignal(stopSignal);
        const auto status = proctex.waitForExit(bounds::kExitAfterSignal);
        ASSERT_TRUE(status) << "still running " << proctex.bound(bounds::kExitAfterSignal).count()
                            << " ms after the signal";
        EXPECT_TRUE(status->signaled && status->signal == stopSignal) << toString(*status);
        EXPECT_FALSE(proctex.x().findWindow(kExpectedWindowWidth, kExpectedWindowHeight))
            << "the window is still there";
        EXPECT_EQ(proctex.process().standardError(), "");
    }
}

} // namespace
