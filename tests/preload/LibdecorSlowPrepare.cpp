// SPDX-FileCopyrightText: 2027 The proctex developers
// SPDX-License-Identifier: Zlib

// Preloaded into an SDL3 program with libdecor (LD_PRELOAD): before each
// wl_display_prepare_read of the main thread (libdecor's plugin dispatch
// makes them; SDL's own calls do not pass here), the requests made so far
// go out and the thread is held back 20 ms, as a full output buffer and a
// busy machine do. Nothing else changes. SDL3's cursor thread then takes
// the window's first configure off the socket, and under SDL3 3.4.18 with
// libdecor 0.2.5's cairo plugin the window never comes: the stack's fault
// that the desktop rows recognise (tests/support/KnownStackFaults.h).
// Alone: c++ -shared -fPIC LibdecorSlowPrepare.cpp -o slow.so -ldl, then
// LD_PRELOAD=$PWD/slow.so WAYLAND_DISPLAY=... proctex

#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <thread>

struct wl_display;

namespace {

using DisplayCall = int (*)(wl_display*);

constexpr std::chrono::milliseconds kHeldBack{20};

} // namespace

extern "C" int wl_display_prepare_read(wl_display* display)
{
    static DisplayCall prepareRead = nullptr;
    static DisplayCall flush = nullptr;
    if (prepareRead == nullptr) {
        // SDL opens libwayland-client itself, out of the global scope.
        void* client = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_NOLOAD);
        prepareRead = reinterpret_cast<DisplayCall>(dlsym(client, "wl_display_prepare_read"));
        flush = reinterpret_cast<DisplayCall>(dlsym(client, "wl_display_flush"));
    }
    if (syscall(SYS_gettid) == getpid()) {
        flush(display);
        std::this_thread::sleep_for(kHeldBack);
    }
    return prepareRead(display);
}
