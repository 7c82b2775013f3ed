// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#include "ChildProcess.h"

#include "Files.h"
#include "Poll.h"
#include "ProcStats.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Exactly one flag is set for a child that ended: `_exit(127)` gives exited with code 127, a
// SIGKILL gives signaled with signal 9. For a status that is neither, both stay unset and toString
// says "unknown end".
ExitStatus decode(int waitStatus)
{
    ExitStatus status;
    if (WIFEXITED(waitStatus)) {
        status.exited = true;
        status.code = WEXITSTATUS(waitStatus);
    } else if (WIFSIGNALED(waitStatus)) {
        status.signaled = true;
        status.signal = WTERMSIG(waitStatus);
    }
    return status;
}

// Runs in the forked child: only plain system calls from here to exec.
[[noreturn]] void execChild(const std::vector<char*>& argv, const std::string& stdoutPath,
                            const std::string& stderrPath, const std::vector<EnvironmentChange>& environment)
{
    // The kernel kills the child when the thread that forked it ends, so a test run that dies
    // leaves no program behind. The setting outlasts an ordinary exec.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A test runner may have started us with these ignored or blocked; the
    // program under test must see them as a terminal would deliver them.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGHUP, SIG_DFL);
    // The signal mask is inherited through exec; SIG_SETMASK with an empty set replaces it whole.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);

    applyEnvironment(environment);
    // Reading standard input gives end of file at once, instead of waiting on the runner's
    // terminal.
    const int input = open("/dev/null", O_RDONLY);
    const int output = open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int error = open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(input, STDIN_FILENO);
    dup2(output, STDOUT_FILENO);
    dup2(error, STDERR_FILENO);
    execvp(argv[0], argv.data());
    // Reached only when execvp failed. Standard error is the child's file by now, so the message
    // lands there; `_exit` skips the exit handlers and buffered output copied from the parent.
    std::fprintf(stderr, "cannot run %s\n", argv[0]);
    _exit(127);
}

// Lines only the sanitizers print: AddressSanitizer's and LeakSanitizer's
// error headers, UndefinedBehaviorSanitizer's finding.
constexpr const char* kSanitizerReportMarkers[] = {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
                                                   "runtime error: "};

void reportOnStderr(const std::string& message)
{
    std::fprintf(stderr, "%s\n", message.c_str());
}

// Never null: setChildFailureReport puts reportOnStderr back when given a null.
ChildFailureReport failureReport = reportOnStderr;

// A sanitizer report on a child's stderr fails the test that ran the child,
// whatever that test expected of its status or its output.
void reportSanitizerFindings(const std::string& stderrPath)
{
    const std::string error = readFile(stderrPath);
    // The first marker found reports the whole file and ends the search, so a child with several
    // findings is reported once.
    for (const char* marker : kSanitizerReportMarkers) {
        if (error.find(marker) != std::string::npos) {
            failureReport("a sanitizer report on the stderr of a child (" + stderrPath + "):\n" + error);
            return;
        }
    }
}

} // namespace

void setChildFailureReport(ChildFailureReport report)
{
    failureReport = report != nullptr ? report : reportOnStderr;
}

// The pointers lead into the strings of `arguments`, which must outlive the result unchanged. Two
// arguments give three entries, the last being the null that exec needs.
std::vector<char*> execArguments(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    return argv;
}

std::string toString(const ExitStatus& status)
{
    if (status.exited) {
        return "exit status " + std::to_string(status.code);
    }
    if (status.signaled) {
        return "killed by signal " + std::to_string(status.signal);
    }
    return "unknown end";
}

ChildProcess::ChildProcess(const std::vector<std::string>& arguments, const std::vector<EnvironmentChange>& environment,
                           const std::string& outputName)
    : stdoutPath(artifactPath(outputName + ".stdout")),
      stderrPath(artifactPath(outputName + ".stderr"))
{
    const std::vector<char*> argv = execArguments(arguments);
    // Emptied here, before the child exists, so that nobody reading them
    // meanwhile sees what an earlier child of the same name left there.
    std::ofstream(stdoutPath, std::ios::trunc);
    std::ofstream(stderrPath, std::ios::trunc);

    childPid = fork();
    // execChild never returns, so only the parent leaves this constructor.
    if (childPid == 0) {
        execChild(argv, stdoutPath, stderrPath, environment);
    }
}

// SIGKILL cannot be caught, so the wait needs no time limit, and it leaves no zombie. The report
// comes after it, when the child can write no more.
ChildProcess::~ChildProcess()
{
    if (started() && !status) {
        ::kill(childPid, SIGKILL);
        int waitStatus = 0;
        waitpid(childPid, &waitStatus, 0);
    }
    if (started()) {
        reportSanitizerFindings(stderrPath);
    }
}

// A child still running after `bound` is left so, for the destructor to kill.
void ChildProcess::stop(std::chrono::milliseconds bound)
{
    if (started() && !poll()) {
        sendSignal(SIGTERM);
        waitForExit(bound);
    }
}

void ChildProcess::kill(std::chrono::milliseconds bound)
{
    sendSignal(SIGKILL);
    waitForExit(bound);
}

// The kernel hands out an ended child's status once, so it is kept here and later calls return the
// copy.
std::optional<ExitStatus> ChildProcess::poll()
{
    if (!status && started()) {
        int waitStatus = 0;
        if (waitpid(childPid, &waitStatus, WNOHANG) == childPid) {
            status = decode(waitStatus);
        }
    }
    return status;
}

std::optional<ExitStatus> ChildProcess::waitForExit(std::chrono::milliseconds timeout)
{
    pollUntil(timeout, [this] { return poll().has_value(); });
    return status;
}

// Also counts a main thread that has ended while the process is not yet collected. That ending is
// only returned, not stored in `status`, so the destructor still kills and collects the child.
std::optional<ExitStatus> ChildProcess::waitForEnding(std::chrono::milliseconds timeout)
{
    std::optional<ExitStatus> ending;
    pollUntil(timeout, [&] {
        if (poll()) {
            ending = status;
        } else if (const std::optional<int> mainThreadStatus = endedMainThreadStatus(childPid)) {
            ending = decode(*mainThreadStatus);
        }
        return ending.has_value();
    });
    return ending;
}

// Once the child is collected its process id may belong to another process, so nothing is sent.
void ChildProcess::sendSignal(int signalNumber) const
{
    if (started() && !status) {
        ::kill(childPid, signalNumber);
    }
}

std::optional<long> ChildProcess::residentKiB() const
{
    const long kib = statusField(childPid, "VmRSS:");
    return kib > 0 ? std::optional<long>(kib) : std::nullopt;
}

std::string ChildProcess::threadStates() const
{
    return ::threadStates(childPid);
}

std::string ChildProcess::mainThreadWaitChannel() const
{
    return started() ? readFile("/proc/" + std::to_string(childPid) + "/wchan") : std::string();
}

StoppedProcess::StoppedProcess(pid_t pid)
    : stoppedPid(pid)
{
    // To kill(), 0 or a negative id means a whole group of processes, or every one.
    if (stoppedPid > 0) {
        kill(stoppedPid, SIGSTOP);
    }
}

StoppedProcess::~StoppedProcess()
{
    if (stoppedPid > 0) {
        kill(stoppedPid, SIGCONT);
    }
}

// Read afresh at each call: while the child runs, this is what it has written so far.
std::string ChildProcess::standardOutput() const
{
    return readFile(stdoutPath);
}

std::string ChildProcess::standardError() const
{
    return readFile(stderrPath);
}
