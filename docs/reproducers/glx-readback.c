/* SPDX-FileCopyrightText: 2027 The proctex developers
 * SPDX-License-Identifier: Zlib
 *
 * Clears a GLX window to #112233 and reads it back, through OpenGL and
 * through the X server (XGetImage, decoded by the window's visual).
 * Build: cc glx-readback.c -o glx-readback -lGL -lX11 */
#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>

/* Draws one known colour and prints it as seen from both sides: glReadPixels takes the back buffer
   before the swap, XGetImage takes the window after it. This function turns a raw server pixel
   into the 8-bit channels that main prints beside OpenGL's bytes. */
static unsigned channel(unsigned long pixel, unsigned long mask)
{
    /* An empty mask has no low bit to find, so the shift loop would never end and the division
       would be by zero. */
    if (mask == 0)
        return 0;
    while ((mask & 1) == 0) {
        mask >>= 1;
        pixel >>= 1;
    }
    /* Scales any mask width to 0..255, rounding down: five bits holding 17 give 17 * 255 / 31 =
       139. */
    return (unsigned)((pixel & mask) * 255 / mask);
}

int main(void)
{
    Display *display = XOpenDisplay(NULL);
    int attributes[] = {GLX_RGBA, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, GLX_DOUBLEBUFFER, None};
    XVisualInfo *visual = display ? glXChooseVisual(display, DefaultScreen(display), attributes) : NULL;
    if (visual == NULL) {
        fprintf(stderr, "no display, or no GLX visual\n");
        return 1;
    }
    Window root = RootWindow(display, visual->screen);
    XSetWindowAttributes set = {0};
    set.colormap = XCreateColormap(display, root, visual->visual, AllocNone);
    /* Selected at creation, before the window is mapped, since the loop below blocks until
       MapNotify arrives. */
    set.event_mask = StructureNotifyMask;
    Window window = XCreateWindow(display, root, 0, 0, 64, 64, 0, visual->depth, InputOutput, visual->visual,
                                  CWColormap | CWEventMask, &set);
    XMapWindow(display, window);
    XEvent event;
    do
        XNextEvent(display, &event);
    while (event.type != MapNotify);

    GLXContext context = glXCreateContext(display, visual, NULL, True);
    glXMakeCurrent(display, window, context);
    glClearColor(0x11 / 255.0f, 0x22 / 255.0f, 0x33 / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    unsigned char gl[3];
    /* Read before the swap, which leaves the back buffer's contents undefined. */
    glReadPixels(32, 32, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, gl);
    glXSwapBuffers(display, window);
    glFinish();
    XSync(display, False);

    /* The window must be viewable here, or the server answers with BadMatch. */
    XImage *image = XGetImage(display, window, 32, 32, 1, 1, AllPlanes, ZPixmap);
    unsigned long pixel = XGetPixel(image, 0, 0);
    printf("client %s-endian, server image %s-endian; window visual 0x%lx, depth %d, masks %08lx %08lx %08lx\n",
           *(const unsigned char *)&(int){1} ? "little" : "big", image->byte_order == LSBFirst ? "little" : "big",
           visual->visualid, visual->depth, visual->red_mask, visual->green_mask, visual->blue_mask);
    printf("drawn #112233; glReadPixels #%02x%02x%02x; XGetImage pixel %08lx, by the visual's masks #%02x%02x%02x\n",
           gl[0], gl[1], gl[2], pixel, channel(pixel, visual->red_mask), channel(pixel, visual->green_mask),
           channel(pixel, visual->blue_mask));
    return 0;
}
