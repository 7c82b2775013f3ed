// Preloaded into a program under measurement: timestamps every
// SDL_GL_SwapBuffers call (CLOCK_MONOTONIC, so comparable across processes)
// into a fixed buffer, and writes them, one nanosecond count a line, to the
// file named by $PROCTEX_SWAP_LOG when the process exits.

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

constexpr int kCapacity = 1 << 16; // nearly an hour of frames at 20 a second

long long swapTimes[kCapacity];
int swapCount = 0;

using SwapFunction = void (*)();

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

} // namespace

extern "C" void SDL_GL_SwapBuffers()
{
    static const auto realSwap = reinterpret_cast<SwapFunction>(dlsym(RTLD_NEXT, "SDL_GL_SwapBuffers"));
    realSwap();
    if (swapCount < kCapacity) {
        swapTimes[swapCount++] = nowNanoseconds();
    }
}
