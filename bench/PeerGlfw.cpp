// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

// Benchmark peer: proctex's picture drawn the way one would write it with
// GLFW 3 today. The same window size, texture, quad and fixed 50 ms wait, no
// wait for vertical blank; ends on Escape and ignores the close button.

#include "PeerScene.h"

#include <GLFW/glfw3.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

bool running = true;

void onKey(GLFWwindow* /*window*/, int key, int /*scancode*/, int action, int /*mods*/)
{
    if (key == GLFW_KEY_ESCAPE && action == GLFW_PRESS) {
        running = false;
    }
}

// On Wayland, through EGL, SDL gets the 16 bits it asks for; through GLX,
// which prefers the deepest buffer that has at least those, the deepest
// there is: 32 bits on llvmpipe, 24 on most GPU drivers.
int depthBitsAsSdlGetsThem()
{
    constexpr int kDeepestGlxDepthBits = 32;
#if GLFW_VERSION_MAJOR > 3 || GLFW_VERSION_MINOR >= 4
    if (glfwGetPlatform() == GLFW_PLATFORM_WAYLAND) {
        return kPeerDepthBits;
    }
#endif
    return kDeepestGlxDepthBits; // GLFW 3.3 draws through X11 alone
}

} // namespace

int main(int /*argc*/, char* /*argv*/[])
{
    if (glfwInit() == GLFW_FALSE) {
        std::fprintf(stderr, "peer_glfw: cannot start GLFW\n");
        return EXIT_FAILURE;
    }
    glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
    // An opaque framebuffer, as SDL's defaults give: with GLFW's default
    // alpha channel the black, cleared with alpha 0, shows the desktop
    // through the window on a Wayland compositor that blends it (mutter 48).
    glfwWindowHint(GLFW_ALPHA_BITS, 0);
    // The depth and stencil buffers SDL 1.2's defaults give proctex, not
    // GLFW's (24 and 8 bits): no stencil, and the depth buffer SDL gets for
    // its 16 bits (GLFW takes the nearest to what it is asked for).
    glfwWindowHint(GLFW_DEPTH_BITS, depthBitsAsSdlGetsThem());
    glfwWindowHint(GLFW_STENCIL_BITS, 0);
    GLFWwindow* window = glfwCreateWindow(kPeerWindowWidth, kPeerWindowHeight, "", nullptr, nullptr);
    if (window == nullptr) {
        std::fprintf(stderr, "peer_glfw: cannot open the window\n");
        glfwTerminate();
        return EXIT_FAILURE;
    }
    glfwMakeContextCurrent(window);
    glfwSwapInterval(0);
    glfwSetKeyCallback(window, onKey);
    // The picture fills the framebuffer, which on a scaled output is larger
    // than the window's size in screen coordinates.
    int framebufferWidth = 0;
    int framebufferHeight = 0;
    glfwGetFramebufferSize(window, &framebufferWidth, &framebufferHeight);
    glViewport(0, 0, framebufferWidth, framebufferHeight);
    glfwSetFramebufferSizeCallback(
        window, [](GLFWwindow* /*resized*/, int width, int height) { glViewport(0, 0, width, height); });
    static TextureImage image;
    installProctexTexture(image);

    while (running) {
        glfwPollEvents();
        std::this_thread::sleep_for(kPeerFrameDelay);
        drawProctexQuad();
        glfwSwapBuffers(window);
    }
    glfwDestroyWindow(window);
    glfwTerminate();
    return EXIT_SUCCESS;
}
