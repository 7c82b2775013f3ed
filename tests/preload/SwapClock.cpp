// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

// Preloaded into a program under measurement: timestamps every buffer swap
// (SDL 1.2's SDL_GL_SwapBuffers, SDL2's SDL_GL_SwapWindow, GLFW's
// glfwSwapBuffers, GLX's and EGL's; CLOCK_MONOTONIC, so comparable across
// processes) into a fixed buffer, and writes them, one nanosecond count a
// line, to the file named by $PROCTEX_SWAP_LOG when the process exits.

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

constexpr int kCapacity = 1 << 16; // nearly an hour of frames at 20 a second

long long swapTimes[kCapacity];
int swapCount = 0;

long long nowNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    constexpr long long kNanosecondsPerSecond = 1000000000LL;
    return now.tv_sec * kNanosecondsPerSecond + now.tv_nsec;
}

__attribute__((destructor)) void writeSwapLog()
{
    const char* path = std::getenv("PROCTEX_SWAP_LOG");
    if (path == nullptr) {
        return;
    }
    if (FILE* log = std::fopen(path, "w")) {
        for (int index = 0; index < swapCount; ++index) {
            std::fprintf(log, "%lld\n", swapTimes[index]);
        }
        std::fclose(log);
    }
}

void recordSwap()
{
    if (swapCount < kCapacity) {
        swapTimes[swapCount++] = nowNanoseconds();
    }
}

// The library's own function of that name, behind this one.
template <typename Function> Function next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace

// Each calls the real swap, then notes the time it returned.
extern "C" void SDL_GL_SwapBuffers()
{
    static const auto realSwap = next<void (*)()>("SDL_GL_SwapBuffers");
    realSwap();
    recordSwap();
}

extern "C" void SDL_GL_SwapWindow(void* window)
{
    static const auto realSwap = next<void (*)(void*)>("SDL_GL_SwapWindow");
    realSwap(window);
    recordSwap();
}

// The limits call GLX and EGL themselves; the libraries reach both through
// pointers of their own, which this does not see, so no swap is counted twice.
extern "C" void glXSwapBuffers(void* display, unsigned long drawable)
{
    static const auto realSwap = next<void (*)(void*, unsigned long)>("glXSwapBuffers");
    realSwap(display, drawable);
    recordSwap();
}

extern "C" void glfwSwapBuffers(void* window)
{
    static const auto realSwap = next<void (*)(void*)>("glfwSwapBuffers");
    realSwap(window);
    recordSwap();
}

extern "C" unsigned eglSwapBuffers(void* display, void* surface)
{
    static const auto realSwap = next<unsigned (*)(void*, void*)>("eglSwapBuffers");
    const unsigned swapped = realSwap(display, surface);
    recordSwap();
    return swapped;
}
