// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#include "XvfbServer.h"

#include "Deadline.h"
#include "ExpectedFrame.h"
#include "PrivateSession.h"
#include "TimeBounds.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool reaped(pid_t pid)
{
    int waitStatus = 0;
    return waitpid(pid, &waitStatus, WNOHANG) == pid;
}

} // namespace

XvfbServer::XvfbServer(const std::string& screen, const std::vector<std::string>& extraArguments)
{
    int readyPipe[2];
    if (pipe(readyPipe) != 0) {
        failure = "cannot make a pipe for Xvfb";
        return;
    }
    const std::string logPath = artifactPath("xvfb-" + std::to_string(getpid()) + ".log");
    const std::string readyFd = std::to_string(readyPipe[1]);
    // -noreset: by default Xvfb resets whenever its last client leaves, and
    // refuses connections while it does, so a window reopened at once could fail.
    std::vector<std::string> arguments{"Xvfb", "-displayfd", readyFd, "-screen", "0",
                                       screen, "-nolisten",  "tcp",   "-noreset"};
    arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
    const std::vector<char*> argv = execArguments(arguments);
    const std::vector<EnvironmentChange> environment = privateSessionEnvironment();

    serverPid = fork();
    if (serverPid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        applyEnvironment(environment);
        // The X server is not under test: no sanitizer shim for it.
        unsetenv("LD_PRELOAD");
        close(readyPipe[0]);
        const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int input = open("/dev/null", O_RDONLY);
        dup2(input, STDIN_FILENO);
        dup2(log, STDOUT_FILENO);
        dup2(log, STDERR_FILENO);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(readyPipe[1]);
    if (serverPid < 0) {
        close(readyPipe[0]);
        failure = "cannot fork for Xvfb";
        return;
    }

    // Xvfb writes its display number, then a newline, once it accepts clients.
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + bounds::kXServerReady;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd ready{readyPipe[0], POLLIN, 0};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (::poll(&ready, 1, static_cast<int>(left.count()) + 1) <= 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        char digit = 0;
        if (read(readyPipe[0], &digit, 1) != 1 || digit == '\n') {
            break;
        }
        number += digit;
    }
    close(readyPipe[0]);
    if (number.empty()) {
        failure = "Xvfb did not start within " + std::to_string(bounds::kXServerReady.count())
            + " ms (is the xvfb package installed?); its log: " + logPath;
        kill();
        return;
    }
    displayName = ":" + number;
}

XvfbServer::~XvfbServer()
{
    if (serverPid <= 0) {
        return;
    }
    ::kill(serverPid, SIGTERM);
    if (!pollUntil(bounds::kHelperStop, [this] { return reaped(serverPid); })) {
        ::kill(serverPid, SIGKILL);
        int waitStatus = 0;
        waitpid(serverPid, &waitStatus, 0);
    }
}

void XvfbServer::kill()
{
    if (serverPid <= 0) {
        return;
    }
    ::kill(serverPid, SIGKILL);
    int waitStatus = 0;
    waitpid(serverPid, &waitStatus, 0);
    serverPid = -1;
}

std::vector<EnvironmentChange> privateDisplayEnvironment(const std::string& display)
{
    std::vector<EnvironmentChange> environment = privateSessionEnvironment();
    environment.insert(environment.end(),
                       {
                           {"DISPLAY", display.empty() ? std::nullopt : std::optional<std::string>(display)},
                           {"WAYLAND_DISPLAY", std::nullopt},
                           {"SDL_VIDEODRIVER", std::nullopt},
                       });
    return environment;
}
