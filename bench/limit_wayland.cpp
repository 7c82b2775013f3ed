// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

// The limit on native Wayland: proctex's picture drawn the cheapest way a
// Wayland client can. wayland-client, xdg-shell and EGL directly
// (wl_egl_window), 8 bits a channel and no alpha as every program measured
// draws in, no toolkit, no depth buffer, and Mesa's software
// rasterizer told to draw on the calling thread alone (and, where there is
// no GPU, to be the only driver tried). The same window
// size, texture, quad and fixed 50 ms wait, no wait for the compositor's
// frame callbacks (swap interval 0, as SDL sets it); ends on Escape and
// ignores the close request. Built again with LIMIT_DEPTH_BITS=16, it asks
// for the depth buffer SDL 1.2's defaults give proctex; and with
// LIMIT_DECORATED as well, it has libdecor decorate its window with the
// plugin libdecor picks, as SDL does where the compositor draws no frames.

#include "EglConfigChoice.h"
#include "PeerScene.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <linux/input-event-codes.h>
#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>
#include <wayland-egl.h>

#ifdef LIMIT_DECORATED
#include <libdecor.h>
#else
#include "xdg-shell-client-protocol.h"
#endif

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

// llvmpipe's rasterizer threads: none besides the one that calls OpenGL.
constexpr const char* kRasterizerThreadsVariable = "LP_NUM_THREADS";
constexpr const char* kDrawOnTheCallingThread = "0";
constexpr int kOverwrite = 1;
// Where there is no GPU device at all, Mesa's EGL is told to go to its
// software rasterizer at once, as proctex does, instead of trying the
// hardware drivers (zink among them) first.
constexpr const char* kSoftwareRenderingVariable = "LIBGL_ALWAYS_SOFTWARE";
constexpr const char* kSoftwareRendering = "1";
constexpr const char* kGpuDevices = "/dev/dri";
constexpr int kKeepTheUsersValue = 0;

#ifndef LIMIT_DEPTH_BITS
#define LIMIT_DEPTH_BITS 0
#endif
constexpr int kDepthBits = LIMIT_DEPTH_BITS;
constexpr EGLint kMostConfigs = 256; // more than Mesa offers

// The interface versions this client speaks: what it handles, no newer.
constexpr std::uint32_t kCompositorVersion = 4;
constexpr std::uint32_t kSeatVersion = 5;
constexpr std::uint32_t kWmBaseVersion = 1;
constexpr int kNoWait = 0;

// For the events this client has nothing to do with.
template <typename... Arguments> void ignoreEvent(void* /*data*/, Arguments... /*arguments*/)
{
}

