// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

// The real binary on the desktops users run it on: window managers that
// reparent and decorate its window and own the keyboard focus, a compositing
// one, Xwayland under a Wayland compositor, a Wayland compositor reached
// through SDL's own Wayland driver, and GNOME's and KDE Plasma's Wayland
// sessions both ways, GNOME's also headless, as mutter 50 runs it.
// On each the window is managed, shows the exact frame, ignores the close
// button and ends on Escape, printing nothing; and when the display server
// goes away under it, it ends with status 1 and a line that says so.

#include "DesktopStack.h"
#include "DisplayNamespace.h"
#include "Files.h"
#include "FrameCheck.h"
#include "KnownStackFaults.h"
#include "Poll.h"
#include "PrivateSession.h"
#include "ProgramUnderTest.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// libdecor decorates a window with the plugin of the highest priority it
// finds. The rows expect cairo's title bar; GTK's header bar, Debian's
// default wherever a desktop has brought it in, is taller and shows the
// hovered close button otherwise. So libdecor is given a folder that holds
// cairo's plugin alone ("" where cairo's is not installed).
std::string cairoDecorationOnly()
{
    const std::string plugin = std::string(PROCTEX_LIBDECOR_PLUGINS) + "/libdecor-cairo.so";
    if (::access(plugin.c_str(), R_OK) != 0) {
        return {};
    }
    const std::string folder = artifactPath("libdecor-cairo-only");
    mkdir(folder.c_str(), S_IRWXU | S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH);
    // The desktops' tests run side by side: whoever links first, links for all.
    const bool linked = symlink(plugin.c_str(), (folder + "/libdecor-cairo.so").c_str()) == 0 || errno == EEXIST;
    return linked ? folder : std::string();
}

// Where the desktop's programs run, decorated as the rows expect.
DisplayAccess accessOf(const DesktopStack& desktop)
{
    static const std::string decorationPlugins = cairoDecorationOnly();
    DisplayAccess access = desktop.access();
    if (!decorationPlugins.empty()) {
        access.environment.emplace_back("LIBDECOR_PLUGIN_DIR", decorationPlugins);
    }
    return access;
}

// What is on stderr when the display goes: Xlib's report of the lost X
// connection (its first words: which one depends on how the connection
// failed, a read or a write), or proctex's own line on native Wayland.
const std::string kLostXServer[] = {"XIO:  fatal IO error", "X connection to "};
const std::string kLostCompositor = "proctex: the display went away: the Wayland compositor closed the connection\n";

template <std::size_t N> bool startsWithOneOf(const std::string& text, const std::string (&starts)[N])
{
    return std::any_of(std::begin(starts), std::end(starts),
                       [&](const std::string& start) { return text.rfind(start, 0) == 0; });
}

// Xlib's report of an X error on one of the program's windows. A desktop
// whose X window manager keeps no save set (`killMayTakeTheWindowFirst`)
// has the X server destroy the window with its frame as soon as the
// manager is killed, while the server still answers, and the program's
// next request on it may fail before the lost connection is seen.
bool reportsErrorOnItsWindow(const std::string& error, const ProgramWindow& window)
{
    const std::string kOnAWindow[] = {"X Error of failed request:  BadDrawable",
                                      "X Error of failed request:  BadWindow"};
    const auto names = [&](XWindow id) {
        std::ostringstream line;
        line << "  Resource id in failed request:  0x" << std::hex << id << '\n';
        return id != 0 && error.find(line.str()) != std::string::npos;
    };
    return startsWithOneOf(error, kOnAWindow) && (names(window.content) || names(window.topLevel));
}

// The size proctex's window is, and must be shown at: a desktop that tiles
// or stretches it shows the picture in a corner of a larger black window.
constexpr ShownSize kWindowSize{600, 300};

class OnDesktop : public testing::TestWithParam<Desktop> { };

