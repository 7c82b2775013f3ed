// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#pragma once

#include "Environment.h"

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// How a child ended.
struct ExitStatus {
    bool exited = false; // ended by exit(); `code` holds the status
    int code = 0;
    bool signaled = false; // killed by a signal; `signal` holds it
    int signal = 0;
};
std::string toString(const ExitStatus& status);

// The null-terminated argument array execvp() takes; it points into `arguments`.
std::vector<char*> execArguments(const std::vector<std::string>& arguments);

// Where a sanitizer report on a child's stderr is told: by default on the
// parent's stderr; test programs link a hook that fails the running test
// instead (GTestHooks.cpp).
using ChildFailureReport = void (*)(const std::string& message);
void setChildFailureReport(ChildFailureReport report);

// A program run as a child process, its standard output and error going to
// files in the build tree. The child dies with the test (PR_SET_PDEATHSIG),
// and the destructor kills and reaps it, so no test leaves one behind. A
// sanitizer report on its stderr is told through the report above.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& arguments, const std::vector<EnvironmentChange>& environment,
                 const std::string& outputName);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ChildProcess(ChildProcess&&) = delete;
    ChildProcess& operator=(ChildProcess&&) = delete;

    [[nodiscard]] pid_t pid() const { return childPid; }
    [[nodiscard]] bool started() const { return childPid > 0; }

    // The exit status once the child has ended, or nothing if it is still running.
    std::optional<ExitStatus> poll();
    std::optional<ExitStatus> waitForExit(std::chrono::milliseconds timeout);
    // How the child ends, as soon as its main thread has ended: what it is
    // reaped with, known before the kernel has torn the rest of the process
    // down (see endedMainThreadStatus); nothing while its main thread runs.
    std::optional<ExitStatus> waitForEnding(std::chrono::milliseconds timeout);
    void sendSignal(int signalNumber) const;
    // Asks the child to end (SIGTERM) and waits for it under `bound`; the
    // destructor kills one that is still there.
    void stop(std::chrono::milliseconds bound);
    // Kills the child at once (SIGKILL), as a crash would end it, and reaps
    // it under `bound`.
    void kill(std::chrono::milliseconds bound);
    // Resident memory in KiB (VmRSS), or nothing once the child is gone.
    [[nodiscard]] std::optional<long> residentKiB() const;

    // Each thread's name, state and kernel wait channel, for a report of
    // where a child that does not answer is waiting.
    [[nodiscard]] std::string threadStates() const;
    // Where in the kernel the main thread waits now ("0" when it runs), or
    // "" once the child is gone.
    [[nodiscard]] std::string mainThreadWaitChannel() const;

    [[nodiscard]] std::string standardOutput() const;
    [[nodiscard]] std::string standardError() const;

private:
    pid_t childPid = -1;
    std::optional<ExitStatus> status;
    std::string stdoutPath;
    std::string stderrPath;
};

// Stops a process (SIGSTOP) for as long as this lives and lets it go on
// (SIGCONT) when it goes, however the test ends: a program that cannot read
// its input, a display server that does not answer.
class StoppedProcess {
public:
    explicit StoppedProcess(pid_t pid);
    ~StoppedProcess();
    StoppedProcess(const StoppedProcess&) = delete;
    StoppedProcess& operator=(const StoppedProcess&) = delete;
    StoppedProcess(StoppedProcess&&) = delete;
    StoppedProcess& operator=(StoppedProcess&&) = delete;

private:
    pid_t stoppedPid;
};
