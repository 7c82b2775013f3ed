// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

// The limit proctex is measured against: proctex's picture drawn the
// cheapest way this machine allows. Xlib and GLX directly, no toolkit, no
// depth buffer, and Mesa's software rasterizer told to draw on the calling
// thread alone. The same window size, texture, quad and fixed 50 ms wait;
// ends on Escape and ignores the close button. Built a second time with
// LIMIT_DEPTH_BITS=16, it asks for the depth buffer that SDL 1.2's default
// OpenGL attributes give proctex, which clears it every frame.

#include "PeerScene.h"

#include <GL/glx.h>
#include <X11/keysym.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

// llvmpipe's rasterizer threads: none besides the one that calls OpenGL.
// Set before the first OpenGL context; other drivers ignore it.
constexpr const char* kRasterizerThreadsVariable = "LP_NUM_THREADS";
constexpr const char* kDrawOnTheCallingThread = "0";
constexpr int kOverwrite = 1;

#ifndef LIMIT_DEPTH_BITS
#define LIMIT_DEPTH_BITS 0
#endif
// 0: no depth buffer; otherwise at least that many bits, as SDL asks.
constexpr int kDepthBits = LIMIT_DEPTH_BITS;

// The window and its context, released in reverse order however main ends.
class GlxWindow {
public:
    GlxWindow() = default;
    ~GlxWindow()
    {
        if (context != nullptr) {
            glXMakeCurrent(display, None, nullptr);
            glXDestroyContext(display, context);
        }
        if (window != 0) {
            XDestroyWindow(display, window);
        }
        if (colormap != 0) {
            XFreeColormap(display, colormap);
        }
        if (display != nullptr) {
            XCloseDisplay(display);
        }
    }
    GlxWindow(const GlxWindow&) = delete;
    GlxWindow& operator=(const GlxWindow&) = delete;
    GlxWindow(GlxWindow&&) = delete;
    GlxWindow& operator=(GlxWindow&&) = delete;

    // Opens a fixed-size, double-buffered RGB window with a current context;
    // on failure, the step that failed.
    const char* open()
    {
        display = XOpenDisplay(nullptr);
        if (display == nullptr) {
            return "cannot open the display";
        }
        int visualAttributes[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_DEPTH_SIZE, kDepthBits, None};
        XVisualInfo* visual = glXChooseVisual(display, DefaultScreen(display), visualAttributes);
        if (visual == nullptr) {
            return "no double-buffered RGB visual";
        }
        const Window root = RootWindow(display, visual->screen);
        colormap = XCreateColormap(display, root, visual->visual, AllocNone);
        XSetWindowAttributes attributes{};
        attributes.colormap = colormap;
        attributes.background_pixel = 0;
        attributes.border_pixel = 0;
        attributes.event_mask = KeyPressMask;
        window = XCreateWindow(display, root, 0, 0, kPeerWindowWidth, kPeerWindowHeight, 0, visual->depth, InputOutput,
                               visual->visual, CWColormap | CWBackPixel | CWBorderPixel | CWEventMask, &attributes);
        context = glXCreateContext(display, visual, nullptr, True);
        XFree(visual);
        if (context == nullptr) {
            return "cannot create a GLX context";
        }

        // Not resizable, like every program measured; the close button is
        // offered to the window manager and then ignored.
        XSizeHints size{};
        size.flags = PMinSize | PMaxSize;
        size.min_width = size.max_width = kPeerWindowWidth;
        size.min_height = size.max_height = kPeerWindowHeight;
        XSetWMNormalHints(display, window, &size);
        Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
        XSetWMProtocols(display, window, &deleteWindow, 1);
        XMapWindow(display, window);
        if (glXMakeCurrent(display, window, context) == False) {
            return "cannot make the context current";
        }
        return nullptr;
    }

    // Handles every event queued; false once Escape was pressed.
    bool drainEvents()
    {
        bool keepRunning = true;
        XEvent event{};
        while (XPending(display) > 0) {
            XNextEvent(display, &event);
            if (event.type == KeyPress && XLookupKeysym(&event.xkey, 0) == XK_Escape) {
                keepRunning = false;
            }
        }
        return keepRunning;
    }

    void swap() { glXSwapBuffers(display, window); }

private:
    Display* display = nullptr;
    Colormap colormap = 0;
    Window window = 0;
    GLXContext context = nullptr;
};

} // namespace

int main(int /*argc*/, char* /*argv*/[])
{
    setenv(kRasterizerThreadsVariable, kDrawOnTheCallingThread, kOverwrite);
    GlxWindow glx;
    if (const char* failure = glx.open()) {
        std::fprintf(stderr, "limit: %s\n", failure);
        return EXIT_FAILURE;
    }
    static TextureImage image;
    installProctexTexture(image);

    while (glx.drainEvents()) {
        std::this_thread::sleep_for(kPeerFrameDelay);
        drawProctexQuad();
        glx.swap();
    }
    return EXIT_SUCCESS;
}