// How the window the desktop shows the picture in differs from its size,
// with a picture of it for a person to look at; "" where it does not, or
// where no picture was found (on X the window is looked for by its size,
// and the report lists the sizes of the windows there are). Measured until
// the frame around the window is drawn: libdecor, in the program's own
// process, may draw its title bar after the first exact frame, and until
// then the black runs on through it.
std::string wrongSizeOfWindow(const DesktopStack& desktop, ProgramUnderTest& program)
{
    if (program.window().content == 0) {
        return {};
    }
    std::optional<ShownSize> size;
    const bool right = pollUntil(program.bound(bounds::kFramedAtItsSize), [&] {
        size = desktop.shownWindowSize(program.x(), program.window());
        return size && size->width == kWindowSize.width && size->height == kWindowSize.height;
    });
    if (right) {
        return {};
    }
    if (!size) {
        return "the desktop's picture could not be read again";
    }
    const std::string shown = desktop.writeWhatIsShown(program.x(), program.window(),
                                                       "window-size-" + std::to_string(program.process().pid()));
    return "the desktop shows the window at " + std::to_string(size->width) + " x " + std::to_string(size->height)
        + ", not " + std::to_string(kWindowSize.width) + " x " + std::to_string(kWindowSize.height) + " after "
        + std::to_string(program.bound(bounds::kFramedAtItsSize).count()) + " ms"
        + (shown.empty() ? "" : "; what it shows: " + shown);
}

// Waits for the program's exact frame and checks the size of the window
// the desktop shows it in. Skips the case where the program is held by the
// stack's known fault instead (`knownHangOf`); the caller then returns.
void waitForExactWindow(const DesktopStack& desktop, ProgramUnderTest& program)
{
    const bool exact = program.waitForExpectedFrame();
    const KnownHang hang = exact ? KnownHang{} : knownHangOf(program.process().pid());
    if (hang.skips) {
        GTEST_SKIP() << hang.reason;
    }
    const std::string wrongSize = wrongSizeOfWindow(desktop, program);
    ASSERT_TRUE(exact && wrongSize.empty())
        << wrongSize
        << (exact ? ""
                  : (wrongSize.empty() ? "" : "; ") + program.report() + "; " + desktop.managerState() + hang.reason);
}

// Waits for the program's exact frame, in its window and, where the screen
// can be read, on the screen (under a compositor, until any opening
// animation is over), checks that the desktop frames it, and closes it as
// a person would: the frame's close button, or the desktop's close keys.
void showAndClickClose(const DesktopStack& desktop, ProgramUnderTest& program)
{
    ASSERT_NO_FATAL_FAILURE(waitForExactWindow(desktop, program));
    if (testing::Test::IsSkipped()) {
        return;
    }
    EXPECT_TRUE(desktop.decorates(program.x(), program.window())) << "the desktop did not decorate the window";
    if (desktop.screenIsReadable()) {
        ASSERT_TRUE(program.waitForExpectedFrameOnScreen()) << program.report();
    }
    const auto extents = desktop.decorationExtents(program.x(), program.window());
    ASSERT_TRUE(extents && extents->top > 0) << "no title bar to find the close button in";
    ASSERT_TRUE(desktop.closeAsItsUserWould(program.x(), program.window(), *extents))
        << "the close button never showed that it has the pointer";
    desktop.parkPointer(program.x());
}

