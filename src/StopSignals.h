// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#pragma once

#include <array>
#include <csignal>

// Ctrl+C (SIGINT) and kill (SIGTERM). Left alone, SDL turns both into a quit
// event, which the program ignores by design, so nothing but SIGKILL could end
// it. Catching them first lets the main loop finish its iteration and return,
// SDL shut down as usual, and the process then die of the signal it was sent.
//
// A loop stuck in a library call cannot get there: Xlib waits without end
// for an X server that is stopped or grabbed by another client. So the
// process also dies of the signal, without shutting SDL down, when it has
// not ended kStopGraceSeconds after the first stop signal, or at once on a
// second one (a second Ctrl+C).
constexpr unsigned kStopGraceSeconds = 1;

class StopSignalHandlers {
public:
    // Installs the handlers; a signal that is ignored on entry (as in a
    // background job) stays ignored. Must come before SDL_Init, which leaves
    // handlers that are already installed alone.
    StopSignalHandlers();
    // Puts back the actions that were there before, SIGALRM's too.
    ~StopSignalHandlers();
    StopSignalHandlers(const StopSignalHandlers&) = delete;
    StopSignalHandlers& operator=(const StopSignalHandlers&) = delete;
    StopSignalHandlers(StopSignalHandlers&&) = delete;
    StopSignalHandlers& operator=(StopSignalHandlers&&) = delete;

private:
    static constexpr std::array<int, 2> kSignals{SIGINT, SIGTERM};

    std::array<struct sigaction, kSignals.size()> previousActions{};
    std::array<bool, kSignals.size()> installed{};
    struct sigaction previousAlarmAction = {};
};

// The stop signal caught so far, or 0.
int pendingStopSignal();

// Ends the process by the caught stop signal, with its default action, so
// the parent sees the signal (a shell reports 130 or 143). Returns only when
// none was caught.
void reraisePendingStopSignal();