class WaylandWindow {
public:
    WaylandWindow() = default;
    ~WaylandWindow()
    {
        if (eglDisplay != EGL_NO_DISPLAY) {
            eglMakeCurrent(eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            if (eglSurface != EGL_NO_SURFACE) {
                eglDestroySurface(eglDisplay, eglSurface);
            }
            if (context != EGL_NO_CONTEXT) {
                eglDestroyContext(eglDisplay, context);
            }
            eglTerminate(eglDisplay);
        }
        if (eglWindow != nullptr) {
            wl_egl_window_destroy(eglWindow);
        }
#ifdef LIMIT_DECORATED
        if (frame != nullptr) {
            libdecor_frame_unref(frame);
        }
        if (decor != nullptr) {
            libdecor_unref(decor);
        }
#else
        if (toplevel != nullptr) {
            xdg_toplevel_destroy(toplevel);
        }
        if (shellSurface != nullptr) {
            xdg_surface_destroy(shellSurface);
        }
        if (wmBase != nullptr) {
            xdg_wm_base_destroy(wmBase);
        }
#endif
        if (surface != nullptr) {
            wl_surface_destroy(surface);
        }
        if (keyboard != nullptr) {
            wl_keyboard_destroy(keyboard);
        }
        if (seat != nullptr) {
            wl_seat_destroy(seat);
        }
        if (compositor != nullptr) {
            wl_compositor_destroy(compositor);
        }
        if (registry != nullptr) {
            wl_registry_destroy(registry);
        }
        if (display != nullptr) {
            wl_display_disconnect(display);
        }
    }
    WaylandWindow(const WaylandWindow&) = delete;
    WaylandWindow& operator=(const WaylandWindow&) = delete;
    WaylandWindow(WaylandWindow&&) = delete;
    WaylandWindow& operator=(WaylandWindow&&) = delete;

    // Whether Escape, not the compositor going away, ended the events.
    [[nodiscard]] bool endedOnEscape() const;

    // Opens a fixed-size toplevel with a current context, configured by the
    // compositor; on failure, the step that failed.
    const char* open()
    {
        display = wl_display_connect(nullptr);
        if (display == nullptr) {
            return "cannot connect to the Wayland compositor";
        }
        registry = wl_display_get_registry(display);
        wl_registry_add_listener(registry, &registryListener(), this);
        if (wl_display_roundtrip(display) < 0 || compositor == nullptr) {
            return "the compositor offers no wl_compositor";
        }
        surface = wl_compositor_create_surface(compositor);
        if (const char* failure = makeToplevel()) {
            return failure;
        }
        eglWindow = wl_egl_window_create(surface, kPeerWindowWidth, kPeerWindowHeight);
        return makeContext();
    }

    // Handles every event that has come, without waiting; false once Escape
    // was pressed or the compositor is gone.
    bool drainEvents()
    {
#ifdef LIMIT_DECORATED
        if (libdecor_dispatch(decor, kNoWait) < 0) {
            return false;
        }
#else
        while (wl_display_prepare_read(display) != 0) {
            if (wl_display_dispatch_pending(display) < 0) {
                return false;
            }
        }
        wl_display_flush(display);
        pollfd connection{wl_display_get_fd(display), POLLIN, 0};
        if (poll(&connection, 1, kNoWait) > 0) {
            wl_display_read_events(display);
        } else {
            wl_display_cancel_read(display);
        }
        if (wl_display_dispatch_pending(display) < 0) {
            return false;
        }
#endif
        return !escapePressed;
    }

    // False once the window can no longer be drawn to (the compositor is gone).
    bool swap()
    {
        const EGLBoolean swapped = eglSwapBuffers(eglDisplay, eglSurface);
        return swapped == EGL_TRUE;
    }

private:
    static const wl_registry_listener& registryListener()
    {
        static const wl_registry_listener listener = [] {
            wl_registry_listener made{};
            made.global = [](void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                             std::uint32_t version) {
                auto* self = static_cast<WaylandWindow*>(data);
                if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
                    self->compositor = static_cast<wl_compositor*>(wl_registry_bind(
                        registry, name, &wl_compositor_interface, std::min(version, kCompositorVersion)));
                } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && self->seat == nullptr) {
                    self->seat = static_cast<wl_seat*>(
                        wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, kSeatVersion)));
                    wl_seat_add_listener(self->seat, &seatListener(), self);
                }
#ifndef LIMIT_DECORATED
                else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0) {
                    self->wmBase = static_cast<xdg_wm_base*>(
                        wl_registry_bind(registry, name, &xdg_wm_base_interface, kWmBaseVersion));
                    xdg_wm_base_add_listener(self->wmBase, &wmBaseListener(), self);
                }