TEST_P(OnDesktop, ManagedExactIgnoresCloseButtonEndsOnEscape)
{
    SKIP_WHERE_FRAMES_CANNOT_BE_READ_BACK();
    const DesktopStack desktop(GetParam());
    if (!desktop.whyItCannotRun().empty()) {
        GTEST_SKIP() << desktop.whyItCannotRun();
    }
    ASSERT_TRUE(desktop.ready()) << desktop.error();
    const std::string name = "desktop-" + desktopName(GetParam());
    {
        ProgramUnderTest proctex(accessOf(desktop), name);
        ASSERT_NO_FATAL_FAILURE(showAndClickClose(desktop, proctex));
        if (IsSkipped()) {
            return;
        }
        if (desktop.givesBothDisplays()) {
            const std::string proof = desktop.nativeWaylandProof();
            EXPECT_TRUE(proof.empty()) << "given both displays, proctex is no native Wayland client: " << proof;
        }
        ASSERT_TRUE(proctex.keepsDrawing()) << "after a click on the close button: " << proctex.report();
        const FrameVerdict verdict = proctex.checkCurrentFrame();
        EXPECT_TRUE(verdict.matches) << verdict.report;

        const auto status = proctex.pressEscapeAndWait();
        ASSERT_TRUE(status) << "still running " << proctex.bound(bounds::kExitAfterEscape).count()
                            << " ms after Escape; " << proctex.describeRunning() << "; " << desktop.managerState();
        EXPECT_TRUE(status->exited && status->code == 0) << toString(*status);
        EXPECT_EQ(proctex.process().standardError(), "") << "a run that worked printed something";
        EXPECT_TRUE(proctex.waitForWindowGone())
            << "the window is still there " << bounds::kWindowGone.count() << " ms after the program ended";
        // Escape may have come with a click inside the picture; the pointer
        // goes where the desktop draws no cursor into the control's picture.
        desktop.parkPointer(proctex.x());
    }

    // The same click on the control, which ends on the close request, proves
    // that it reaches the window on this desktop, so that proctex's staying
    // up above means something.
    ProgramUnderTest control(accessOf(desktop), name + "-control", {},
                             Launcher{{}, bounds::kPlain, PROCTEX_CLOSE_CONTROL, Picture::Textured});
    ASSERT_NO_FATAL_FAILURE(showAndClickClose(desktop, control));
    if (IsSkipped()) {
        return;
    }
    const auto status = control.waitForExit(bounds::kExitAfterCloseClick);
    ASSERT_TRUE(status) << "close click not delivered: the control window is still running "
                        << control.bound(bounds::kExitAfterCloseClick).count() << " ms after the same click";
    EXPECT_TRUE(status->exited && status->code == 0) << "the control ended with " << toString(*status);
}

// A compositor that crashes or is restarted, an X server that dies: the
// program ends at once, with status 1 and a line that says why, and neither
// crashes nor runs on with no window. Under a window manager that takes the
// window along as it goes, that line may be Xlib's on the vanished window.
TEST_P(OnDesktop, EndsWithALineWhenTheDisplayServerDies)
{
    SKIP_WHERE_FRAMES_CANNOT_BE_READ_BACK();
    DesktopStack desktop(GetParam());
    if (!desktop.whyItCannotRun().empty()) {
        GTEST_SKIP() << desktop.whyItCannotRun();
    }
    ASSERT_TRUE(desktop.ready()) << desktop.error();
    ProgramUnderTest proctex(accessOf(desktop), "desktop-" + desktopName(GetParam()) + "-display-dies");
    ASSERT_NO_FATAL_FAILURE(waitForExactWindow(desktop, proctex));
    if (IsSkipped()) {
        return;
    }

    proctex.x().disconnect();
    desktop.killDisplayServer();
    const auto status = proctex.waitForExit(bounds::kExitAfterLostServer);
    ASSERT_TRUE(status) << "still running " << proctex.bound(bounds::kExitAfterLostServer).count()
                        << " ms after its display server died; its threads: " << proctex.process().threadStates();
    EXPECT_TRUE(status->exited && status->code == 1) << toString(*status);
    const std::string error = proctex.process().standardError();
    if (desktop.programIsNativeWayland()) {
        EXPECT_EQ(error, kLostCompositor);
    } else {
        const bool windowTakenAlong =
            desktop.killMayTakeTheWindowFirst() && reportsErrorOnItsWindow(error, proctex.window());
        EXPECT_TRUE(startsWithOneOf(error, kLostXServer) || windowTakenAlong) << "stderr: " << error;
    }
}

// The native Wayland rows again, for the compositor going while proctex
// starts, and for the ways other than the socket's own name that proctex
// reaches it by: each of these ends with status 1 and one line, and never
// crashes, spins or runs on.
class OnNativeWayland : public testing::TestWithParam<Desktop> { };

std::vector<Desktop> nativeWaylandDesktops()
{
    std::vector<Desktop> native;
    for (const Desktop desktop : allDesktops()) {
        if (programIsNativeWaylandOn(desktop)) {
            native.push_back(desktop);
        }
    }
    return native;
}

