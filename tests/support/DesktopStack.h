// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#pragma once

// A private desktop for one test: an X server with a window manager or
// compositor on it, as a user runs proctex. Each is started by the test,
// in the suite's private session, and stopped by the destructor.

#include "ChildProcess.h"
#include "DisplayAccess.h"
#include "ScreenCast.h"
#include "SessionBus.h"
#include "XClient.h"
#include "XvfbServer.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The start of the name of the cookie file mutter writes for its Xwayland's
// clients into its runtime folder.
inline constexpr std::string_view kXwaylandCookiePrefix = ".mutter-Xwaylandauth.";

// A row of the table of desktops (tests/desktops.table), by its place there.
enum class Desktop : std::size_t;

// Every desktop of the table, in its order.
std::vector<Desktop> allDesktops();
// The desktops whose row checks `suite` beyond what every row checks (its
// Also-Checks: own-x-server, stale-socket).
std::vector<Desktop> desktopsAlsoChecking(const std::string& suite);
// Whether the program draws on the desktop as a Wayland client of its compositor.
bool programIsNativeWaylandOn(Desktop desktop);

std::string desktopName(Desktop desktop);

// A window's size as the desktop shows it, in pixels.
struct ShownSize {
    int width = 0;
    int height = 0;
};

class DesktopStack {
public:
    explicit DesktopStack(Desktop desktop);
    ~DesktopStack();
    DesktopStack(const DesktopStack&) = delete;
    DesktopStack& operator=(const DesktopStack&) = delete;
    DesktopStack(DesktopStack&&) = delete;
    DesktopStack& operator=(DesktopStack&&) = delete;

    // Why this desktop cannot run here at all, or "" where it can: not
    // installed, a mode this release's compositor dropped, a clock it cannot
    // show a window under, or a fault of this release's SDL that the row
    // would show instead of the program's behaviour.
    [[nodiscard]] const std::string& whyItCannotRun() const { return cannotRunBecause; }
    // True once the window manager runs on the display; otherwise `error()` says why not.
    [[nodiscard]] bool ready() const { return failure.empty(); }
    [[nodiscard]] const std::string& error() const { return failure; }
    // Where the window manager or compositor is waiting, for a report.
    [[nodiscard]] std::string managerState() const;
    // How the program reaches this desktop, and how a test sees its picture
    // and gives it keys there.
    [[nodiscard]] DisplayAccess access() const;

    // Whether the X screen shows what the user sees. Not under Xwayland,
    // whose windows the Wayland compositor puts on screen; a nested
    // compositor's output window is itself where the picture is looked at.
    [[nodiscard]] bool screenIsReadable() const;

    // Where the program is a native Wayland client although it was also
    // given an X display (Xwayland's), as in a session: "" when it has no
    // window there, else what shows that it went through X. Only for a
    // desktop that gives it both (see `givesBothDisplays()`).
    [[nodiscard]] std::string nativeWaylandProof() const;
    // Whether the program of a Wayland row is given the compositor's
    // Xwayland as DISPLAY beside WAYLAND_DISPLAY, as in a session: where
    // the compositor runs one for it.
    [[nodiscard]] bool givesBothDisplays() const;

    // The size the desktop shows the program's window at, the picture
    // found at `window`; nothing where it cannot be read. On an X display
    // the window is the one of the picture's size; in a nested output or a
    // screen cast, the picture grown by the black around it up to the
    // first pixel that is not black: the frame, a border or the desktop's
    // background, none of which any desktop here draws black.
    std::optional<ShownSize> shownWindowSize(XClient& client, const ProgramWindow& window) const;
    // Writes what the nested output or the screen cast shows now to the
    // test's artifacts as `name`.png, for a person to look at; the path, or
    // "" where there is no such picture.
    std::string writeWhatIsShown(XClient& client, const ProgramWindow& window, const std::string& name) const;

    // Whether the desktop has put the picture in a frame with a title bar.
    bool decorates(XClient& client, const ProgramWindow& window) const;

    // Moves the pointer off the output where the desktop draws its cursor
    // into the picture's own pixels (a nested compositor), so that none is drawn.
    // On a screen cast (a headless mutter), moves it to the output's corner,
    // off the window, which mutter places away from it.
    void parkPointer(XClient& client) const;
    // Rests the pointer where a user's often is while the program runs: on
    // the middle of its picture, or on the middle of the title bar above it
    // (as tall as the desktop's theme draws it).
    void restPointerOnPicture(XClient& client, const ProgramWindow& window) const;
    void restPointerOnTitleBar(XClient& client, const ProgramWindow& window) const;