#endif
            };
            made.global_remove = ignoreEvent<wl_registry*, std::uint32_t>;
            return made;
        }();
        return listener;
    }

    static const wl_seat_listener& seatListener()
    {
        static const wl_seat_listener listener = [] {
            wl_seat_listener made{};
            made.capabilities = [](void* data, wl_seat* seat, std::uint32_t capabilities) {
                auto* self = static_cast<WaylandWindow*>(data);
                if ((capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0 && self->keyboard == nullptr) {
                    self->keyboard = wl_seat_get_keyboard(seat);
                    wl_keyboard_add_listener(self->keyboard, &keyboardListener(), self);
                }
            };
            made.name = ignoreEvent<wl_seat*, const char*>;
            return made;
        }();
        return listener;
    }

    // Escape is the evdev key the compositor reports; no keymap is needed
    // to recognise it.
    static const wl_keyboard_listener& keyboardListener()
    {
        static const wl_keyboard_listener listener = [] {
            wl_keyboard_listener made{};
            made.keymap = [](void*, wl_keyboard*, std::uint32_t, int descriptor, std::uint32_t) { close(descriptor); };
            made.enter = ignoreEvent<wl_keyboard*, std::uint32_t, wl_surface*, wl_array*>;
            made.leave = ignoreEvent<wl_keyboard*, std::uint32_t, wl_surface*>;
            made.key = [](void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t key,
                          std::uint32_t state) {
                if (key == KEY_ESC && state == WL_KEYBOARD_KEY_STATE_PRESSED) {
                    static_cast<WaylandWindow*>(data)->escapePressed = true;
                }
            };
            made.modifiers =
                ignoreEvent<wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>;
            made.repeat_info = ignoreEvent<wl_keyboard*, std::int32_t, std::int32_t>;
            return made;
        }();
        return listener;
    }

#ifdef LIMIT_DECORATED
    static libdecor_interface& decorInterface()
    {
        static libdecor_interface interface = [] {
            libdecor_interface made{};
            made.error = [](libdecor*, libdecor_error, const char* message) {
                std::fprintf(stderr, "limit_wayland: libdecor: %s\n", message);
            };
            return made;
        }();
        return interface;
    }

    static libdecor_frame_interface& frameInterface()
    {
        static libdecor_frame_interface interface = [] {
            libdecor_frame_interface made{};
            made.configure = [](libdecor_frame* frame, libdecor_configuration* configuration, void* data) {
                libdecor_state* state = libdecor_state_new(kPeerWindowWidth, kPeerWindowHeight);
                libdecor_frame_commit(frame, state, configuration);
                libdecor_state_free(state);
                static_cast<WaylandWindow*>(data)->configured = true;
            };
            made.close = [](libdecor_frame* /*frame*/, void* /*data*/) {
                // ignored, as every program measured ignores it
            };
            made.commit = [](libdecor_frame*, void* data) {
                wl_surface_commit(static_cast<WaylandWindow*>(data)->surface);
            };
            return made;
        }();
        return interface;
    }

    const char* makeToplevel()
    {
        decor = libdecor_new(display, &decorInterface());
        if (decor == nullptr) {
            return "libdecor cannot start";
        }
        frame = libdecor_decorate(decor, surface, &frameInterface(), this);
        libdecor_frame_set_title(frame, "");
        libdecor_frame_set_min_content_size(frame, kPeerWindowWidth, kPeerWindowHeight);
        libdecor_frame_set_max_content_size(frame, kPeerWindowWidth, kPeerWindowHeight);
        libdecor_frame_unset_capabilities(frame, LIBDECOR_ACTION_RESIZE);
        libdecor_frame_map(frame);
        while (!configured) {
            if (libdecor_dispatch(decor, -1) < 0) {
                return "the compositor went away before it configured the window";
            }
        }
        return nullptr;
    }
#else
    static const xdg_wm_base_listener& wmBaseListener()
    {
        static const xdg_wm_base_listener listener = [] {
            xdg_wm_base_listener made{};
            made.ping = [](void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); };
            return made;
        }();
        return listener;
    }

    static const xdg_surface_listener& shellSurfaceListener()
    {
        static const xdg_surface_listener listener = [] {
            xdg_surface_listener made{};
            made.configure = [](void* data, xdg_surface* shellSurface, std::uint32_t serial) {
                xdg_surface_ack_configure(shellSurface, serial);
                static_cast<WaylandWindow*>(data)->configured = true;
            };
            return made;
        }();
        return listener;
    }

    static const xdg_toplevel_listener& toplevelListener()
    {
        static const xdg_toplevel_listener listener = [] {
            xdg_toplevel_listener made{};
            made.configure = ignoreEvent<xdg_toplevel*, std::int32_t, std::int32_t, wl_array*>;
            made.close = ignoreEvent<xdg_toplevel*>; // ignored, as every program measured ignores it
            return made;
        }();
        return listener;
    }

    const char* makeToplevel()
    {
        if (wmBase == nullptr) {
            return "the compositor offers no xdg_wm_base";
        }
        shellSurface = xdg_wm_base_get_xdg_surface(wmBase, surface);
        xdg_surface_add_listener(shellSurface, &shellSurfaceListener(), this);
        toplevel = xdg_surface_get_toplevel(shellSurface);
        xdg_toplevel_add_listener(toplevel, &toplevelListener(), this);
        xdg_toplevel_set_title(toplevel, "");
        xdg_toplevel_set_min_size(toplevel, kPeerWindowWidth, kPeerWindowHeight);
        xdg_toplevel_set_max_size(toplevel, kPeerWindowWidth, kPeerWindowHeight);
        wl_surface_commit(surface);
        while (!configured) {
            if (wl_display_dispatch(display) < 0) {
                return "the compositor went away before it configured the window";
            }
        }
        return nullptr;
    }