// A value the desktop gives the program, or "".
std::string givenValue(const DisplayAccess& access, const std::string& name)
{
    for (const auto& [variable, value] : access.environment) {
        if (variable == name && value) {
            return *value;
        }
    }
    return {};
}

// The path of the compositor's socket the desktop names to the program, or "".
std::string compositorSocketOf(const DisplayAccess& access)
{
    const std::string runtimeFolder = givenValue(access, "XDG_RUNTIME_DIR");
    const std::string socket = givenValue(access, "WAYLAND_DISPLAY");
    if (runtimeFolder.empty() || socket.empty()) {
        return {};
    }
    return socket.front() == '/' ? socket : runtimeFolder + "/" + socket;
}

// proctex's own line, the last one on stderr and the only one of proctex's:
// the lost compositor's, or, where the compositor went before proctex
// reached it, that of a start-up that could not open its window. Before it
// the libraries in proctex's process may have logged what they met on the
// dead connection (libdecor's plugin failing to start for want of the
// compositor's globals); "" where stderr is not so.
std::string proctexsLastLine(const std::string& error)
{
    const std::string kProctexsLine = "proctex: ";
    std::string last;
    int proctexsLines = 0;
    std::size_t start = 0;
    for (std::size_t end = error.find('\n'); end != std::string::npos; end = error.find('\n', start)) {
        last = error.substr(start, end + 1 - start);
        proctexsLines += last.rfind(kProctexsLine, 0) == 0 ? 1 : 0;
        start = end + 1;
    }
    const bool ours = start == error.size() && proctexsLines == 1 && last.rfind(kProctexsLine, 0) == 0;
    return ours ? last : std::string();
}

// A connection to the compositor's socket at `path`, for a child to inherit
// and be handed over; -1, with errno, where it cannot be made.
int connectionTo(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const int connection = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (connection >= 0 && connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int reason = errno;
        close(connection);
        errno = reason;
        return -1;
    }
    return connection;
}

// Whether the program's main thread comes to wait in the kernel where
// `waitChannel` says, within the time its window takes to come.
bool waitsIn(ProgramUnderTest& program, const std::string& waitChannel)
{
    return program.waitsIn(waitChannel, bounds::kWindowWithExpectedFrame);
}

// How a program of a case ended once the compositor was killed, for the
// case's report: "" where it ended with status 1 and proctex's line (the
// line given, where one is).
std::string endingOf(ProgramUnderTest& program, const std::string& what,
                     const std::optional<std::string>& requiredLine = std::nullopt)
{
    const auto status = program.waitForExit(bounds::kExitAfterLostServer);
    if (!status) {
        return what + ": still running " + std::to_string(program.bound(bounds::kExitAfterLostServer).count())
            + " ms after its compositor died; its threads: " + program.process().threadStates() + "\n";
    }
    const std::string error = program.process().standardError();
    const std::string line = proctexsLastLine(error);
    if (status->exited && status->code == 1 && !line.empty() && (!requiredLine || line == *requiredLine)) {
        return {};
    }
    const std::string keys = program.describeKeysHandedOut();
    return what + ": " + toString(*status) + ", stderr: " + error + (keys.empty() ? "" : "; " + keys) + "\n";
}