    // Where the frame reaches beyond the window: as the window manager
    // publishes it, or from its theme where it publishes nothing.
    std::optional<DecorationExtents> decorationExtents(XClient& client, const ProgramWindow& window) const;

    // Kills, as a crash would, the display server the program draws
    // through: the X server a window manager runs on, or the compositor,
    // which takes its Xwayland with it. What the program then says comes
    // from Xlib where it draws through X, from proctex on native Wayland
    // (`programIsNativeWayland()`). The test's own X clients on that
    // display must be gone first.
    void killDisplayServer();
    // The process of the compositor (or X server) `killDisplayServer()`
    // kills, for a test that stops it first; 0 where there is none.
    [[nodiscard]] pid_t displayServerPid() const;
    // Whether the program draws as a Wayland client of the compositor.
    [[nodiscard]] bool programIsNativeWayland() const;
    // Whether `killDisplayServer()` may destroy the program's window before
    // its X server goes: the X window manager that framed it keeps no save
    // set, so the X server destroys its frames, and the windows in them, as
    // soon as it sees the manager's connection end.
    [[nodiscard]] bool killMayTakeTheWindowFirst() const;

    // Asks the desktop to close the window the way its user would: with
    // its close keys where its frame has no close button (sway), otherwise
    // by a click on the button through XTest. False if the desktop never
    // showed that the button has the pointer (a nested compositor).
    bool closeAsItsUserWould(XClient& client, const ProgramWindow& window, const DecorationExtents& extents) const;

private:
    // Clicks the frame's close button through XTest. False if the desktop
    // never showed that the button has the pointer (a nested compositor).
    bool clickCloseButton(XClient& client, const ProgramWindow& window, const DecorationExtents& extents) const;
    // The compositor's output is a window on the X server, where the test
    // looks at the picture and gives it the pointer and keys, as a user would.
    [[nodiscard]] bool nested() const;
    // Whether the program's display server is the X server (a window
    // manager's row) rather than the compositor.
    [[nodiscard]] bool displayServerIsTheXServer() const;
    bool startWestonXwayland();
    std::string makeRuntimeFolder(const std::string& tag);
    static std::string makeConfigFolder(const std::string& tag);
    // " (it ended: STATUS)" once the window manager or compositor has ended, else "".
    [[nodiscard]] std::string howTheManagerEnded();
    void startNested();
    void startHeadlessMutter();
    void startScreenCast();
    // "" once the compositor's Xwayland display and its cookie are found;
    // otherwise what was found instead.
    std::string findNestedXwayland();
    bool startBus();
    // Whether the window manager runs on `display`; otherwise `failure` says why not.
    bool waitForWindowManager(const std::string& display);
    void stop(std::optional<ChildProcess>& helper);

    Desktop kind;
    std::string displayName;
    std::string failure;
    std::string cannotRunBecause;
    std::optional<XvfbServer> xServer;
    std::optional<SessionBus> bus;
    std::string busAddress;
    std::string waylandSocket;
    std::string runtimeFolder; // the nested compositor's own XDG_RUNTIME_DIR, or ""
    std::string xwaylandDisplay; // the nested compositor's Xwayland, with its cookie file
    std::string xwaylandAuthority;
    bool headless = false; // mutter without an output window: the program is looked at through Xwayland
    std::optional<ChildProcess> manager;
    // A headless mutter whose native Wayland clients are seen and driven
    // through its screen cast; PipeWire and WirePlumber outlive the
    // compositor, which the cast outlives not.
    std::optional<MediaServices> media;
    std::optional<ScreenCast> cast;
    // The whole nested output or screen cast, as it is now; nothing on an X display.
    [[nodiscard]] std::optional<Image> whatIsShown(XClient& client, const ProgramWindow& window) const;
    // Reading a pixel, moving the pointer and clicking where the picture is
    // seen: the nested output window or the screen cast.
    [[nodiscard]] std::optional<Rgb> pixelOf(XClient& client, const ProgramWindow& window, int x, int y) const;
    void pointerTo(XClient& client, const ProgramWindow& window, int x, int y) const;
    void clickHere(XClient& client) const;
};
