// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#pragma once

// A private desktop for one test: an X server with a window manager or
// compositor on it, as a user runs proctex. Each is started by the test,
// in the suite's private session, and stopped by the destructor.

#include "ChildProcess.h"
#include "ProctexUnderTest.h"
#include "XClient.h"
#include "XvfbServer.h"

#include <optional>
#include <string>
#include <vector>

enum class Desktop {
    Openbox, // reparenting, decorating window manager
    Xfwm4Compositing, // Xfce's window manager with its compositor on
    Mutter, // GNOME's, as an X11 window manager
    WestonXwayland, // weston's headless compositor; X clients through Xwayland and weston's X window manager
    WestonWayland, // weston in a window of the X server; the program through SDL's own Wayland driver
    // GNOME's Wayland session: mutter as the Wayland compositor, in a window
    // of the X server, with Xwayland and its X window manager.
    GnomeXwayland, // the program through Xwayland, framed by mutter (headless where mutter is no longer nested)
    GnomeWayland, // the program through SDL's own Wayland driver, decorated by libdecor
    // KDE Plasma's Wayland session: KWin as the Wayland compositor, in a
    // window of the X server, with Xwayland; KWin frames every window itself.
    KdeXwayland, // the program through Xwayland
    KdeWayland, // the program through SDL's own Wayland driver, with server-side decorations
};

std::string desktopName(Desktop desktop);

class DesktopStack {
public:
    explicit DesktopStack(Desktop desktop);
    ~DesktopStack();
    DesktopStack(const DesktopStack&) = delete;
    DesktopStack& operator=(const DesktopStack&) = delete;
    DesktopStack(DesktopStack&&) = delete;
    DesktopStack& operator=(DesktopStack&&) = delete;

    // Why this desktop cannot run here at all (not installed, or a mode this
    // release's compositor dropped), or "" where it can.
    [[nodiscard]] const std::string& notShipped() const { return absence; }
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

    // Whether the desktop has put the picture in a frame with a title bar.
    bool frames(XClient& client, const ProgramWindow& window) const;

    // Moves the pointer off the output where the desktop draws its cursor
    // into the picture's own pixels (a nested compositor), so that none is drawn.
    void parkPointer(XClient& client) const;

    // Where the frame reaches beyond the window: as the window manager
    // publishes it, or from its theme where it publishes nothing.
    std::optional<FrameExtents> frameExtents(XClient& client, const ProgramWindow& window) const;

    // Clicks the frame's close button through XTest. False if the desktop
    // never showed that the button has the pointer (a nested compositor).
    bool clickCloseButton(XClient& client, const ProgramWindow& window, const FrameExtents& extents) const;

private:
    // The compositor's output is a window on the X server, where the test
    // looks at the picture and gives it the pointer and keys, as a user would.
    [[nodiscard]] bool nested() const;
    bool startWestonXwayland();
    std::string makeRuntimeFolder(const std::string& tag);
    void startNested();
    void startHeadlessMutter();
    bool findNestedXwayland();
    bool startBus();
    bool waitForWindowManager();
    void stop(std::optional<ChildProcess>& helper);

    Desktop kind;
    std::string displayName;
    std::string failure;
    std::string absence;
    std::optional<XvfbServer> xServer;
    std::optional<ChildProcess> bus;
    std::string busAddress;
    std::string waylandSocket;
    std::string runtimeFolder; // the nested compositor's own XDG_RUNTIME_DIR, or ""
    std::string xwaylandDisplay; // the nested compositor's Xwayland, with its cookie file
    std::string xwaylandAuthority;
    bool headless = false; // mutter without an output window: the program is looked at through Xwayland
    std::optional<ChildProcess> manager;
};