#endif

    const char* makeContext()
    {
        eglDisplay = eglGetPlatformDisplay(EGL_PLATFORM_WAYLAND_KHR, display, nullptr);
        if (eglDisplay == EGL_NO_DISPLAY || eglInitialize(eglDisplay, nullptr, nullptr) == EGL_FALSE
            || eglBindAPI(EGL_OPENGL_API) == EGL_FALSE) {
            return "cannot start EGL with OpenGL on the Wayland display";
        }
        const EGLint attributes[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                     EGL_RED_SIZE,     kChannelBits,   EGL_GREEN_SIZE,      kChannelBits,
                                     EGL_BLUE_SIZE,    kChannelBits,   EGL_DEPTH_SIZE,      kDepthBits,
                                     EGL_NONE};
        // EGL sorts deeper colour first (10 bits a channel on Mesa): the
        // 8-bit one proctex and the peers draw into is chosen by hand.
        static EGLConfig configs[kMostConfigs];
        static ConfigBits bits[kMostConfigs];
        EGLint found = 0;
        if (eglChooseConfig(eglDisplay, attributes, configs, kMostConfigs, &found) == EGL_FALSE) {
            found = 0;
        }
        const auto count = static_cast<std::size_t>(found);
        for (std::size_t index = 0; index < count; ++index) {
            const auto attribute = [&](EGLint name) {
                EGLint value = 0;
                eglGetConfigAttrib(eglDisplay, configs[index], name, &value);
                return static_cast<int>(value);
            };
            bits[index] = {attribute(EGL_RED_SIZE),   attribute(EGL_GREEN_SIZE), attribute(EGL_BLUE_SIZE),
                           attribute(EGL_ALPHA_SIZE), attribute(EGL_DEPTH_SIZE), attribute(EGL_STENCIL_SIZE)};
        }
        const int chosen = chooseConfig(bits, count, kDepthBits);
        if (chosen == kNoConfig) {
            return "no EGL configuration for an OpenGL window with 8 bits a channel";
        }
        EGLConfig config = configs[chosen];
        context = eglCreateContext(eglDisplay, config, EGL_NO_CONTEXT, nullptr);
        eglSurface =
            eglCreateWindowSurface(eglDisplay, config, reinterpret_cast<EGLNativeWindowType>(eglWindow), nullptr);
        if (context == EGL_NO_CONTEXT || eglSurface == EGL_NO_SURFACE
            || eglMakeCurrent(eglDisplay, eglSurface, eglSurface, context) == EGL_FALSE) {
            return "cannot make an OpenGL context current on the window";
        }
        eglSwapInterval(eglDisplay, 0);
        return nullptr;
    }

    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_compositor* compositor = nullptr;
    wl_seat* seat = nullptr;
    wl_keyboard* keyboard = nullptr;
    wl_surface* surface = nullptr;
#ifdef LIMIT_DECORATED
    libdecor* decor = nullptr;
    libdecor_frame* frame = nullptr;
#else
    xdg_wm_base* wmBase = nullptr;
    xdg_surface* shellSurface = nullptr;
    xdg_toplevel* toplevel = nullptr;
#endif
    wl_egl_window* eglWindow = nullptr;
    EGLDisplay eglDisplay = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    EGLSurface eglSurface = EGL_NO_SURFACE;
    bool configured = false;
    bool escapePressed = false;
};

bool WaylandWindow::endedOnEscape() const
{
    return escapePressed;
}

} // namespace

int main(int /*argc*/, char* /*argv*/[])
{
    setenv(kRasterizerThreadsVariable, kDrawOnTheCallingThread, kOverwrite);
    if (access(kGpuDevices, F_OK) != 0) {
        setenv(kSoftwareRenderingVariable, kSoftwareRendering, kKeepTheUsersValue);
    }
    WaylandWindow wayland;
    if (const char* failure = wayland.open()) {
        std::fprintf(stderr, "limit_wayland: %s\n", failure);
        return EXIT_FAILURE;
    }
    static TextureImage image;
    installProctexTexture(image);

    while (wayland.drainEvents()) {
        std::this_thread::sleep_for(kPeerFrameDelay);
        drawProctexQuad();
        if (!wayland.swap()) {
            break;
        }
    }
    // Only Escape is a success; a compositor gone away is not.
    if (!wayland.endedOnEscape()) {
        std::fprintf(stderr, "limit_wayland: the compositor went away\n");
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}
