// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

// How a child ended.
struct ExitStatus {
    bool exited = false; // ended by exit(); `code` holds the status
    int code = 0;
    bool signaled = false; // killed by a signal; `signal` holds it
    int signal = 0;
};
std::string toString(const ExitStatus& status);

// Environment changes for a child: set NAME to a value, or unset it (no value).
using EnvironmentChange = std::pair<std::string, std::optional<std::string>>;
void applyEnvironment(const std::vector<EnvironmentChange>& changes);

// The null-terminated argument array execvp() takes; it points into `arguments`.
std::vector<char*> execArguments(const std::vector<std::string>& arguments);

// A program run as a child process, its standard output and error going to
// files in the build tree. The child dies with the test (PR_SET_PDEATHSIG),
// and the destructor kills and reaps it, so no test leaves one behind. A
// sanitizer report on its stderr fails the running test.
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
    void sendSignal(int signalNumber) const;
    // Asks the child to end (SIGTERM) and waits for it under `bound`; the
    // destructor kills one that is still there.
    void stop(std::chrono::milliseconds bound);
    // Resident memory in KiB (VmRSS), or nothing once the child is gone.
    [[nodiscard]] std::optional<long> residentKiB() const;

    // Each thread's name, state and kernel wait channel, for a report of
    // where a child that does not answer is waiting.
    [[nodiscard]] std::string threadStates() const;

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

// A file's whole content (a log, a /proc entry), or "" when it cannot be read.
std::string readFile(const std::string& path);

// The names in a folder, hidden ones included but not "." and "..";
// none when it cannot be read.
std::vector<std::string> folderEntries(const std::string& folder);

// The environment that preloads `library` (a path) into a child. LD_PRELOAD
// splits its list at spaces and colons, so a library in a build tree under a
// folder whose name has a space cannot be named there by its path: it gets
// the file's name, and LD_LIBRARY_PATH, which splits at colons alone, its
// folder, ahead of `libraryPath` (by default the test's own LD_LIBRARY_PATH).
std::vector<EnvironmentChange> preloading(const std::string& library,
                                          const std::optional<std::string>& libraryPath = std::nullopt);

// Where `command` is found on PATH, or "" when it is not installed.
std::string findOnPath(const std::string& command);

// The proctex binary under test: $PROCTEX_BINARY when set, else the one just built.
std::string proctexBinary();
