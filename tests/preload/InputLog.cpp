// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

// Preloaded into the program under test (LD_PRELOAD): every key event SDL
// hands the program through SDL_PollEvent is written, a line each, to the
// file named by PROCTEX_INPUT_LOG: "down 27 Escape" (press or release, the
// SDL key symbol, its name). When the program does not end on Escape, the
// test reads it and can tell a key that never reached the program from one
// that arrived as another key. The program's own code is left as it is.

#include <SDL.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

using PollEvent = int (*)(SDL_Event*);

int logFile()
{
    static const int file = [] {
        const char* path = std::getenv("PROCTEX_INPUT_LOG");
        return path != nullptr && *path != '\0'
            ? open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, S_IRUSR | S_IWUSR)
            : -1;
    }();
    return file;
}

void logKey(const SDL_Event& event)
{
    constexpr std::size_t kLineSize = 96;
    char line[kLineSize];
    // The program's SDL names the key; the library itself links none.
    using KeyName = char* (*)(SDLKey);
    static const auto keyName = reinterpret_cast<KeyName>(dlsym(RTLD_DEFAULT, "SDL_GetKeyName"));
    const char* name = keyName != nullptr ? keyName(event.key.keysym.sym) : nullptr;
    const int length = std::snprintf(line, sizeof line, "%s %d %s\n", event.type == SDL_KEYDOWN ? "down" : "up",
                                     static_cast<int>(event.key.keysym.sym), name != nullptr ? name : "?");
    if (length > 0 && logFile() >= 0) {
        // One write a line, so that a reader never sees half of one.
        [[maybe_unused]] const ssize_t written = write(logFile(), line, static_cast<std::size_t>(length));
    }
}

} // namespace

extern "C" int SDL_PollEvent(SDL_Event* event)
{
    static const auto real = reinterpret_cast<PollEvent>(dlsym(RTLD_NEXT, "SDL_PollEvent"));
    const int got = real(event);
    if (got != 0 && event != nullptr && (event->type == SDL_KEYDOWN || event->type == SDL_KEYUP)) {
        logKey(*event);
    }
    return got;
}
