#pragma once

#include "ExpectedFrame.h"
#include "Frame.h"

// The frame on screen (the front buffer, what the last swap presented) of
// the current OpenGL context, 600 x 300.
Frame readPresentedFrame();

// One quantisation step per channel of the current context's framebuffer.
ChannelTolerance framebufferTolerance();
