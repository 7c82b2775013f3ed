// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#pragma once

// A client of the private X server that looks at proctex's window and
// drives it the way a person would: real key presses through XTest and the
// window manager's close request.

#include "Image.h"
#include "PixelMasks.h"

#include <chrono>
#include <optional>
#include <string>
#include <utility>

// Xlib's types, named here without its header, whose macros (None, Bool,
// Status) clash with other code.
struct _XDisplay;
using XWindow = unsigned long;

struct ProgramWindow {
    XWindow topLevel = 0; // the program's own top-level window: what a window manager manages
    XWindow content = 0; // the window the picture is drawn in (the same one, or a child)
    int width = 0;
    int height = 0;
    XWindow frame = 0; // the root's child: a window manager's frame, or the top-level window itself
    // Where the picture lies inside `content`: at its origin in a window of
    // the program's own; elsewhere in a nested compositor's output window.
    int left = 0;
    int top = 0;
};

// How far a window manager's frame reaches beyond the client area, in pixels.
struct DecorationExtents {
    long left = 0;
    long right = 0;
    long top = 0; // the title bar, with its border
    long bottom = 0;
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

    // The first top-level window that is, or holds, a viewable window of the
    // given size (its deepest such descendant, where the toolkit nests one).
    // Under a window manager the top-level window is the one it marked as
    // managed (WM_STATE), wherever it reparented it.
    std::optional<ProgramWindow> findWindow(int width, int height);
    // The root's children as a person debugging would want them listed:
    // id, size, whether viewable and whether a managed client is below;
    // then which window has the keyboard.
    std::string describeTopLevels();

    // Whether a window manager runs on the display (_NET_SUPPORTING_WM_CHECK).
    bool windowManagerRunning();
    // Whether the window manager takes a window mapped now: a small window
    // of the client's own is mapped, must be marked as managed (WM_STATE)
    // within `bound`, and is destroyed again. With Wake::EveryPoll a
    // property of the root window is changed at every poll while it waits,
    // an event every window manager hears of: openbox 3.6.1 leaves a map
    // request that came while it was starting in its queue until some
    // later event wakes it.
    enum class Wake { EveryPoll, Never };
    bool managesANewWindow(std::chrono::milliseconds bound, Wake wake);
    // Whether a window manager manages the window (WM_STATE) and has put it in a frame of its own.
    bool isManagedAndDecorated(const ProgramWindow& window);
    // The frame extents the window manager publishes (_NET_FRAME_EXTENTS), if it does.
    std::optional<DecorationExtents> publishedDecorationExtents(const ProgramWindow& window);
    // The window's top-left corner on the screen, or nothing if it is gone.
    std::optional<std::pair<int, int>> screenPosition(XWindow window);

    // The window's pixels, bottom row first; nothing if the window is gone.
    std::optional<Image> capture(XWindow window);
    // The program's picture: its whole window, or its part of a nested
    // compositor's output window.
    std::optional<Image> capturePicture(const ProgramWindow& window);
    // What the screen shows where the window's picture is: under a
    // compositor, what it has composited there.
    std::optional<Image> captureOnScreen(const ProgramWindow& window);
    // A rectangle of the window's pixels, counted from its top-left corner.
    std::optional<Image> captureArea(XWindow window, int left, int top, int width, int height);

    // One quantisation step per channel of the window's visual.
    ChannelTolerance tolerance(XWindow window);

    // Gives the program's top-level window keyboard focus. Key events do not
    // travel up past the focus window, and a toolkit that nests its drawing
    // window may listen for keys on the top-level one only (classic SDL does).
    void focus(const ProgramWindow& window);
    // Moves the pointer over the middle of the window through XTest, which is
    // how a compositor that ignores focus requests (weston's X window
    // manager) learns where keys should go.
    void pointAt(const ProgramWindow& window);
    // Moves the pointer through XTest to (x, y) counted from the window's corner.
    void movePointerInto(XWindow window, int x, int y);
    // Presses and releases the left button through XTest, where the pointer is.
    void click();
    // The middle of the close button in the title bar the extents describe,
    // counted from the corner of the window the picture is in: of the square
    // of the bar's height at its right end, as the window managers' default
    // themes draw it.
    static std::pair<int, int> closeButtonMiddle(const ProgramWindow& window, const DecorationExtents& extents);
    // Clicks that close button; the pointer moves and clicks through XTest.
    void clickCloseButton(const ProgramWindow& window, const DecorationExtents& extents);
    // Press and release a key through XTest, with a modifier key held (keysyms; 0 for none).
    void pressKey(unsigned long keysym, unsigned long modifierKeysym = 0);
    void pressKeyDown(unsigned long keysym);
    void releaseKey(unsigned long keysym);

    // Sends what a window manager sends when the user clicks the close button.
    void requestClose(const ProgramWindow& window);

    // Paints the picture white, a colour the program never shows, so that
    // its next frame can be told from the last one.
    void scribble(const ProgramWindow& window);

    // Waits until the X server has handled everything sent so far.
    void sync();

    // Takes the whole server for this client, as a screenshot tool or a
    // window manager may: no other client's request is handled until the
    // grab ends.
    void grabServer();
    void ungrabServer();

private:
    _XDisplay* connection = nullptr;
};
