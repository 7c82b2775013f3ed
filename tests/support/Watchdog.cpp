// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#include "Watchdog.h"

#include "Files.h"
#include "ProcStats.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Read once, in OnTestProgramStart: unset or empty leaves the watchdog off, and a positive whole
// number is how many seconds after the start the one report is written.
constexpr const char* kMomentVariable = "PROCTEX_TEST_WATCHDOG";
// The thread asked for its stack takes it in this signal's handler.
const int kStackSignal = SIGURG;
// A deeper stack loses its outermost frames, as backtrace() fills the array from the innermost
// one.
constexpr int kMostFrames = 64;
// How long one thread is given to take its stack: one that cannot take
// the signal (in uninterruptible sleep, say) is passed over.
constexpr std::chrono::milliseconds kStackWait{2000};
constexpr std::chrono::milliseconds kStackPoll{5};

// What the watchdog's thread reads of the running case. Trivially
// destructible, as the thread may still sleep while the program ends.
std::mutex runningCaseLock;
// "Suite.Name", cut to 511 characters, or empty while no case runs. Read and written, like
// runningCaseSince, only under runningCaseLock.
char runningCase[512];
std::chrono::steady_clock::time_point runningCaseSince;
// The stack of the thread asked last, which its handler fills in; the
// watchdog's thread names its frames (which the handler could not do
// safely).
void* stackFrames[kMostFrames];
// -1 until the asked thread has answered, then the number of valid entries in stackFrames.
std::atomic<int> stackFrameCount{-1};

// Runs on the asked thread, on top of whatever the signal interrupted. The count is stored after
// the frames are filled in, so a reader that sees it at 0 or more can read them.
void takeOwnStack(int /*signal*/)
{
    stackFrameCount.store(backtrace(stackFrames, kMostFrames));
}

// "function+0xOFFSET in library", the function's name demangled where the
// library exports it.
std::string frameName(void* address)
{
    Dl_info found{};
    // 0 means that no loaded object contains the address; the bare address is then all there is to
    // print.
    if (dladdr(address, &found) == 0) {
        char unknown[32];
        std::snprintf(unknown, sizeof unknown, "%p", address);
        return unknown;
    }
    // With no exported symbol the offset counts from where the library is loaded, giving "?+0x1a2b
    // in libx.so"; with one, an address 16 bytes into the function gives "+0x10".
    const auto* base = static_cast<const char*>(found.dli_saddr != nullptr ? found.dli_saddr : found.dli_fbase);
    char offset[32];
    std::snprintf(offset, sizeof offset, "+0x%tx", static_cast<const char*>(address) - base);
    std::string function = "?";
    if (found.dli_sname != nullptr) {
        int status = -1;
        char* demangled = abi::__cxa_demangle(found.dli_sname, nullptr, nullptr, &status);
        // A plain C name such as "poll" does not demangle: the status is non-zero, the pointer
        // null, and the name is kept as it is.
        function = status == 0 ? demangled : found.dli_sname;
        std::free(demangled);
    }
    const std::string library = found.dli_fname != nullptr ? found.dli_fname : "?";
    return function + offset + " in " + library.substr(library.rfind('/') + 1);
}

void say(const std::string& text)
{
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

std::string firstLine(const std::string& text)
{
    return text.substr(0, text.find('\n'));
}

// This process's descendants, each after its parent: every process in
// /proc whose chain of parents leads here.
std::vector<pid_t> descendants()
{
    std::vector<std::pair<pid_t, pid_t>> parentOf;
    for (const std::string& entry : folderEntries("/proc/")) {
        if (entry.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const std::string stat = readFile("/proc/" + entry + "/stat");
        // The name in parentheses may itself hold spaces and parentheses, so the last ") " ends
        // it: "42 (a) b) S 7" leaves "S 7", parent 7.
        const auto afterName = stat.rfind(") ");
        if (afterName == std::string::npos) {
            continue;
        }
        std::istringstream fields(stat.substr(afterName + 2));
        char state = 0;
        pid_t parent = 0;
        if (fields >> state >> parent) {
            parentOf.emplace_back(std::stoi(entry), parent);
        }
    }
    std::vector<pid_t> found;
    std::set<pid_t> known{getpid()};
    // A child may be listed before its parent, so passes repeat until one adds nothing. With 300
    // (parent 400) listed before 400 (parent this process), the first pass finds 400, the second
    // 300, and the third ends the loop.
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, parent] : parentOf) {
            if (known.count(parent) != 0 && known.insert(pid).second) {
                found.push_back(pid);
                grew = true;
            }
        }
    }
    return found;
}