// Started 100, 50, 20 and 0 ms before the compositor is killed: proctex in
// SDL_Init, waiting for the compositor to show its window, or about to
// reach it at all.
TEST_P(OnNativeWayland, EndsWithALineWhenTheCompositorGoesDuringStartUp)
{
    SKIP_WHERE_FRAMES_CANNOT_BE_READ_BACK();
    DesktopStack desktop(GetParam());
    if (!desktop.whyItCannotRun().empty()) {
        GTEST_SKIP() << desktop.whyItCannotRun();
    }
    ASSERT_TRUE(desktop.ready()) << desktop.error();
    const std::string name = "desktop-" + desktopName(GetParam()) + "-start-up-";
    DisplayAccess access = accessOf(desktop);
    // Where the test shares the machine's displays (a testbed that grants
    // no namespace), the number of the compositor's Xwayland is free for
    // another suite's server the moment the compositor has gone, and a
    // program that then falls back to X reaches that server, whose test
    // may end it with Escape: the programs started around the kill are
    // given Wayland alone there.
    if (!displaysAreOwn()) {
        access.environment.emplace_back("DISPLAY", std::nullopt);
    }
    constexpr std::chrono::milliseconds kBeforeTheKill[] = {
        std::chrono::milliseconds(100), std::chrono::milliseconds(50), std::chrono::milliseconds(20),
        std::chrono::milliseconds(0)};
    std::vector<std::unique_ptr<ProgramUnderTest>> programs;
    const auto killAt = std::chrono::steady_clock::now() + kBeforeTheKill[0];
    for (const auto before : kBeforeTheKill) {
        std::this_thread::sleep_until(killAt - before);
        programs.push_back(std::make_unique<ProgramUnderTest>(access, name + std::to_string(before.count())));
        programs.back()->x().disconnect();
    }
    desktop.killDisplayServer();
    std::string endings;
    for (std::size_t index = 0; index < programs.size(); ++index) {
        ProgramUnderTest& program = *programs[index];
        endings += endingOf(program, "started " + std::to_string(kBeforeTheKill[index].count()) + " ms before");
    }
    EXPECT_EQ(endings, "");
}

// A runtime folder spelled with a trailing slash or through a symlink,
// WAYLAND_DISPLAY as a path with "./" in it, and a connection handed over
// in WAYLAND_SOCKET, as a launcher hands one, each with its window up; and
// one proctex waiting for a compositor that stopped answering before it
// could show the window: the compositor is killed under all of them, and
// each must say that it went.
TEST_P(OnNativeWayland, EndsWithALineWhenTheCompositorGoesHoweverItWasReached)
{
    SKIP_WHERE_FRAMES_CANNOT_BE_READ_BACK();
    DesktopStack desktop(GetParam());
    if (!desktop.whyItCannotRun().empty()) {
        GTEST_SKIP() << desktop.whyItCannotRun();
    }
    ASSERT_TRUE(desktop.ready()) << desktop.error();
    const DisplayAccess access = accessOf(desktop);
    const std::string runtimeFolder = givenValue(access, "XDG_RUNTIME_DIR");
    const std::string socketPath = compositorSocketOf(access);
    ASSERT_FALSE(socketPath.empty());
    const std::string name = "desktop-" + desktopName(GetParam()) + "-reached-";
    // Beside the compositor's own runtime folder, so that the socket's path
    // through it stays as short as a socket's path must be.
    const std::string link = privateRuntimeFolder() + "/link-" + desktopName(GetParam());
    unlink(link.c_str());
    ASSERT_EQ(symlink(runtimeFolder.c_str(), link.c_str()), 0) << std::strerror(errno);

    struct Reach {
        std::string what;
        std::vector<EnvironmentChange> environment;
        bool handedOver; // a connection made for it, its number in WAYLAND_SOCKET
    };
    const Reach reaches[] = {
        {"the runtime folder with a trailing slash", {{"XDG_RUNTIME_DIR", runtimeFolder + "/"}}, false},
        {"the runtime folder through a symlink", {{"XDG_RUNTIME_DIR", link}}, false},
        {"WAYLAND_DISPLAY as a path with ./ in it",
         {{"WAYLAND_DISPLAY",
           socketPath.substr(0, socketPath.rfind('/')) + "/." + socketPath.substr(socketPath.rfind('/'))}},
         false},
        // No name to reach the compositor by: the connection is all there is.
        {"a connection handed over", {{"WAYLAND_DISPLAY", std::nullopt}}, true},
    };
    std::vector<std::unique_ptr<ProgramUnderTest>> programs;
    for (const Reach& reach : reaches) {
        DisplayAccess reached = access;
        reached.environment.insert(reached.environment.end(), reach.environment.begin(), reach.environment.end());
        const int handedOver = reach.handedOver ? connectionTo(socketPath) : -1;
        ASSERT_TRUE(!reach.handedOver || handedOver >= 0) << std::strerror(errno);
        if (reach.handedOver) {
            reached.environment.emplace_back("WAYLAND_SOCKET", std::to_string(handedOver));
        }
        programs.push_back(std::make_unique<ProgramUnderTest>(reached, name + std::to_string(programs.size())));
        programs.back()->x().disconnect();
        // The child has the handed-over connection now, and it is the child's alone.
        if (handedOver >= 0) {
            close(handedOver);
        }
        // In its loop's frame wait once its window is up; the next one is
        // started only then, so that the compositor shows one new window at
        // a time, as a user opens them.
        ProgramUnderTest& program = *programs.back();
        const bool drawing = waitsIn(program, "nanosleep");
        const KnownHang hang = drawing ? KnownHang{} : knownHangOf(program.process().pid());
        if (hang.skips) {
            GTEST_SKIP() << reach.what << ": " << hang.reason;
        }
        ASSERT_TRUE(drawing) << reach.what
                             << ": never reached its frame wait; its threads: " << program.process().threadStates()
                             << "; stderr: " << program.process().standardError() << "; " << desktop.managerState()
                             << hang.reason;
    }

    std::string endings;
    {
        const StoppedProcess compositor(desktop.displayServerPid());
        programs.push_back(std::make_unique<ProgramUnderTest>(access, name + "waiting"));
        programs.back()->x().disconnect();
        // Waiting on the compositor, which does not answer.
        ProgramUnderTest& waiter = *programs.back();
        ASSERT_TRUE(waitsIn(waiter, "poll"))
            << "proctex never waited on the stopped compositor; its threads: " << waiter.process().threadStates()
            << "; stderr: " << waiter.process().standardError();
        desktop.killDisplayServer();
    }
    for (std::size_t index = 0; index < programs.size(); ++index) {
        ProgramUnderTest& program = *programs[index];
        const std::string what = index < std::size(reaches) ? reaches[index].what : "waiting for its window";
        endings += endingOf(program, what, kLostCompositor);
    }
    EXPECT_EQ(endings, "");
}

