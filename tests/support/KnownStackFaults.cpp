// SPDX-FileCopyrightText: 2027 The proctex developers
// SPDX-License-Identifier: Zlib

#include "KnownStackFaults.h"

#include "Files.h"

#include <array>
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>
#include <sys/syscall.h>
#include <vector>

namespace {

// An executable mapping of a file in a process.
struct CodeRange {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
    std::string file; // its name, without the folder
};

std::vector<CodeRange> codeRangesOf(pid_t pid)
{
    std::vector<CodeRange> ranges;
    std::istringstream maps(readFile("/proc/" + std::to_string(pid) + "/maps"));
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range;
        std::string permissions;
        std::string offset;
        std::string device;
        std::string inode;
        std::string path;
        if (!(fields >> range >> permissions >> offset >> device >> inode >> path)
            || permissions.find('x') == std::string::npos || path.front() != '/') {
            continue;
        }
        const auto dash = range.find('-');
        ranges.push_back({std::stoull(range.substr(0, dash), nullptr, 16),
                          std::stoull(range.substr(dash + 1), nullptr, 16), path.substr(path.rfind('/') + 1)});
    }
    return ranges;
}

bool startsWith(std::string_view text, std::string_view start)
{
    return text.compare(0, start.size(), start) == 0;
}

// The system call a thread waits in, from its /proc syscall file: the
// call's number, its six arguments, the stack pointer and the program
// counter. Nothing while it runs or is in no call.
struct WaitingCall {
    long number = -1;
    std::array<std::uintptr_t, 6> arguments{};
    std::uintptr_t stackPointer = 0;
};

std::optional<WaitingCall> waitingCallOf(pid_t pid)
{
    std::istringstream fields(readFile("/proc/" + std::to_string(pid) + "/syscall"));
    WaitingCall call;
    std::string word;
    if (!(fields >> call.number) || call.number < 0) {
        return std::nullopt;
    }
    for (std::uintptr_t& argument : call.arguments) {
        if (!(fields >> word)) {
            return std::nullopt;
        }
        argument = std::stoull(word, nullptr, 16);
    }
    if (!(fields >> word)) {
        return std::nullopt;
    }
    call.stackPointer = std::stoull(word, nullptr, 16);
    return call;
}

// poll() with no timeout: poll's -1, or ppoll's null timeout (the only one
// where the C library has no poll call of its own).
bool pollsForever(const WaitingCall& call)
{
#ifdef SYS_poll
    if (call.number == SYS_poll) {
        return static_cast<int>(call.arguments[2]) == -1;
    }
#endif
    return call.number == SYS_ppoll && call.arguments[2] == 0;
}

// The file of the first return address into code other than the C
// library's on the thread's stack, from its stack pointer up: the caller of
// the C library's poll. The words are read through /proc/PID/mem, which the
// test, as the program's parent, may read.
std::string callerOfTheCLibrary(pid_t pid, std::uintptr_t stackPointer)
{
    constexpr std::size_t kStackWordsRead = 128;
    std::array<std::uintptr_t, kStackWordsRead> words{};
    std::ifstream memory("/proc/" + std::to_string(pid) + "/mem", std::ios::binary);
    memory.seekg(static_cast<std::streamoff>(stackPointer));
    memory.read(reinterpret_cast<char*>(words.data()), sizeof words);
    const auto wordsRead = static_cast<std::size_t>(memory.gcount()) / sizeof(std::uintptr_t);
    const std::vector<CodeRange> code = codeRangesOf(pid);
    for (std::size_t index = 0; index < wordsRead; ++index) {
        for (const CodeRange& range : code) {
            if (words[index] >= range.begin && words[index] < range.end && !startsWith(range.file, "libc.so")
                && !startsWith(range.file, "libc-")) {
                return range.file;
            }
        }
    }
    return {};
}

} // namespace

bool heldInLibdecorDispatch(pid_t pid)
{
    const std::optional<WaitingCall> call = waitingCallOf(pid);
    return call && pollsForever(*call) && startsWith(callerOfTheCLibrary(pid, call->stackPointer), "libdecor-cairo.so");
}

KnownHang knownHangOf(pid_t pid)
{
    static bool metBefore = false;
    if (!heldInLibdecorDispatch(pid)) {
        return {};
    }
    if (metBefore) {
        return {false,
                "; held in libdecor's dispatch, as another program of this test program's was: far more "
                "often than the stack's known fault (docs/testing.md)"};
    }
    metBefore = true;
    return {true,
            "held in libdecor's dispatch before its first frame: SDL3's wait for the first configure, "
            "which its cursor thread took first (SDL3 3.4.18, libdecor 0.2.5's cairo plugin: a known fault "
            "of the stack, once in thousands of starts; docs/testing.md)"};
}
