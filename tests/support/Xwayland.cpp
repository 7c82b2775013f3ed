// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

// Finding a compositor's Xwayland, and telling whether the program went
// there or to Wayland.

#include "DesktopRows.h"

#include "Files.h"
#include "Poll.h"
#include "TimeBounds.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <dlfcn.h>
#include <string_view>
#include <unistd.h>

// The X display weston's log says Xwayland listens on (":N"), or "".
std::string announcedXDisplay(const std::string& log)
{
    constexpr std::string_view kAnnouncement = "listening on display :";
    const auto found = log.find(kAnnouncement);
    if (found == std::string::npos) {
        return {};
    }
    const auto number = found + kAnnouncement.size() - 1; // from the colon
    const auto end = log.find_first_not_of("0123456789", number + 1);
    return end == number + 1 ? std::string() : log.substr(number, end == std::string::npos ? end : end - number);
}

// Whether the SDL 1.2 the program runs on prefers Wayland where a session
// gives both WAYLAND_DISPLAY and DISPLAY: where sdl12-compat's SDL2 is
// sdl2-compat over SDL3 (Debian testing on). SDL2 itself prefers X11.
// sdl2-compat loads SDL3 as it is loaded, which shows here.
bool sdlPrefersWayland()
{
    static const bool overSdl3 = [] {
        if (dlopen("libSDL2-2.0.so.0", RTLD_LAZY | RTLD_LOCAL) == nullptr) {
            return false;
        }
        return dlopen("libSDL3.so.0", RTLD_LAZY | RTLD_NOLOAD) != nullptr;
    }();
    return overSdl3;
}

std::optional<std::array<int, 3>> realSdl2Version()
{
    if (sdlPrefersWayland()) {
        return std::nullopt;
    }
    void* sdl2 = dlopen("libSDL2-2.0.so.0", RTLD_LAZY | RTLD_LOCAL);
    if (sdl2 == nullptr) {
        return std::nullopt;
    }
    struct Version {
        unsigned char major, minor, patch;
    };
    using GetVersion = void (*)(Version*);
    const auto getVersion = reinterpret_cast<GetVersion>(dlsym(sdl2, "SDL_GetVersion"));
    if (getVersion == nullptr) {
        return std::nullopt;
    }
    Version version{};
    getVersion(&version);
    return std::array<int, 3>{version.major, version.minor, version.patch};
}

namespace {

// How long one look for Xwayland's display waits for the answer to a
// connection; the whole search is bounded by kXwaylandReady.
constexpr std::chrono::milliseconds kSetupAnswerWait{250};

// Whether an Xauthority file holds at least one whole entry and nothing
// cut short: mutter makes its cookie file, then writes it, and a client
// that reads it in between is refused ("Authorization required, but no
// authorization protocol specified"), which a loaded machine makes likely.
// An entry is a 16-bit family, then four counted fields (address, display
// number, authorisation name, data), each a 16-bit big-endian length and
// its bytes.
bool holdsWholeCookies(const std::string& cookies)
{
    constexpr std::size_t kFamilyBytes = 2;
    constexpr std::size_t kLengthBytes = 2;
    constexpr int kCountedFields = 4;
    constexpr unsigned kBitsPerByte = 8;
    std::size_t at = 0;
    while (at < cookies.size()) {
        at += kFamilyBytes;
        for (int field = 0; field < kCountedFields; ++field) {
            if (at + kLengthBytes > cookies.size()) {
                return false;
            }
            const auto high = static_cast<unsigned char>(cookies[at]);
            const auto low = static_cast<unsigned char>(cookies[at + 1]);
            at += kLengthBytes + ((static_cast<std::size_t>(high) << kBitsPerByte) | low);
        }
        if (at > cookies.size()) {
            return false;
        }
    }
    return !cookies.empty();
}

} // namespace

// Mutter and KWin take a free X display for Xwayland, which they start
// when the first X client connects, and claim it with a lock file that
// holds the compositor's own process id (mutter claims a second one, above
// it, for its private connection); the number is theirs once they, or the
// Xwayland they started, listen on its abstract socket. Mutter writes the cookie clients need
// into its runtime folder; KWin's Xwayland needs none.
std::string DesktopStack::findNestedXwayland()
{
    const Start start = rowOf(kind).start;
    const bool needsCookie = start == Start::NestedMutter || start == Start::HeadlessMutter;
    std::string silent; // the displays of the last look that took a connection and answered none
    const auto lowestDisplayOfManager = [&]() -> std::string {
        std::vector<int> displays;
        for (const DisplayLock& lock : displayLocks()) {
            // Process ids wrap: a lock left by a server that died with the
            // same id has no socket any more, and the nested X server's own
            // display is never Xwayland's.
            if (lock.owner == manager->pid() && ":" + std::to_string(lock.display) != displayName
                && ::access(displaySocketPath(lock.display).c_str(), F_OK) == 0
                && listensOnAbstractSocket(manager->pid(), lock.display)) {
                displays.push_back(lock.display);
            }
        }
        // Xlib waits for good on a display that takes the connection and
        // never answers it, as mutter's second display does (it holds that
        // one's socket for its own connections), so the test connects only
        // to one that answered. The first connection also starts the
        // Xwayland of a compositor that starts it on demand (weston, sway).
        std::sort(displays.begin(), displays.end());
        silent.clear();
        for (const int display : displays) {
            if (answersXConnection(display, kSetupAnswerWait)) {
                return ":" + std::to_string(display);
            }
            silent += " :" + std::to_string(display);
        }
        return {};
    };
    const auto cookieFile = [&]() -> std::string {
        for (const std::string& name : folderEntries(runtimeFolder)) {
            if (name.compare(0, kXwaylandCookiePrefix.size(), kXwaylandCookiePrefix) == 0) {
                return runtimeFolder + "/" + name;
            }
        }
        return {};
    };
    const auto found = [&] {
        return !xwaylandDisplay.empty()
            && (!needsCookie || (!xwaylandAuthority.empty() && holdsWholeCookies(readFile(xwaylandAuthority))));
    };
    pollUntil(bounds::kXwaylandReady, [&] {
        xwaylandDisplay = lowestDisplayOfManager();
        xwaylandAuthority = cookieFile();
        return manager->poll().has_value() || found();
    });
    if (found()) {
        // The test's own connections to that display need mutter's cookie
        // too; the private X servers it starts itself check none.
        if (!xwaylandAuthority.empty()) {
            setenv("XAUTHORITY", xwaylandAuthority.c_str(), 1);
        }
        return {};
    }
    return "gave no Xwayland display within " + boundText(bounds::kXwaylandReady)
        + (silent.empty() ? "" : " (its displays" + silent + " took a connection and answered none)");
}

bool DesktopStack::givesBothDisplays() const
{
    return rowOf(kind).through == Through::Wayland && !xwaylandDisplay.empty();
}

std::string DesktopStack::nativeWaylandProof() const
{
    XClient xwayland(xwaylandDisplay);
    if (!xwayland.connected()) {
        return "cannot connect to the compositor's Xwayland, " + xwaylandDisplay;
    }
    return xwayland.findWindow(kExpectedWindowWidth, kExpectedWindowHeight)
        ? "it has a window on the compositor's Xwayland (" + xwaylandDisplay + "): SDL went through X11"
        : std::string();
}
