// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#include "XClient.h"

#include "PixelMasks.h"
#include "Poll.h"

#include <X11/extensions/XTest.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// A window that goes away between a look-up and its use makes Xlib report an
// error; the default handler would end the test process, so errors are
// counted instead and the call's result is dropped.
int xErrors = 0;

// A property of 32-bit items, as Xlib names the format; given as longs.
constexpr int kCardinalFormat = 32;

// Xlib calls this while it reads a reply or an event, so it must not send requests of its own.
// Xlib ignores the returned value, and the call that failed goes on to return its own failure.
int countXError(Display* /*display*/, XErrorEvent* /*event*/)
{
    ++xErrors;
    return 0;
}

bool isViewable(Display* display, Window window, XWindowAttributes& attributes)
{
    // The attributes are filled in for the caller as well, which saves a second round trip for the
    // size. IsViewable means that the window and all its ancestors are mapped; a mapped window
    // below an unmapped one does not count.
    return XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

// The first of the window's children for which `look` finds a window (not
// 0), in the X server's stacking order, or 0.
template <typename Look> Window firstFoundAmongChildren(Display* display, Window window, Look look)
{
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    // A zero return, as for a window that has just gone, skips the loop and leaves `found` at 0.
    // The list is a snapshot running from the bottom of the stack to the top, so `look` must cope
    // with a child that has vanished since.
    if (XQueryTree(display, window, &root, &parent, &children, &count) != 0) {
        for (unsigned int index = 0; index < count && found == 0; ++index) {
            found = look(children[index]);
        }
        XFree(children);
    }
    return found;
}

bool isViewableOfSize(Display* display, Window window, int width, int height)
{
    XWindowAttributes attributes{};
    return isViewable(display, window, attributes) && attributes.width == width && attributes.height == height;
}

// The deepest viewable window below `window` (itself included) of the given size.
Window deepestOfSize(Display* display, Window window, int width, int height)
{
    // The recursion goes on only through children of exactly this size and returns at least the
    // child itself, so the first matching child settles the result. With 640x480 windows A > B >
    // C, the call on A gives C; with a child of another size between B and C it gives B.
    const Window deeper = firstFoundAmongChildren(display, window, [&](Window child) {
        return isViewableOfSize(display, child, width, height) ? deepestOfSize(display, child, width, height) : 0;
    });
    return deeper != 0 ? deeper : window;
}

bool hasProperty(Display* display, Window window, const char* name)
{
    // True asks for the atom only if some client has already made it. Where the name is unknown to
    // the server, no window can have such a property.
    const Atom property = XInternAtom(display, name, True);
    if (property == None) {
        return false;
    }
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    // A length of 0 asks for no content, only for the type. The call succeeds for a missing
    // property too and then reports the type None, so both conditions are needed.
    const bool found = XGetWindowProperty(display, window, property, 0, 0, False, AnyPropertyType, &type, &format,
                                          &count, &remaining, &data)
            == Success
        && type != None;
    // Xlib may allocate a buffer even when no content was asked for, and the caller owns it.
    if (data != nullptr) {
        XFree(data);
    }
    return found;
}

// The window a window manager marked as managed at or below `window`
// (depth first), or 0.
Window managedClient(Display* display, Window window)
{
    // The window itself is tested before its children, so the outermost marked window wins over
    // any marked one nested inside it.
    if (hasProperty(display, window, "WM_STATE")) {
        return window;
    }
    return firstFoundAmongChildren(display, window, [&](Window child) { return managedClient(display, child); });
}

// The deepest viewable window of the given size at or below `window`, or 0.
Window viewableOfSize(Display* display, Window window, int width, int height)
{
    XWindowAttributes attributes{};
    // This cuts off the whole subtree: nothing below a window that is not viewable can be viewable
    // itself.
    if (!isViewable(display, window, attributes)) {
        return 0;
    }
    if (attributes.width == width && attributes.height == height) {
        return deepestOfSize(display, window, width, height);
    }
    return firstFoundAmongChildren(display, window,
                                   [&](Window child) { return viewableOfSize(display, child, width, height); });
}

} // namespace

XClient::XClient(const std::string& display)
    : connection(XOpenDisplay(display.c_str()))
{
    // The handler belongs to the process, not to this connection: it serves every Xlib display
    // open in the test program, and all XClient objects share the one count.
    XSetErrorHandler(countXError);
}

XClient::~XClient()
{
    disconnect();
}

void XClient::disconnect()
{
    // Clearing the pointer lets this be called more than once, and lets the destructor follow an
    // explicit call without closing twice.
    if (connection != nullptr) {
        XCloseDisplay(connection);
        connection = nullptr;
    }
}

