/*
 * Reads pixels and channel depths from the OpenGL context, which must be current on the calling
 * thread.
 */
#include "GlReadback.h"

#include <GL/gl.h>

Frame readPresentedFrame()
{
    Frame frame(kExpectedWindowWidth, kExpectedWindowHeight);
    glReadBuffer(GL_FRONT);
    // Packs rows without padding; GL's default aligns each to 4 bytes.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, frame.width, frame.height, GL_RGB, GL_UNSIGNED_BYTE, frame.pixels.data());
    return frame;
}

ChannelTolerance framebufferTolerance()
{
    GLint red = 0;
    GLint green = 0;
    GLint blue = 0;
    glGetIntegerv(GL_RED_BITS, &red);
    glGetIntegerv(GL_GREEN_BITS, &green);
    glGetIntegerv(GL_BLUE_BITS, &blue);
    return toleranceForBits(red, green, blue);
}
