// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#include "StopSignals.h"

#include <unistd.h>

namespace {

// Written by the handler, read by the main loop: the only state they share.
volatile std::sig_atomic_t caughtSignal = 0;

// Gives the signal its default action and sends it again: the process ends
// by it at once. Only async-signal-safe calls, as it also runs in the handlers.
void endBySignal(int signalNumber)
{
    struct sigaction defaultAction = {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    sigaction(signalNumber, &defaultAction, nullptr);
    sigset_t unblocked;
    sigemptyset(&unblocked);
    sigaddset(&unblocked, signalNumber);
    sigprocmask(SIG_UNBLOCK, &unblocked, nullptr);
    raise(signalNumber);
}

void installHandler(int signalNumber, void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signalNumber, &action, nullptr);
}

// The grace after the first stop signal is over and the process has not
// ended: the loop is stuck in a library call (a display server that does not
// answer), so it ends without shutting SDL down.
extern "C" void onStopGraceOver(int /*signalNumber*/)
{
    endBySignal(caughtSignal);
}

extern "C" void onStopSignal(int signalNumber)
{
    // A second stop signal (a second Ctrl+C) does not wait for the loop.
    if (caughtSignal != 0) {
        endBySignal(signalNumber);
        return;
    }
    caughtSignal = signalNumber;
    // SIGALRM is taken only from here on, so that until a stop signal comes
    // the libraries keep whatever they do with it.
    installHandler(SIGALRM, onStopGraceOver);
    alarm(kStopGraceSeconds);
}

} // namespace

StopSignalHandlers::StopSignalHandlers()
{
    for (std::size_t index = 0; index < kSignals.size(); ++index) {
        sigaction(kSignals[index], nullptr, &previousActions[index]);
        installed[index] = previousActions[index].sa_handler != SIG_IGN;
        if (installed[index]) {
            installHandler(kSignals[index], onStopSignal);
        }
    }
    sigaction(SIGALRM, nullptr, &previousAlarmAction);
}

StopSignalHandlers::~StopSignalHandlers()
{
    // Shutdown is over, so the grace is not needed any more.
    if (caughtSignal != 0) {
        alarm(0);
        sigaction(SIGALRM, &previousAlarmAction, nullptr);
    }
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
    if (signalNumber != 0) {
        endBySignal(signalNumber);
    }
}