std::string XClient::describeTopLevels()
{
    if (connection == nullptr) {
        return "cannot list the windows";
    }
    std::string listing;
    // The walker stops at the first child found; this one finds none, so
    // that every child is listed.
    firstFoundAmongChildren(connection, DefaultRootWindow(connection), [&](Window child) {
        XWindowAttributes attributes{};
        // A child that went away after the tree was read is left out of the listing.
        if (XGetWindowAttributes(connection, child, &attributes) == 0) {
            return Window{0};
        }
        listing += (listing.empty() ? "" : ", ") + std::to_string(child) + " " + std::to_string(attributes.width) + "x"
            + std::to_string(attributes.height) + (attributes.map_state == IsViewable ? "" : " unmapped");
        // The search starts at the child itself, so a managed window without a frame gets the
        // "managed" note as well, with its own size repeated.
        if (const Window managed = managedClient(connection, child)) {
            XWindowAttributes client{};
            XGetWindowAttributes(connection, managed, &client);
            listing += " (managed " + std::to_string(client.width) + "x" + std::to_string(client.height)
                + (client.map_state == IsViewable ? "" : ", not viewable") + ")";
        }
        return Window{0};
    });
    Window focus = 0;
    int revertTo = 0;
    XGetInputFocus(connection, &focus, &revertTo);
    // PointerRoot and None are special values rather than window ids, so they are told apart
    // before a number is printed.
    const std::string focusName = focus == PointerRoot ? "the window under the pointer"
        : focus == None                                ? "none"
                                                       : "window " + std::to_string(focus);
    return (listing.empty() ? "no windows" : "top-level windows: " + listing) + "; keyboard focus: " + focusName;
}

std::optional<ProgramWindow> XClient::findWindow(int width, int height)
{
    if (connection == nullptr) {
        return std::nullopt;
    }
    Window topLevel = 0;
    Window content = 0;
    const Window frame = firstFoundAmongChildren(connection, DefaultRootWindow(connection), [&](Window child) {
        // The size is looked for from the managed window down, not from its frame, so a frame that
        // happens to have the wanted size is not mistaken for the program's window. For a 640x480
        // client in a 642x502 frame, `child` is the frame and `topLevel` the client.
        const Window managed = managedClient(connection, child);
        topLevel = managed != 0 ? managed : child;
        content = viewableOfSize(connection, topLevel, width, height);
        // Returning a window ends the walk, so `topLevel` and `content` still hold what this child
        // gave. Values left by children that did not match are never used, as the function returns
        // early when `frame` is 0.
        return content != 0 ? child : 0;
    });
    if (frame == 0) {
        return std::nullopt;
    }
    // `left` and `top` keep their default of 0: the picture is taken to start at the content
    // window's corner.
    return ProgramWindow{topLevel, content, width, height, frame};
}

bool XClient::windowManagerRunning()
{
    return hasProperty(connection, DefaultRootWindow(connection), "_NET_SUPPORTING_WM_CHECK");
}

bool XClient::managesANewWindow(std::chrono::milliseconds bound, Wake wake)
{
    // Smaller than any window a test looks for.
    constexpr unsigned int kProbeSize = 16;
    const Window root = DefaultRootWindow(connection);
    // The window is created without override-redirect, so mapping it goes through a window manager
    // that has asked to redirect such requests.
    const Window probe = XCreateSimpleWindow(connection, root, 0, 0, kProbeSize, kProbeSize, 0, 0, 0);
    XMapWindow(connection, probe);
    XFlush(connection);
    const Atom wakeProperty = XInternAtom(connection, "PROCTEX_WAKE", False);
    // Xlib takes 32-bit property items as an array of long, whatever the size of long, so the
    // value must have that type.
    long stamp = 0;
    const bool managed = pollUntil(bound, [&] {
        if (hasProperty(connection, probe, "WM_STATE")) {
            return true;
        }
        if (wake == Wake::EveryPoll) {
            ++stamp;
            XChangeProperty(connection, root, wakeProperty, XA_CARDINAL, kCardinalFormat, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&stamp), 1);
            // Without the flush the change could stay in Xlib's output buffer until a later call
            // sends it.
            XFlush(connection);
        }
        return false;
    });
    // The property goes whatever the outcome; deleting one that was never set, as with
    // Wake::Never, does nothing.
    XDeleteProperty(connection, root, wakeProperty);
    XDestroyWindow(connection, probe);
    // On return the server has destroyed the probe, so a later search of the tree does not meet
    // it.
    XSync(connection, False);
    return managed;
}