void reportOwnThreads()
{
    const pid_t self = getpid();
    const auto watchdogThread = static_cast<pid_t>(syscall(SYS_gettid));
    for (const std::string& task : threadFolders(self)) {
        const auto thread = static_cast<pid_t>(std::stoi(task.substr(task.rfind('/') + 1)));
        if (thread == watchdogThread) {
            continue;
        }
        std::ostringstream header;
        // Read before the signal is sent, since taking it would disturb the very wait being
        // reported.
        header << "watchdog: thread " << thread << " " << firstLine(readFile(task + "/comm")) << " "
               << threadState(task) << " in " << readFile(task + "/wchan") << ", system call "
               << firstLine(readFile(task + "/syscall")) << ":\n";
        say(header.str());
        // Without this reset the previous thread's count would end the wait at once, and its
        // frames would be printed under this thread's header.
        stackFrameCount.store(-1);
        // tgkill reaches this one thread, where kill would let the kernel choose any. It fails if
        // the thread has ended since it was listed.
        if (syscall(SYS_tgkill, self, thread, kStackSignal) != 0) {
            continue;
        }
        const auto deadline = std::chrono::steady_clock::now() + kStackWait;
        while (stackFrameCount.load() < 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(kStackPoll);
        }
        const int frames = stackFrameCount.load();
        if (frames < 0) {
            say("watchdog:   (it did not take the signal to give its stack)\n");
        }
        for (int frame = 0; frame < frames; ++frame) {
            say("watchdog:   #" + std::to_string(frame) + " " + frameName(stackFrames[frame]) + "\n");
        }
    }
}

void report(std::chrono::seconds moment)
{
    std::string running;
    std::chrono::steady_clock::time_point since;
    {
        // Held only for the copy, so the test's thread is not kept waiting in OnTestStart or
        // OnTestEnd while the stacks are collected.
        const std::lock_guard<std::mutex> guard(runningCaseLock);
        running = runningCase;
        since = runningCaseSince;
    }
    const auto caseTime = std::chrono::steady_clock::now() - since;
    std::ostringstream header;
    header << "watchdog: the test program is still running " << moment.count() << " s after its start ("
           << kMomentVariable << "); ";
    if (running.empty()) {
        header << "no case is running";
    } else {
        header << "case " << running << " has run "
               << std::chrono::duration_cast<std::chrono::seconds>(caseTime).count() << " s";
    }
    header << ". Where each of its threads waits, innermost frame first:\n";
    say(header.str());
    reportOwnThreads();
    for (const pid_t child : descendants()) {
        const std::string folder = "/proc/" + std::to_string(child);
        std::string commandLine = readFile(folder + "/cmdline");
        // Arguments end in NUL bytes: the trailing ones go first, then the rest become spaces, so
        // "Xvfb\0:9\0" reads "Xvfb :9". An empty command line stays empty.
        commandLine.erase(commandLine.find_last_not_of('\0') + 1);
        std::replace(commandLine.begin(), commandLine.end(), '\0', ' ');
        say("watchdog: process " + std::to_string(child) + " (" + commandLine + "): " + threadStates(child) + "\n");
    }
    say("watchdog: end of report\n");
}

// GoogleTest calls these hooks on the test's thread; the sleeping thread sees the case only
// through the locked globals. The report does not end the program, which runs on afterwards.
class Watchdog : public testing::EmptyTestEventListener {
    void OnTestProgramStart(const testing::UnitTest& /*unit*/) override
    {
        const char* moment = std::getenv(kMomentVariable);
        if (moment == nullptr || *moment == '\0') {
            return;
        }
        char* end = nullptr;
        const long seconds = std::strtol(moment, &end, 10);
        // Text after the number is refused as well: "90s" stops the parse at the "s".
        if (*end != '\0' || seconds <= 0) {
            say(std::string("watchdog: ") + kMomentVariable + "=" + moment
                + " is not a number of seconds; no watchdog in this program\n");
            return;
        }
        // backtrace() loads the unwinder on its first call: here, not in
        // the handler.
        void* frame = nullptr;
        backtrace(&frame, 1);
        struct sigaction action = {};
        action.sa_handler = takeOwnStack;
        // Lets restartable system calls resume after the handler; poll and nanosleep still return
        // EINTR.
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        // Installed before the thread starts: SIGURG is ignored by default, so without the handler
        // no thread would answer.
        sigaction(kStackSignal, &action, nullptr);
        // Detached: it sleeps out its moment unless the program ends first.
        std::thread([moment = std::chrono::seconds(seconds)] {
            std::this_thread::sleep_for(moment);
            report(moment);
        }).detach();
    }

    void OnTestStart(const testing::TestInfo& test) override
    {
        const std::lock_guard<std::mutex> guard(runningCaseLock);
        std::snprintf(runningCase, sizeof runningCase, "%s.%s", test.test_suite_name(), test.name());
        runningCaseSince = std::chrono::steady_clock::now();
    }

    void OnTestEnd(const testing::TestInfo& /*test*/) override
    {
        const std::lock_guard<std::mutex> guard(runningCaseLock);
        // Only the name is cleared; report() uses the start time only beside a name.
        runningCase[0] = '\0';
    }
};

} // namespace

testing::TestEventListener* newWatchdog()
{
    // The caller owns the listener until it appends it to GoogleTest's listeners, which then
    // delete it.
    return new Watchdog;
}
