// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

// The real proctex on a real (private) X server, driven the way a person
// drives it: what the window shows, real key presses through XTest, the
// window manager's close request, command-line arguments, the exit status.

#include "FrameCheck.h"
#include "ProgramUnderTest.h"

#include <gtest/gtest.h>
#include <X11/keysym.h>

#include <string>
#include <vector>

namespace {

void expectSilentCleanExit(ProgramUnderTest& proctex, const std::optional<ExitStatus>& status)
{
    ASSERT_TRUE(status) << "still running " << proctex.bound(bounds::kExitAfterEscape).count() << " ms after Escape; "
                        << proctex.describeRunning();
    EXPECT_TRUE(status->exited && status->code == 0) << toString(*status);
    EXPECT_EQ(proctex.process().standardOutput(), "");
    EXPECT_EQ(proctex.process().standardError(), "");
    EXPECT_TRUE(proctex.waitForWindowGone()) << "the window is still there";
}

TEST(EndToEnd, FirstFrameIsExactOnEveryScreenDepth)
{
    SKIP_WHERE_FRAMES_CANNOT_BE_READ_BACK();
    // On a 16-bit screen the window's 5-6-5 visual rounds every channel; the
    // tolerance is one step of the visual's own channel sizes.
    for (const std::string screen : {"1024x768x24", "1024x768x16"}) {
        SCOPED_TRACE(screen);
        const XvfbServer server(screen);
        ASSERT_TRUE(server.ready()) << server.error();
        ProgramUnderTest proctex(server, "first-frame-" + screen);
        ASSERT_TRUE(proctex.waitForExpectedFrame()) << proctex.report();
        EXPECT_EQ(proctex.window().width, kExpectedWindowWidth);
        EXPECT_EQ(proctex.window().height, kExpectedWindowHeight);
        expectSilentCleanExit(proctex, proctex.pressEscapeAndWait());
    }
}

// On an X server with a screen per monitor, DISPLAY names the screen; the
// window opens there, not on the first one (SDL 2 and 3 put it on screen 0
// whatever DISPLAY says, unless the program turns XRandR off). The test's own client looks at the
// screen DISPLAY names.
TEST(EndToEnd, OpensOnTheScreenThatDisplayNames)
{
    SKIP_WHERE_FRAMES_CANNOT_BE_READ_BACK();
    const XvfbServer server("1024x768x24", {"-screen", "1", "800x600x24"});
    ASSERT_TRUE(server.ready()) << server.error();
    for (const std::string screen : {".0", ".1"}) {
        SCOPED_TRACE("DISPLAY=" + server.display() + screen);
        ProgramUnderTest proctex(DisplayAccess{server.display() + screen, {}, KeyFocus::Requested, {}}, "screen");
        ASSERT_TRUE(proctex.waitForExpectedFrame()) << proctex.report();
        expectSilentCleanExit(proctex, proctex.pressEscapeAndWait());
    }
}

// A root shell (su) or an ssh session forwarding X has a display but no
// runtime folder, so no Wayland compositor can be found; where SDL tries
// Wayland first, libwayland says so on stderr at every start unless the
// program sends SDL to X11.
TEST(EndToEnd, PrintsNothingWhereNoWaylandCanBeReached)
{
    SKIP_WHERE_FRAMES_CANNOT_BE_READ_BACK();
    const std::vector<EnvironmentChange> sessions[] = {
        {{"XDG_RUNTIME_DIR", std::nullopt}},
        {{"XDG_RUNTIME_DIR", "relative/folder"}},
        {{"XDG_RUNTIME_DIR", std::nullopt}, {"WAYLAND_DISPLAY", "wayland-0"}},
    };
    const XvfbServer server;
    ASSERT_TRUE(server.ready()) << server.error();
    for (const auto& session : sessions) {
        SCOPED_TRACE("XDG_RUNTIME_DIR=" + session.front().second.value_or("(unset)") + " with "
                     + std::to_string(session.size() - 1) + " more");
        ProgramUnderTest proctex(DisplayAccess{server.display(), session, KeyFocus::Requested, {}}, "no-wayland");
        ASSERT_TRUE(proctex.waitForExpectedFrame()) << proctex.report();
        expectSilentCleanExit(proctex, proctex.pressEscapeAndWait());
    }
}

struct KeyPress {
    unsigned long key;
    unsigned long modifier; // 0 for none
};

struct HarmlessInput {
    std::string name;
    std::vector<KeyPress> keys;
    bool closeRequest;
};

TEST(EndToEnd, OtherKeysAndTheCloseRequestChangeNothing)
{
    SKIP_WHERE_FRAMES_CANNOT_BE_READ_BACK();
    const HarmlessInput inputs[] = {
        {"other keys", {{XK_a, 0}, {XK_q, 0}, {XK_Return, 0}, {XK_space, 0}, {XK_F1, 0}, {XK_BackSpace, 0}}, false},
        {"other keys with modifiers",
         {{XK_a, XK_Shift_L},
          {XK_q, XK_Control_L},
          {XK_c, XK_Control_L},
          {XK_w, XK_Control_L},
          {XK_F4, XK_Alt_L},
          {XK_Return, XK_Alt_L}},
         false},
        {"modifier keys alone", {{XK_Shift_L, 0}, {XK_Control_L, 0}, {XK_Alt_L, 0}}, false},
        {"close request", {}, true},
    };
    const XvfbServer server;
    ASSERT_TRUE(server.ready()) << server.error();
    ProgramUnderTest proctex(server, "harmless-input");
    ASSERT_TRUE(proctex.waitForExpectedFrame()) << proctex.report();

    for (const HarmlessInput& input : inputs) {
        SCOPED_TRACE(input.name);
        proctex.x().focus(proctex.window());
        for (const KeyPress& press : input.keys) {
            proctex.x().pressKey(press.key, press.modifier);
        }
        if (input.closeRequest) {
            proctex.x().requestClose(proctex.window());
        }
        ASSERT_TRUE(proctex.keepsDrawing()) << proctex.report();
        const FrameVerdict verdict = proctex.checkCurrentFrame();
        EXPECT_TRUE(verdict.matches) << verdict.report;
    }
    // The input log, which a report of a lost Escape reads, saw each key
    // as SDL handed it out (where the build keeps the log).
    const auto keys = proctex.keysHandedOut();
    if (keys) {
        for (const char* line : {"down 97 a\n", "down 13 return\n", "down 282 f1\n"}) {
            EXPECT_NE(keys->find(line), std::string::npos) << "not logged: " << line << "logged:\n" << *keys;
        }
        EXPECT_EQ(keys->find(" 27 "), std::string::npos) << *keys;
    }
    expectSilentCleanExit(proctex, proctex.pressEscapeAndWait());
    if (keys) {
        EXPECT_NE(proctex.keysHandedOut()->find("down 27 escape\n"), std::string::npos) << *proctex.keysHandedOut();
    }
}

struct Quitting {
    std::string name;
    unsigned long modifier;
    std::vector<unsigned long> keysAfter; // pressed at once after the Escape
    // Without keys after it, Escape stays held until the program has ended.
};

TEST(EndToEnd, EscapeEndsItWithStatusZero)
{
    SKIP_WHERE_FRAMES_CANNOT_BE_READ_BACK();
    const Quitting cases[] = {
        {"Escape", 0, {}},
        {"Shift+Escape", XK_Shift_L, {}},
        {"Ctrl+Escape", XK_Control_L, {}},
        {"Alt+Escape", XK_Alt_L, {}},
        {"Escape followed by more keys", 0, {XK_a, XK_Return, XK_Escape, XK_space}},
    };
    const XvfbServer server;
    ASSERT_TRUE(server.ready()) << server.error();
    for (const Quitting& quitting : cases) {
        SCOPED_TRACE(quitting.name);
        ProgramUnderTest proctex(server, "escape");
        ASSERT_TRUE(proctex.waitForExpectedFrame()) << proctex.report();
        if (quitting.keysAfter.empty()) {
            expectSilentCleanExit(proctex, proctex.pressEscapeAndWait(quitting.modifier));
            continue;
        }
        proctex.x().focus(proctex.window());
        proctex.x().pressKey(XK_Escape);
        for (const unsigned long key : quitting.keysAfter) {
            proctex.x().pressKey(key);
        }
        expectSilentCleanExit(proctex, proctex.waitForExit(bounds::kExitAfterEscape));
    }
}

TEST(EndToEnd, ArgumentsAreIgnored)
{
    SKIP_WHERE_FRAMES_CANNOT_BE_READ_BACK();
    constexpr std::size_t kLongArgumentLength = 5000;
    const std::vector<std::string> argumentLists[] = {
        {"--help"},
        {"-h"},
        {""},
        {std::string(kLongArgumentLength, 'x')},
        {"0", "1", "-1", "600", "300", "3.5", "0x10"},
        {"--fullscreen", "--", "-", "*", "$HOME", "a b"},
    };
    const XvfbServer server;
    ASSERT_TRUE(server.ready()) << server.error();
    for (const auto& arguments : argumentLists) {
        SCOPED_TRACE(arguments.front().substr(0, 20) + " (" + std::to_string(arguments.size()) + " arguments)");
        ProgramUnderTest proctex(server, "arguments", arguments);
        ASSERT_TRUE(proctex.waitForExpectedFrame()) << proctex.report();
        expectSilentCleanExit(proctex, proctex.pressEscapeAndWait());
    }
}

} // namespace
