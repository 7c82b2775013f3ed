// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#include "VideoEnvironment.h"

#include "CompositorWatch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// sdl12-compat (SDL 1.2 over SDL2) by default draws an OpenGL program into a
// framebuffer of its own, so that it can scale a fixed-size picture to any
// window, and copies that to the window on every swap. This window is never
// scaled, so the copy is pure cost: on the software renderer it more than
// doubles the CPU the program uses. Asked before SDL starts, it presents the
// window directly. The classic SDL 1.2 does not know the variable.
constexpr const char* kOpenGLScalingVariable = "SDL12COMPAT_OPENGL_SCALING";
constexpr const char* kPresentDirectly = "0";
constexpr int kKeepTheUsersValue = 0;

// Mesa's software renderer (llvmpipe, on machines without a GPU driver) by
// default wakes one rasterizer thread per core for every frame. A 600 x 300
// picture 20 times a second is far too little work to share: waking them
// costs more than drawing, so it is drawn on the calling thread ("0"), which
// takes less CPU and neither delays the first frame nor stretches the frame
// period. Other drivers do not read the variable.
constexpr const char* kRasterizerThreadsVariable = "LP_NUM_THREADS";
constexpr const char* kDrawOnTheCallingThread = "0";

// SDL 2 and 3 open their X11 window on the first screen of the display
// whatever screen DISPLAY names (":0.1", on an X server with a screen per
// monitor): through XRandR they see every screen as a monitor at the same
// place, and the first one found there wins. Without XRandR they take the
// screen that DISPLAY names, as the classic SDL 1.2 does. XRandR only
// places the window on a monitor within a screen, so it is turned off only
// where DISPLAY names a screen other than the first.
constexpr const char* kXRandRVariable = "SDL_VIDEO_X11_XRANDR";
constexpr const char* kWithoutXRandR = "0";
constexpr const char* kDisplayVariable = "DISPLAY";

// libwayland looks for the compositor's socket in XDG_RUNTIME_DIR. Without
// it (a root shell from su, an ssh session forwarding X) and without a
// socket named by its path or handed over, no Wayland connection can be
// made, yet where SDL tries Wayland first (SDL3) libwayland says so on
// stderr at every start before SDL goes on to X11. Where there is an X
// display to go to, SDL is sent there directly.
constexpr const char* kX11Driver = "x11";

// SDL logs of its own, on stderr, what its video driver meets on a
// connection the compositor has closed ("Wayland display connection
// closed by server (fatal)"), just before the compositor watch says that the
// display went away. The program says the one line itself, so SDL's video
// messages are left out; the user's own setting is kept.
constexpr const char* kSdlLoggingVariable = "SDL_LOGGING";
constexpr const char* kNoVideoMessages = "video=quiet";

// Mesa's EGL on Wayland first looks for a GPU. Without one (no /dev/dri:
// virtual machines, containers) it prints five lines at every start as it
// fails to open one, tries zink over Vulkan and falls back to its software
// renderer. Where there is no GPU to find, software from the start is the
// same llvmpipe, draws the same and prints nothing. It is read when the
// window's OpenGL context is made, so it can wait until SDL has chosen
// Wayland; over X11 Mesa says nothing and is left alone. Other drivers do
// not read it.
constexpr const char* kSoftwareRenderingVariable = "LIBGL_ALWAYS_SOFTWARE";
constexpr const char* kSoftwareRendering = "1";
constexpr const char* kGpuDevices = "/dev/dri";

// Whether an X display name ("host:display.screen") names a screen other than 0.
bool namesALaterScreen(const char* displayName)
{
    const char* displayNumber = std::strrchr(displayName, ':');
    int screen = 0;
    return displayNumber != nullptr && std::sscanf(displayNumber, ":%*d.%d", &screen) == 1 && screen > 0;
}

} // namespace

void chooseVideoEnvironment()
{
    setenv(kOpenGLScalingVariable, kPresentDirectly, kKeepTheUsersValue);
    setenv(kRasterizerThreadsVariable, kDrawOnTheCallingThread, kKeepTheUsersValue);
    setenv(kSdlLoggingVariable, kNoVideoMessages, kKeepTheUsersValue);
    const char* displayName = std::getenv(kDisplayVariable);
    if (displayName != nullptr && namesALaterScreen(displayName)) {
        setenv(kXRandRVariable, kWithoutXRandR, kKeepTheUsersValue);
    }
    if (displayName != nullptr && !compositorCanBeFound()) {
        setenv(kVideoDriverVariable, kX11Driver, kKeepTheUsersValue);
    }
    // A connection a launcher hands over in WAYLAND_SOCKET can be used
    // once. SDL3 opens it to see whether the compositor paces frames
    // (fifo-v1) and, where it does not (sway, labwc), closes it and goes on
    // to X11. Where no X display is named, the handed-over connection is
    // the only display there is, so SDL is sent to Wayland directly.
    if (displayName == nullptr && std::getenv(kHandedOverVariable) != nullptr) {
        setenv(kVideoDriverVariable, kWaylandDriver, kKeepTheUsersValue);
    }
}

void chooseWaylandRenderer()
{
    if (access(kGpuDevices, F_OK) != 0) {
        setenv(kSoftwareRenderingVariable, kSoftwareRendering, kKeepTheUsersValue);
    }
}
