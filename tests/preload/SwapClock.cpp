// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

// Preloaded into a program under measurement: timestamps every buffer swap
// (SDL 1.2's SDL_GL_SwapBuffers, SDL2's SDL_GL_SwapWindow, GLFW's
// glfwSwapBuffers, GLX's and EGL's; CLOCK_MONOTONIC, so comparable across
// processes) into a fixed buffer, and writes them, one nanosecond count a
// line, to the file named by $PROCTEX_SWAP_LOG when the process exits. At
// the first swap it also reads what the window's framebuffer holds (bits of
// red, green, blue and alpha, of depth and of stencil) from the current
// context, and writes them on one line to $PROCTEX_SWAP_LOG.format.
//
// Under valgrind's callgrind, where $PROCTEX_COUNT_FROM names a file, it
// also marks the frames for the benchmark's instruction counts: the first
// dump holds the start-up (from the start to the first swap returned); once
// that file exists (the benchmark makes it when it has checked the frame),
// the counts are zeroed at the next swap, and the second dump holds exactly
// $PROCTEX_COUNT_FRAMES frames, from swap to swap. Run without valgrind, the
// same frames are counted by the CPU's own instruction counter, in every
// thread the process has when the count begins, where the CPU has one (many
// virtual machines have none): the count, or why there is none, goes to
// $PROCTEX_COUNT_FROM.hardware.

#include "UserInstructionCounter.h"

#include <dirent.h>
#include <dlfcn.h>
#include <GL/gl.h>
#include <unistd.h>
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_DUMP_STATS_AT(name)
#define CALLGRIND_ZERO_STATS
#define RUNNING_ON_VALGRIND 0
#endif

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

constexpr int kCapacity = 1 << 16; // nearly an hour of frames at 20 a second

long long swapTimes[kCapacity];
int swapCount = 0;

// What glGetIntegerv is asked of the framebuffer, in the order written.
constexpr GLenum kFramebufferBits[] = {GL_RED_BITS,   GL_GREEN_BITS, GL_BLUE_BITS,
                                       GL_ALPHA_BITS, GL_DEPTH_BITS, GL_STENCIL_BITS};
constexpr int kFormatCount = sizeof kFramebufferBits / sizeof kFramebufferBits[0];
GLint framebufferBits[kFormatCount];
bool formatRead = false;

long long nowNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    constexpr long long kNanosecondsPerSecond = 1000000000LL;
    return now.tv_sec * kNanosecondsPerSecond + now.tv_nsec;
}

// "PATH.SUFFIX", the file beside `path` this library writes to, opened for
// writing; nothing where it is too long or cannot be made.
FILE* openBeside(const char* path, const char* suffix)
{
    constexpr std::size_t kPathRoom = 4096;
    char beside[kPathRoom];
    if (std::snprintf(beside, sizeof beside, "%s.%s", path, suffix) >= static_cast<int>(kPathRoom)) {
        return nullptr;
    }
    return std::fopen(beside, "w");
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
    if (formatRead) {
        if (FILE* log = openBeside(path, "format")) {
            for (const int bits : framebufferBits) {
                std::fprintf(log, "%d ", bits);
            }
            std::fprintf(log, "\n");
            std::fclose(log);
        }
    }
}

// Every program here links OpenGL itself, so its glGetIntegerv is found
// without this library linking one (only OpenGL's header is included).
void readFramebufferFormat()
{
    using GetIntegerv = void (*)(GLenum, GLint*);
    const auto getIntegerv = reinterpret_cast<GetIntegerv>(dlsym(RTLD_DEFAULT, "glGetIntegerv"));
    if (getIntegerv == nullptr) {
        return;
    }
    for (int index = 0; index < kFormatCount; ++index) {
        getIntegerv(kFramebufferBits[index], &framebufferBits[index]);
    }
    formatRead = true;
}

// The frames counted since the count began; -1 before it has.
int countedFrames = -1;
bool countDone = false;