bool XClient::isManagedAndDecorated(const ProgramWindow& window)
{
    // WM_STATE is asked for afresh, but `frame` is as findWindow() saw it. A window found before
    // it was put in a frame has `frame` equal to `topLevel` and must be looked up again before
    // this can be true.
    return hasProperty(connection, window.topLevel, "WM_STATE") && window.frame != window.topLevel;
}

std::optional<DecorationExtents> XClient::publishedDecorationExtents(const ProgramWindow& window)
{
    constexpr unsigned long kExtentCount = 4;
    const Atom property = XInternAtom(connection, "_NET_FRAME_EXTENTS", True);
    if (property == None) {
        return std::nullopt;
    }
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    std::optional<DecorationExtents> extents;
    // The length counts 32-bit units, so this reads at most four items. A property of another type
    // yields no items, and one with fewer than four fails the count.
    if (XGetWindowProperty(connection, window.topLevel, property, 0, kExtentCount, False, XA_CARDINAL, &type, &format,
                           &count, &remaining, &data)
            == Success
        && type == XA_CARDINAL && count == kExtentCount) {
        // Items of format 32 arrive as longs, even where a long has 64 bits. Their order is left,
        // right, top, bottom, which is also the order of the struct's fields.
        const auto* values = reinterpret_cast<const long*>(data);
        extents = DecorationExtents{values[0], values[1], values[2], values[3]};
    }
    if (data != nullptr) {
        XFree(data);
    }
    return extents;
}

std::optional<std::pair<int, int>> XClient::screenPosition(XWindow window)
{
    int x = 0;
    int y = 0;
    Window child = 0;
    const int errorsBefore = xErrors;
    const bool translated =
        XTranslateCoordinates(connection, window, DefaultRootWindow(connection), 0, 0, &x, &y, &child) != 0;
    // The round trip makes sure that any error has reached countXError() before the count is
    // compared.
    XSync(connection, False);
    if (!translated || xErrors != errorsBefore) {
        return std::nullopt;
    }
    return std::make_pair(x, y);
}

std::optional<Image> XClient::capture(XWindow window)
{
    XWindowAttributes attributes{};
    // XGetImage fails with an error on a window that is not viewable, so that case is settled
    // first.
    if (!isViewable(connection, window, attributes)) {
        return std::nullopt;
    }
    return captureArea(window, 0, 0, attributes.width, attributes.height);
}

std::optional<Image> XClient::capturePicture(const ProgramWindow& window)
{
    XWindowAttributes attributes{};
    if (!isViewable(connection, window.content, attributes)) {
        return std::nullopt;
    }
    return captureArea(window.content, window.left, window.top, window.width, window.height);
}

std::optional<Image> XClient::captureOnScreen(const ProgramWindow& window)
{
    // The screen is read through the root window, so whatever overlaps the picture is captured
    // with it. With the content window at (100, 50) and the picture at (10, 20) inside it, the
    // area starts at (110, 70).
    const auto position = screenPosition(window.content);
    if (!position) {
        return std::nullopt;
    }
    return captureArea(DefaultRootWindow(connection), position->first + window.left, position->second + window.top,
                       window.width, window.height);
}

std::optional<Image> XClient::captureArea(XWindow window, int left, int top, int width, int height)
{
    const int errorsBefore = xErrors;
    // The rectangle must lie within the window and on the screen; otherwise the server answers
    // with an error and the result is nothing.
    XImage* image = XGetImage(connection, window, left, top, static_cast<unsigned int>(width),
                              static_cast<unsigned int>(height), AllPlanes, ZPixmap);
    XSync(connection, False);
    if (image == nullptr || xErrors != errorsBefore) {
        if (image != nullptr) {
            XDestroyImage(image);
        }
        return std::nullopt;
    }
    Image frame(width, height);
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            // XGetPixel hides the image's byte order and depth, and the image's own masks say
            // which bits are which colour. In a frame 480 rows high, row 0 from X goes to row 479.
            const unsigned long pixel = XGetPixel(image, x, y);
            // X counts rows from the top, the frame from the bottom.
            frame.at(x, frame.height - 1 - y) = rgbOf(pixel, {image->red_mask, image->green_mask, image->blue_mask});
        }
    }
    XDestroyImage(image);
    return frame;
}

ChannelTolerance XClient::tolerance(XWindow window)
{
    // Starting from zeroes leaves `visual` null when the window cannot be read, and the default
    // tolerance is then returned.
    XWindowAttributes attributes{};
    XGetWindowAttributes(connection, window, &attributes);
    const Visual* visual = attributes.visual;
    if (visual == nullptr) {
        return {};
    }
    return toleranceForBits(channelBits(visual->red_mask), channelBits(visual->green_mask),
                            channelBits(visual->blue_mask));
}