// A launcher that hands proctex its connection in WAYLAND_SOCKET and gives
// it no other way to a display: no WAYLAND_DISPLAY, no X display, no video
// driver named. The connection can be used once, and SDL3 gives up a
// compositor that does not pace its frames (sway, labwc) for X11 after it
// has used it. The window must still open on it, show the exact frame and
// end on Escape, printing nothing.
TEST_P(OnNativeWayland, OpensItsWindowOnAHandedOverConnectionAlone)
{
    SKIP_WHERE_FRAMES_CANNOT_BE_READ_BACK();
    const DesktopStack desktop(GetParam());
    if (!desktop.whyItCannotRun().empty()) {
        GTEST_SKIP() << desktop.whyItCannotRun();
    }
    ASSERT_TRUE(desktop.ready()) << desktop.error();
    DisplayAccess access = accessOf(desktop);
    const std::string socketPath = compositorSocketOf(access);
    ASSERT_FALSE(socketPath.empty());
    const int handedOver = connectionTo(socketPath);
    ASSERT_GE(handedOver, 0) << socketPath << ": " << std::strerror(errno);
    access.environment.insert(access.environment.end(),
                              {{"WAYLAND_DISPLAY", std::nullopt},
                               {"DISPLAY", std::nullopt},
                               {"XAUTHORITY", std::nullopt},
                               {"SDL_VIDEODRIVER", std::nullopt},
                               {"WAYLAND_SOCKET", std::to_string(handedOver)}});
    ProgramUnderTest proctex(access, "desktop-" + desktopName(GetParam()) + "-handed-over");
    // The child has the connection now, and it is the child's alone.
    close(handedOver);
    ASSERT_NO_FATAL_FAILURE(waitForExactWindow(desktop, proctex));
    if (IsSkipped()) {
        return;
    }
    const auto status = proctex.pressEscapeAndWait();
    ASSERT_TRUE(status) << "still running " << proctex.bound(bounds::kExitAfterEscape).count() << " ms after Escape; "
                        << proctex.describeRunning() << "; " << desktop.managerState();
    EXPECT_TRUE(status->exited && status->code == 0) << toString(*status);
    EXPECT_EQ(proctex.process().standardError(), "") << "a run that worked printed something";
}

