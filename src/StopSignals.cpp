// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#include "StopSignals.h"

namespace {

// Written by the handler, read by the main loop: the only state they share.
volatile std::sig_atomic_t caughtSignal = 0;

extern "C" void onStopSignal(int signalNumber)
{
    caughtSignal = signalNumber;
}

} // namespace

StopSignalHandlers::StopSignalHandlers()
{
    for (std::size_t index = 0; index < kSignals.size(); ++index) {
        sigaction(kSignals[index], nullptr, &previousActions[index]);
        installed[index] = previousActions[index].sa_handler != SIG_IGN;
        if (!installed[index]) {
            continue;
        }
        struct sigaction action = {};
        action.sa_handler = onStopSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(kSignals[index], &action, nullptr);
    }
}

StopSignalHandlers::~StopSignalHandlers()
{
    for (std::size_t index = 0; index < kSignals.size(); ++index) {
        if (installed[index]) {
            sigaction(kSignals[index], &previousActions[index], nullptr);
        }
    }
}

int pendingStopSignal()
{
    return caughtSignal;
}

void reraisePendingStopSignal()
{
    const int signalNumber = caughtSignal;
    if (signalNumber == 0) {
        return;
    }
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}