// The CPU's instruction counters, one per thread, in user space alone.
constexpr int kMaxCountedThreads = 64;
int hardwareCounters[kMaxCountedThreads];
int hardwareCounterCount = 0;
int hardwareError = 0; // why a thread could not be counted, if one could not

void startHardwareCount()
{
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) {
        hardwareError = errno;
        return;
    }
    while (const dirent* task = readdir(tasks)) {
        const int thread = std::atoi(task->d_name);
        if (thread <= 0) {
            continue;
        }
        const int counter =
            hardwareCounterCount < kMaxCountedThreads ? openUserInstructionCounter(thread) : (errno = EMFILE, -1);
        if (counter < 0) {
            hardwareError = errno;
            continue;
        }
        hardwareCounters[hardwareCounterCount++] = counter;
    }
    closedir(tasks);
}

// One line: the instructions of every thread counted, or "unavailable: WHY"
// where not every thread could be counted.
void writeHardwareCount(const char* countFrom)
{
    long long total = 0;
    for (int index = 0; index < hardwareCounterCount; ++index) {
        long long instructions = 0;
        if (read(hardwareCounters[index], &instructions, sizeof instructions) != sizeof instructions) {
            hardwareError = errno;
        }
        total += instructions;
        close(hardwareCounters[index]);
    }
    if (FILE* file = openBeside(countFrom, "hardware")) {
        if (hardwareError == 0 && hardwareCounterCount > 0) {
            std::fprintf(file, "%lld\n", total);
        } else {
            std::fprintf(file, "unavailable: %s\n", std::strerror(hardwareError));
        }
        std::fclose(file);
    }
}

void markCountedFrames()
{
    static const char* const countFrom = std::getenv("PROCTEX_COUNT_FROM");
    static const char* const frames = std::getenv("PROCTEX_COUNT_FRAMES");
    if (countFrom == nullptr || frames == nullptr || countDone) {
        return;
    }
    if (swapCount == 1) {
        CALLGRIND_DUMP_STATS_AT("start-up");
        return;
    }
    if (countedFrames < 0) {
        if (access(countFrom, F_OK) == 0) {
            if (RUNNING_ON_VALGRIND) {
                CALLGRIND_ZERO_STATS;
            } else {
                startHardwareCount();
            }
            countedFrames = 0;
        }
        return;
    }
    if (++countedFrames == std::atoi(frames)) {
        if (RUNNING_ON_VALGRIND) {
            CALLGRIND_DUMP_STATS_AT("frames");
        } else {
            writeHardwareCount(countFrom);
        }
        countDone = true;
    }
}

void recordSwap()
{
    if (swapCount < kCapacity) {
        swapTimes[swapCount++] = nowNanoseconds();
    }
    markCountedFrames();
}

// The first swap's context is the window's: what it draws into is read
// then, once.
void beforeSwap()
{
    if (swapCount == 0 && !formatRead) {
        readFramebufferFormat();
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
    beforeSwap();
    realSwap();
    recordSwap();
}

extern "C" void SDL_GL_SwapWindow(void* window)
{
    static const auto realSwap = next<void (*)(void*)>("SDL_GL_SwapWindow");
    beforeSwap();
    realSwap(window);
    recordSwap();
}

// The limits call GLX and EGL themselves; the libraries reach both through
// pointers of their own, which this does not see, so no swap is counted twice.
extern "C" void glXSwapBuffers(void* display, unsigned long drawable)
{
    static const auto realSwap = next<void (*)(void*, unsigned long)>("glXSwapBuffers");
    beforeSwap();
    realSwap(display, drawable);
    recordSwap();
}

extern "C" void glfwSwapBuffers(void* window)
{
    static const auto realSwap = next<void (*)(void*)>("glfwSwapBuffers");
    beforeSwap();
    realSwap(window);
    recordSwap();
}

extern "C" unsigned eglSwapBuffers(void* display, void* surface)
{
    static const auto realSwap = next<unsigned (*)(void*, void*)>("eglSwapBuffers");
    beforeSwap();
    const unsigned swapped = realSwap(display, surface);
    recordSwap();
    return swapped;
}
