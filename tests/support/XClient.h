// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#pragma once

// A client of the private X server that looks at proctex's window and
// drives it the way a person would: real key presses through XTest and the
// window manager's close request.

#include "ExpectedFrame.h"
#include "Frame.h"

#include <optional>
#include <string>

// Xlib's types, named here without its header, whose macros (None, Bool,
// Status) clash with other code.
struct _XDisplay;
using XWindow = unsigned long;

struct ProgramWindow {
    XWindow topLevel = 0; // the root's child: what a window manager would manage
    XWindow content = 0; // the window the picture is drawn in (the same one, or a child)
    int width = 0;
    int height = 0;
};

class XClient {
public:
    explicit XClient(const std::string& display);
    ~XClient();
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;
    XClient(XClient&&) = delete;
    XClient& operator=(XClient&&) = delete;

    [[nodiscard]] bool connected() const { return connection != nullptr; }
    // Closes the connection now; Xlib ends any process whose server goes away
    // under an open one.
    void disconnect();

    // The first viewable top-level window of the given size, or its deepest
    // viewable descendant of that size where the toolkit nests one.
    std::optional<ProgramWindow> findWindow(int width, int height);

    // The window's pixels, bottom row first; nothing if the window is gone.
    std::optional<Frame> capture(XWindow window);

    // One quantisation step per channel of the window's visual.
    ChannelTolerance tolerance(XWindow window);

    // Gives the program's top-level window keyboard focus. Key events do not
    // travel up past the focus window, and a toolkit that nests its drawing
    // window may listen for keys on the top-level one only (classic SDL does).
    void focus(const ProgramWindow& window);
    // Press and release a key through XTest, with a modifier key held (keysyms; 0 for none).
    void pressKey(unsigned long keysym, unsigned long modifierKeysym = 0);
    void pressKeyDown(unsigned long keysym);
    void releaseKey(unsigned long keysym);

    // Sends what a window manager sends when the user clicks the close button.
    void requestClose(const ProgramWindow& window);

    // Paints the whole window white, a colour the program never shows, so
    // that its next frame can be told from the last one.
    void scribble(XWindow window);

    // Waits until the X server has handled everything sent so far.
    void sync();

private:
    _XDisplay* connection = nullptr;
};
