/* SPDX-FileCopyrightText: 2027 The proctex developers
 * SPDX-License-Identifier: Zlib
 *
 * A second thread reads the display's socket for a queue of its own, as
 * SDL3's cursor thread does, and takes the answer to a wl_display.sync off
 * the socket; then the main thread dispatches and waits. libdecor's plugin
 * dispatch handles the answer and goes on waiting for new data ("held");
 * wl_display_dispatch returns once it has dispatched.
 * Build: cc libdecor-dispatch.c -o libdecor-dispatch \
 *            $(pkg-config --cflags --libs libdecor-0 wayland-client) -lpthread
 * Run:   WAYLAND_DISPLAY=... ./libdecor-dispatch libdecor   (held, status 1)
 *        WAYLAND_DISPLAY=... ./libdecor-dispatch            (returns, status 0) */
#include <libdecor.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static struct wl_display *display;
static struct wl_event_queue *own_queue;
static volatile sig_atomic_t done;

static void on_error(struct libdecor *context, enum libdecor_error error, const char *message)
{
    (void)context;
    (void)error;
    fprintf(stderr, "libdecor: %s\n", message);
}
static struct libdecor_interface decor_interface = {.error = on_error};

static void sync_done(void *data, struct wl_callback *callback, uint32_t time)
{
    (void)data;
    (void)time;
    done = 1;
    wl_callback_destroy(callback);
}
static const struct wl_callback_listener sync_listener = {.done = sync_done};

static void *read_for_own_queue(void *unused)
{
    for (;;) {
        while (wl_display_prepare_read_queue(display, own_queue) != 0)
            wl_display_dispatch_queue_pending(display, own_queue);
        struct pollfd readable = {wl_display_get_fd(display), POLLIN, 0};
        if (poll(&readable, 1, -1) > 0)
            wl_display_read_events(display);
        else
            wl_display_cancel_read(display);
        wl_display_dispatch_queue_pending(display, own_queue);
    }
    return unused;
}

static void held(int signal_number)
{
    static const char dispatched[] = "held 3 s, the awaited event dispatched\n";
    static const char not_dispatched[] = "held 3 s, the awaited event not dispatched\n";
    (void)signal_number;
    if (done)
        write(STDERR_FILENO, dispatched, sizeof dispatched - 1);
    else
        write(STDERR_FILENO, not_dispatched, sizeof not_dispatched - 1);
    _exit(1);
}

int main(int argc, char **argv)
{
    const int through_libdecor = argc > 1 && strcmp(argv[1], "libdecor") == 0;
    display = wl_display_connect(NULL);
    if (display == NULL) {
        fprintf(stderr, "no Wayland display\n");
        return 2;
    }
    struct libdecor *decor = libdecor_new(display, &decor_interface);
    wl_display_roundtrip(display);
    own_queue = wl_display_create_queue(display);
    pthread_t reader;
    pthread_create(&reader, NULL, read_for_own_queue, NULL);

    wl_callback_add_listener(wl_display_sync(display), &sync_listener, NULL);
    wl_display_flush(display);
    usleep(200000); /* the reader takes the answer off the socket meanwhile */

    signal(SIGALRM, held);
    alarm(3);
    const int dispatched = through_libdecor ? libdecor_dispatch(decor, -1) : wl_display_dispatch(display);
    printf("returned %d, the awaited event %sdispatched\n", dispatched, done ? "" : "not ");
    return 0;
}