void XClient::focus(const ProgramWindow& window)
{
    // The server refuses focus for a window that is not viewable; that error is only counted. The
    // sync puts the focus in place before any key is sent.
    XSetInputFocus(connection, window.topLevel, RevertToParent, CurrentTime);
    XSync(connection, False);
}

void XClient::pointAt(const ProgramWindow& window)
{
    // For a 640x480 picture at (10, 20) in its window this gives (330, 260).
    movePointerInto(window.content, window.left + window.width / 2, window.top + window.height / 2);
}

void XClient::movePointerInto(XWindow window, int x, int y)
{
    if (const auto position = screenPosition(window)) {
        // The screen number -1 means the one the pointer is on. The last argument is a delay in
        // milliseconds, not a time stamp: CurrentTime is 0, so the event comes at once. `x` and
        // `y` may be negative, which is how the title bar above the window is reached.
        XTestFakeMotionEvent(connection, -1, position->first + x, position->second + y, CurrentTime);
        XSync(connection, False);
    }
}

void XClient::click()
{
    constexpr unsigned int kLeftButton = 1;
    XTestFakeButtonEvent(connection, kLeftButton, True, CurrentTime);
    XTestFakeButtonEvent(connection, kLeftButton, False, CurrentTime);
    XSync(connection, False);
}

std::pair<int, int> XClient::closeButtonMiddle(const ProgramWindow& window, const DecorationExtents& extents)
{
    // The middle of the bar's last square, counted from the frame's right edge.
    const long halfBar = extents.top / 2;
    // With a 640-pixel-wide picture at (0, 0), a right border of 1 and a top extent of 20, half
    // the bar is 10 and the point is (631, -10): above the content window, hence the negative y.
    return {static_cast<int>(window.left + window.width + extents.right - halfBar),
            static_cast<int>(window.top - halfBar)};
}

void XClient::clickCloseButton(const ProgramWindow& window, const DecorationExtents& extents)
{
    const auto [x, y] = closeButtonMiddle(window, extents);
    movePointerInto(window.content, x, y);
    click();
}

void XClient::pressKeyDown(unsigned long keysym)
{
    // Only the key's code is sent, not the modifiers its symbol may need: a symbol on a key's
    // shifted level needs Shift held separately. The key stays down until releaseKey() is called
    // with the same symbol.
    XTestFakeKeyEvent(connection, XKeysymToKeycode(connection, keysym), True, CurrentTime);
    XFlush(connection);
}

void XClient::releaseKey(unsigned long keysym)
{
    XTestFakeKeyEvent(connection, XKeysymToKeycode(connection, keysym), False, CurrentTime);
    XFlush(connection);
}

void XClient::pressKey(unsigned long keysym, unsigned long modifierKeysym)
{
    // The server handles the events in order, so the modifier must go down before the key and come
    // up after it for both key events to carry it.
    if (modifierKeysym != 0) {
        pressKeyDown(modifierKeysym);
    }
    pressKeyDown(keysym);
    releaseKey(keysym);
    if (modifierKeysym != 0) {
        releaseKey(modifierKeysym);
    }
    sync();
}

void XClient::requestClose(const ProgramWindow& window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window.topLevel;
    event.xclient.message_type = XInternAtom(connection, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    // The first item names the protocol and the second is the time stamp, as WM_PROTOCOLS messages
    // are laid out. It is a request: the window closes only if the program acts on it.
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(connection, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    XSendEvent(connection, window.topLevel, False, NoEventMask, &event);
    sync();
}

void XClient::scribble(const ProgramWindow& window)
{
    GC context = XCreateGC(connection, window.content, 0, nullptr);
    XSetForeground(connection, context, WhitePixel(connection, DefaultScreen(connection)));
    // This draws straight into another client's window, which X allows. The program is not told,
    // so the white stays until something draws there again.
    XFillRectangle(connection, window.content, context, window.left, window.top,
                   static_cast<unsigned int>(window.width), static_cast<unsigned int>(window.height));
    XFreeGC(connection, context);
    sync();
}

void XClient::grabServer()
{
    if (connection != nullptr) {
        XGrabServer(connection);
        // Returning only after the round trip means that the grab is already in force when the
        // caller goes on.
        XSync(connection, False);
    }
}

void XClient::ungrabServer()
{
    if (connection != nullptr) {
        XUngrabServer(connection);
        // An ungrab left in the output buffer would keep all other clients waiting, so it is sent
        // and handled before returning.
        XSync(connection, False);
    }
}

void XClient::sync()
{
    // False keeps events that have arrived in the queue. Errors of earlier requests have also
    // reached countXError() once this returns.
    XSync(connection, False);
}