#ifdef PROCTEX_LIBDECOR_SLOW_PREPARE
// The stack's known fault, made to come at every start where the stack has
// it: with the main thread held back before each read libdecor's plugin
// prepares, the program either shows its window or is held in libdecor's
// dispatch, and is taken for held only then; one waiting on a compositor
// that does not answer waits in libwayland's poll and is not.
TEST_P(OnNativeWayland, TellsTheKnownLibdecorHangFromAWaitOnTheCompositor)
{
    SKIP_WHERE_FRAMES_CANNOT_BE_READ_BACK();
    const DesktopStack desktop(GetParam());
    if (!desktop.whyItCannotRun().empty()) {
        GTEST_SKIP() << desktop.whyItCannotRun();
    }
    ASSERT_TRUE(desktop.ready()) << desktop.error();
    const std::string name = "desktop-" + desktopName(GetParam()) + "-libdecor-";
    DisplayAccess slowed = accessOf(desktop);
    const std::vector<EnvironmentChange> preload = preloading(PROCTEX_LIBDECOR_SLOW_PREPARE);
    slowed.environment.insert(slowed.environment.end(), preload.begin(), preload.end());
    ProgramUnderTest slowedProgram(slowed, name + "slowed");
    ChildProcess& process = slowedProgram.process();
    bool held = false;
    const bool settled = pollUntil(slowedProgram.bound(bounds::kWindowWithExpectedFrame), [&] {
        held = heldInLibdecorDispatch(process.pid());
        return process.poll().has_value() || held || slowedProgram.findPicture().has_value();
    });
    ASSERT_TRUE(settled && !process.poll())
        << "with libdecor's reads held back, the program neither showed its window nor was held in libdecor's "
           "dispatch; its threads: "
        << process.threadStates() << "; stderr: " << process.standardError();
    RecordProperty("held_in_libdecor_dispatch", held ? "yes" : "no");

    const StoppedProcess compositor(desktop.displayServerPid());
    ProgramUnderTest waiter(accessOf(desktop), name + "waiting");
    ASSERT_TRUE(waitsIn(waiter, "poll")) << "proctex never waited on the stopped compositor; its threads: "
                                         << waiter.process().threadStates();
    EXPECT_FALSE(heldInLibdecorDispatch(waiter.process().pid()))
        << "a program waiting on the stopped compositor taken for one held in libdecor's dispatch";
}
#endif

// A display socket the starting compositor cannot replace: one another
// user's X server left in the sticky socket folder, as a contributor's
// suite met after root's. A folder by that name stands in for it, as no
// user can replace that either. It goes on the lowest number that has
// neither a lock nor a socket, where a compositor looks first.
class UnreplaceableDisplaySocket {
public:
    UnreplaceableDisplaySocket()
    {
        constexpr int kNumbersTried = 64;
        for (int number = 0; number < kNumbersTried && display < 0; ++number) {
            const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
            path = "/tmp/.X11-unix/X" + std::to_string(number);
            if (::access(lock.c_str(), F_OK) != 0 && mkdir(path.c_str(), S_IRWXU) == 0) {
                display = number;
            }
        }
    }
    ~UnreplaceableDisplaySocket()
    {
        if (display >= 0) {
            rmdir(path.c_str());
        }
    }
    UnreplaceableDisplaySocket(const UnreplaceableDisplaySocket&) = delete;
    UnreplaceableDisplaySocket& operator=(const UnreplaceableDisplaySocket&) = delete;
    UnreplaceableDisplaySocket(UnreplaceableDisplaySocket&&) = delete;
    UnreplaceableDisplaySocket& operator=(UnreplaceableDisplaySocket&&) = delete;

    int display = -1;
    std::string path;
};

class BesideAStaleSocket : public testing::TestWithParam<Desktop> { };

