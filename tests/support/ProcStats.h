// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#pragma once

// What /proc says of a running process, for the tests and the benchmarks.

#include "Files.h"

#include <algorithm>
#include <array>
#include <climits>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

// A numeric field of /proc/PID/status ("VmRSS:", "VmHWM:", "Threads:"), or 0.
inline long statusField(pid_t pid, const std::string& name)
{
    std::istringstream status(readFile("/proc/" + std::to_string(pid) + "/status"));
    std::string field;
    while (status >> field) {
        if (field == name) {
            long value = 0;
            status >> value;
            return value;
        }
    }
    return 0;
}

// Whether the signal's bit is set in a signal mask of /proc/PID/status (in hex).
inline bool signalInMask(pid_t pid, const std::string& mask, int signalNumber)
{
    std::istringstream status(readFile("/proc/" + std::to_string(pid) + "/status"));
    std::string field;
    while (status >> field) {
        if (field == mask) {
            unsigned long long bits = 0;
            status >> std::hex >> bits;
            return ((bits >> (signalNumber - 1)) & 1U) != 0;
        }
    }
    return false;
}

// Whether a signal sent to the process (kill) waits to be taken by one of
// its threads: its bit in the shared pending mask. A signal of the same
// number sent while one waits is lost, as they do not queue.
inline bool signalPending(pid_t pid, int signalNumber)
{
    return signalInMask(pid, "ShdPnd:", signalNumber);
}

// Whether the process ignores the signal (SigIgn).
inline bool signalIgnored(pid_t pid, int signalNumber)
{
    return signalInMask(pid, "SigIgn:", signalNumber);
}

// The /proc folder of each of the process's threads (/proc/PID/task/TID);
// none once the process is gone.
inline std::vector<std::string> threadFolders(pid_t pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task/";
    std::vector<std::string> folders;
    for (const std::string& thread : folderEntries(tasks)) {
        folders.push_back(tasks + thread);
    }
    return folders;
}

// The state letter of a /proc stat line, or '?' for none. The name before
// it may hold spaces and ')': the state follows the last ") ".
inline char stateInStat(const std::string& stat)
{
    const auto afterName = stat.rfind(") ");
    return afterName == std::string::npos || afterName + 2 >= stat.size() ? '?' : stat[afterName + 2];
}

// A thread's state letter from its /proc folder's stat ('R', 'S', 'T' when
// stopped, ...), or '?' once it is gone.
inline char threadState(const std::string& threadFolder)
{
    return stateInStat(readFile(threadFolder + "/stat"));
}

// The wait status the process's main thread ended with, once it has ended:
// the last field of /proc/PID/stat (exit_code) while that thread is a
// zombie; nothing while it runs or once the process is reaped. A process
// that exits or is killed ends its main thread with the status it will be
// reaped with, at once; the last of its other threads then frees its
// memory, which a loaded machine can hold up well past that moment.
inline std::optional<int> endedMainThreadStatus(pid_t pid)
{
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    if (stateInStat(stat) != 'Z') {
        return std::nullopt;
    }
    return std::stoi(stat.substr(stat.find_last_of(' ') + 1));
}

// The innermost functions of a thread's kernel stack (/proc/.../stack, which
// root may read), innermost first: where a running thread is in the kernel,
// which its wait channel does not say. Empty where it cannot be read.
inline std::string kernelStackTop(const std::string& threadFolder)
{
    constexpr int kFramesShown = 3;
    std::istringstream stack(readFile(threadFolder + "/stack"));
    std::string address;
    std::string frame;
    std::string top;
    for (int shown = 0; shown < kFramesShown && stack >> address >> frame; ++shown) {
        top += (top.empty() ? "" : " < ") + frame.substr(0, frame.find('+'));
    }
    return top;
}

// Each thread's name, state and kernel wait channel, for a report of where
// a process that does not answer is waiting; "gone" once it has ended.
inline std::string threadStates(pid_t pid)
{
    std::string states;
    for (const std::string& task : threadFolders(pid)) {
        std::string name = readFile(task + "/comm");
        name.erase(name.find_last_not_of('\n') + 1);
        const std::string waitChannel = readFile(task + "/wchan");
        states += (states.empty() ? "" : ", ") + name + " " + threadState(task) + " in " + waitChannel;
        // A thread that waits on nothing may still be busy in the kernel
        // (tearing down the process's memory, say): where, if it can be read.
        const std::string inKernel = waitChannel == "0" ? kernelStackTop(task) : "";
        if (!inKernel.empty()) {
            states += " (kernel: " + inKernel + ")";
        }
    }
    return states.empty() ? "gone" : states;
}

// Whether the process runs under a CPU emulator: one started through
// binfmt_misc has qemu's user-mode emulator for its executable
// (qemu-arm-static, say), which runs the program inside it.
inline bool runsUnderAnEmulator(pid_t pid)
{
    constexpr std::string_view kEmulatorPrefix = "qemu-";
    std::array<char, PATH_MAX> target{};
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    if (readlink(link.c_str(), target.data(), target.size() - 1) <= 0) {
        return false;
    }
    const std::string_view executable(target.data());
    const std::string_view name = executable.substr(executable.rfind('/') + 1);
    return name.compare(0, kEmulatorPrefix.size(), kEmulatorPrefix) == 0;
}

// Whether every thread of the process is stopped (by SIGSTOP, say).
inline bool allThreadsStopped(pid_t pid)
{
    const std::vector<std::string> threads = threadFolders(pid);
    return !threads.empty() && std::all_of(threads.begin(), threads.end(), [](const std::string& thread) {
        return threadState(thread) == 'T';
    });
}

// Time on a CPU so far of one thread, from its /proc folder, in nanoseconds
// (its schedstat). Finer than /proc/PID/stat, whose 10 ms ticks cannot
// decide a difference of a few per cent over seconds.
inline long long threadCpuNanoseconds(const std::string& threadFolder)
{
    long long onCpu = 0;
    std::istringstream(readFile(threadFolder + "/schedstat")) >> onCpu;
    return onCpu;
}

// Time on a CPU so far, summed over all the process's threads, in nanoseconds.
inline long long cpuNanoseconds(pid_t pid)
{
    long long total = 0;
    for (const std::string& thread : threadFolders(pid)) {
        total += threadCpuNanoseconds(thread);
    }
    return total;
}

// One thread's time on a CPU so far, with the name it gave itself (comm).
struct ThreadCpu {
    std::string folder;
    std::string name;
    long long nanoseconds = 0;
};
inline std::vector<ThreadCpu> threadsCpu(pid_t pid)
{
    std::vector<ThreadCpu> threads;
    for (const std::string& thread : threadFolders(pid)) {
        std::string name = readFile(thread + "/comm");
        name.erase(name.find_last_not_of('\n') + 1);
        threads.push_back({thread, name, threadCpuNanoseconds(thread)});
    }
    return threads;
}

// The threads' time on a CPU, summed.
inline long long totalNanoseconds(const std::vector<ThreadCpu>& threads)
{
    long long total = 0;
    for (const ThreadCpu& thread : threads) {
        total += thread.nanoseconds;
    }
    return total;
}
