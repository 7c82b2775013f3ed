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

    // True once the window manager runs on the display; otherwise `error()` says why not.
    [[nodiscard]] bool ready() const { return failure.empty(); }
    [[nodiscard]] const std::string& error() const { return failure; }
    [[nodiscard]] const std::string& display() const { return displayName; }
    [[nodiscard]] KeyFocus keyFocus() const
    {
        return kind == Desktop::WestonXwayland ? KeyFocus::UnderPointer : KeyFocus::Requested;
    }

    // Whether the X screen shows what the user sees. Not under Xwayland,
    // whose windows the Wayland compositor puts on screen.
    [[nodiscard]] bool screenIsReadable() const { return kind != Desktop::WestonXwayland; }

    // Where the frame reaches beyond the window: as the window manager
    // publishes it, or from its theme where it publishes nothing.
    std::optional<FrameExtents> frameExtents(XClient& client, const ProgramWindow& window) const;

private:
    bool startBus();
    bool waitForWindowManager();
    void stop(std::optional<ChildProcess>& helper);

    Desktop kind;
    std::string displayName;
    std::string failure;
    std::optional<XvfbServer> xServer;
    std::optional<ChildProcess> bus;
    std::string busAddress;
    std::optional<ChildProcess> manager;
};