// The desktop still comes up, on another display, where the first free
// number's socket is not its to replace.
TEST_P(BesideAStaleSocket, ItsXwaylandTakesAnotherDisplay)
{
    SKIP_WHERE_FRAMES_CANNOT_BE_READ_BACK();
    const UnreplaceableDisplaySocket stale;
    ASSERT_GE(stale.display, 0) << "no display number to leave a socket on";
    const DesktopStack desktop(GetParam());
    if (!desktop.whyItCannotRun().empty()) {
        GTEST_SKIP() << desktop.whyItCannotRun();
    }
    ASSERT_TRUE(desktop.ready()) << "with " << stale.path << " there: " << desktop.error();
    EXPECT_NE(desktop.access().display, ":" + std::to_string(stale.display));
}

class OnItsOwnXServer : public testing::TestWithParam<Desktop> { };

// A window manager on an X server of its own is ready once the desktop
// says so: a window mapped that moment is managed, with nothing else
// happening on the display. (openbox 3.6.1 says it runs before its event
// loop does, and left such a window unmapped for good.)
TEST_P(OnItsOwnXServer, ManagesAWindowMappedTheMomentItIsReady)
{
    SKIP_WHERE_FRAMES_CANNOT_BE_READ_BACK();
    const DesktopStack desktop(GetParam());
    if (!desktop.whyItCannotRun().empty()) {
        GTEST_SKIP() << desktop.whyItCannotRun();
    }
    ASSERT_TRUE(desktop.ready()) << desktop.error();
    XClient client(desktop.access().display);
    ASSERT_TRUE(client.connected());
    EXPECT_TRUE(client.managesANewWindow(bounds::kWindowManagerReady, XClient::Wake::Never))
        << desktopName(GetParam()) << " left a window mapped at once unmanaged for "
        << bounds::kWindowManagerReady.count() << " ms";
}

// A row added to the table but not to the list of tests in
// tests/CMakeLists.txt would never run; one named there but missing from
// the table would run no case.
TEST(DesktopMatrix, EveryRowIsATestAndEveryTestARow)
{
    const std::string listed = std::string(",") + PROCTEX_DESKTOP_TESTS + ",";
    std::size_t rows = 0;
    for (const Desktop desktop : allDesktops()) {
#ifdef PROCTEX_NO_NATIVE_WAYLAND
        if (programIsNativeWaylandOn(desktop)) {
            continue;
        }
#endif
        ++rows;
        EXPECT_NE(listed.find("," + desktopName(desktop) + ","), std::string::npos)
            << desktopName(desktop) << " is in the table but not in PROCTEX_DESKTOPS (tests/CMakeLists.txt)";
    }
    EXPECT_EQ(static_cast<std::size_t>(std::count(listed.begin(), listed.end(), ',')) - 1, rows)
        << "PROCTEX_DESKTOPS names a desktop the table has not: " << PROCTEX_DESKTOP_TESTS;
}

INSTANTIATE_TEST_SUITE_P(Desktops, OnDesktop, testing::ValuesIn(allDesktops()),
                         [](const testing::TestParamInfo<Desktop>& info) { return desktopName(info.param); });
INSTANTIATE_TEST_SUITE_P(Desktops, OnNativeWayland, testing::ValuesIn(nativeWaylandDesktops()),
                         [](const testing::TestParamInfo<Desktop>& info) { return desktopName(info.param); });
INSTANTIATE_TEST_SUITE_P(Desktops, OnItsOwnXServer, testing::ValuesIn(desktopsAlsoChecking("own-x-server")),
                         [](const testing::TestParamInfo<Desktop>& info) { return desktopName(info.param); });
// Weston's Xwayland gives up at the first socket it cannot replace; mutter,
// KWin and sway try the next number themselves (checked on Debian 12).
INSTANTIATE_TEST_SUITE_P(Desktops, BesideAStaleSocket, testing::ValuesIn(desktopsAlsoChecking("stale-socket")),
                         [](const testing::TestParamInfo<Desktop>& info) { return desktopName(info.param); });

} // namespace
