/* SPDX-FileCopyrightText: 2027 The proctex developers
 * SPDX-License-Identifier: Zlib
 *
 * Preloaded into an SDL3 program with libdecor: before each
 * wl_display_prepare_read of the main thread (libdecor's plugin dispatch
 * makes them; SDL's own calls do not pass here), the requests made so far
 * go out and the thread is held back 20 ms, as a full output buffer and a
 * busy machine do. Nothing else changes. The cursor thread then takes the
 * window's first configure off the socket, and the window never comes.
 * Build: cc -shared -fPIC libdecor-slow-prepare.c -o libdecor-slow-prepare.so -ldl
 * Run:   LD_PRELOAD=$PWD/libdecor-slow-prepare.so WAYLAND_DISPLAY=... proctex */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>

struct wl_display;
typedef int display_call(struct wl_display *);

int wl_display_prepare_read(struct wl_display *display)
{
    static display_call *prepare_read;
    static display_call *flush;
    if (prepare_read == NULL) {
        /* SDL opens libwayland-client itself, out of the global scope. */
        void *client = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_NOLOAD);
        prepare_read = (display_call *)dlsym(client, "wl_display_prepare_read");
        flush = (display_call *)dlsym(client, "wl_display_flush");
    }
    if (syscall(SYS_gettid) == getpid()) {
        flush(display);
        usleep(20000);
    }
    return prepare_read(display);
}
