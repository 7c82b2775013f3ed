// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#include "XvfbServer.h"

#include "Files.h"
#include "Poll.h"
#include "PrivateSession.h"
#include "TimeBounds.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sstream>
#include <string_view>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Where every X server on this machine keeps its display's lock and socket.
constexpr const char* kLockFolder = "/tmp";
constexpr const char* kSocketFolder = "/tmp/.X11-unix";
constexpr std::string_view kLockPrefix = ".X";
constexpr std::string_view kLockSuffix = "-lock";
constexpr std::string_view kSocketPrefix = "X";
constexpr int kHexadecimal = 16;
constexpr std::size_t kLinkRoom = 64; // "socket:[INODE]", with room

std::string lockPathOf(int display)
{
    return std::string(kLockFolder) + "/" + std::string(kLockPrefix) + std::to_string(display)
        + std::string(kLockSuffix);
}

// The display number in `name` between `prefix` and `suffix`, if that is all it holds.
std::optional<int> displayNumberIn(std::string_view name, std::string_view prefix, std::string_view suffix)
{
    if (name.size() <= prefix.size() + suffix.size() || name.substr(0, prefix.size()) != prefix
        || name.substr(name.size() - suffix.size()) != suffix) {
        return std::nullopt;
    }
    const std::string_view number = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    int display = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), display);
    if (error != std::errc() || end != number.data() + number.size() || display < 0) {
        return std::nullopt;
    }
    return display;
}

// The process id a lock file holds, as text padded with spaces; 0 where it holds none.
pid_t lockOwner(const std::string& path)
{
    const std::string text = readFile(path);
    const std::size_t digits = text.find_first_not_of(' ');
    pid_t owner = 0;
    if (digits == std::string::npos
        || std::from_chars(text.data() + digits, text.data() + text.size(), owner).ec != std::errc() || owner < 0) {
        return 0;
    }
    return owner;
}

// Writes the lock of `display` for this process, where there is none yet.
bool writeLock(int display)
{
    // An X lock holds the process id as ten characters and a newline.
    std::array<char, 16> lockText{};
    const int length = std::snprintf(lockText.data(), lockText.size(), "%10d\n", static_cast<int>(getpid()));
    const int lock = open(lockPathOf(display).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
    if (lock < 0) {
        return false;
    }
    const bool written = write(lock, lockText.data(), length) == length;
    close(lock);
    if (!written) {
        unlink(lockPathOf(display).c_str());
    }
    return written;
}

// Takes over the lock of `display` where the process it names is gone, as X
// servers do. Claimants that find one such lock at once must not both take
// it, as they would by judging it, removing it and writing their own: the
// last to judge would remove the first one's new lock. So each locks the
// file it judges (flock) and takes it over only while the path still names
// that file; the others then find the new lock and its living holder.
bool takeOverEndedHoldersLock(int display)
{
    const std::string path = lockPathOf(display);
    const int judged = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (judged < 0) {
        return false;
    }
    bool taken = false;
    using FileStatus = struct stat;
    FileStatus opened{};
    FileStatus named{};
    if (flock(judged, LOCK_EX) == 0 && fstat(judged, &opened) == 0 && stat(path.c_str(), &named) == 0
        && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino) {
        const pid_t owner = lockOwner(path);
        const bool ended = owner > 0 && ::kill(owner, 0) != 0 && errno == ESRCH;
        taken = ended && unlink(path.c_str()) == 0 && writeLock(display);
    }
    close(judged);
    return taken;
}

// A connection to the display's abstract socket or its socket file, or -1
// where nothing listens there. Never blocking: a socket nobody accepts on
// fills its queue, and a blocking connect would then wait for good.
int connectToDisplay(int display, bool abstract)
{
    const std::string path = displaySocketPath(display);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0;
    path.copy(address.sun_path + offset, sizeof address.sun_path - offset - 1);
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
    const int connection = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // The socket calls take every address as the generic type.
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
    if (connection >= 0 && connect(connection, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        const int failure = errno;
        close(connection);
        errno = failure;
        return -1;
    }
    return connection;
}

// Whether a server listens on the display's abstract socket or its socket
// file (one whose queue is full as well).
bool someoneListensOn(int display)
{
    for (const bool abstract : {true, false}) {
        const int connection = connectToDisplay(display, abstract);
        if (connection >= 0) {
            close(connection);
            return true;
        }
        if (errno == EAGAIN) {
            return true;
        }
    }
    return false;
}

} // namespace

DisplayClaim::DisplayClaim(int lowest)
{
    // Far more than a machine runs at once.
    constexpr int kDisplayNumbers = 1000;
    for (int display = lowest; display < lowest + kDisplayNumbers && number < 0; ++display) {
        if (!writeLock(display) && !takeOverEndedHoldersLock(display)) {
            continue;
        }
        if (someoneListensOn(display)) {
            unlink(lockPathOf(display).c_str());
            continue;
        }
        number = display;
    }
}

DisplayClaim::~DisplayClaim()
{
    if (number >= 0) {
        // The socket the claim's server left, unless another's answers there.
        if (!someoneListensOn(number)) {
            unlink(displaySocketPath(number).c_str());
        }
        unlink(lockPathOf(number).c_str());
    }
}

XvfbServer::XvfbServer(const std::string& screen, const std::vector<std::string>& extraArguments)
{
    const auto deadline = std::chrono::steady_clock::now() + bounds::kXServerReady;
    int lowest = 0;
    while (true) {
        claim.reset();
        claim.emplace(lowest);
        if (claim->display() < 0) {
            failure = "no X display number is free to claim (/tmp/.X*-lock)";
            return;
        }
        const std::string problem = startOnTheClaim(screen, extraArguments, deadline);
        if (problem.empty()) {
            displayName = ":" + std::to_string(claim->display());
            return;
        }
        // A server that claims no lock (Xvfb given -displayfd) took the number in
        // this network namespace between the claim's look and the start: where
        // the program could have no namespace of its own, a testbed's servers
        // share it with the host's and the other testbeds' (each with a /tmp
        // of its own). The next number then, as Xvfb's own search goes on.
        const std::optional<ExitStatus> ended = server->poll();
        const bool taken = ended && server->standardError().find("server already running") != std::string::npos;
        kill();
        if (!taken || std::chrono::steady_clock::now() >= deadline) {
            failure = problem;
            return;
        }
        lowest = claim->display() + 1;
    }
}

std::string XvfbServer::startOnTheClaim(const std::string& screen, const std::vector<std::string>& extraArguments,
                                        std::chrono::steady_clock::time_point deadline)
{
    // Xvfb writes its display number, then a newline, into this pipe once it
    // accepts clients. Only the write end goes to the server.
    int readyPipe[2];
    if (pipe2(readyPipe, O_CLOEXEC) != 0 || fcntl(readyPipe[1], F_SETFD, 0) != 0) {
        return "cannot make a pipe for Xvfb";
    }
    // -nolock: the claim's lock is the server's. -noreset: by default Xvfb
    // resets whenever its last client leaves, and refuses connections
    // while it does, so a window reopened at once could fail.
    std::vector<std::string> arguments{"Xvfb",
                                       ":" + std::to_string(claim->display()),
                                       "-nolock",
                                       "-displayfd",
                                       std::to_string(readyPipe[1]),
                                       "-screen",
                                       "0",
                                       screen,
                                       "-nolisten",
                                       "tcp",
                                       "-noreset"};
    arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
    std::vector<EnvironmentChange> environment = privateSessionEnvironment();
    // The X server is not under test: no sanitizer shim for it.
    environment.emplace_back("LD_PRELOAD", std::nullopt);
    const std::string name = "xvfb-" + std::to_string(getpid());
    server.emplace(arguments, environment, name);
    close(readyPipe[1]);

    std::string number;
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
    if (!number.empty()) {
        return {};
    }
    const std::string log = artifactPath(name + ".stderr");
    // A server that gave up closed the pipe as it ended: its status comes a moment later.
    pollUntil(bounds::kHelperStop, [&] { return server->poll().has_value(); });
    if (const std::optional<ExitStatus> ended = server->poll()) {
        return "Xvfb ended (" + toString(*ended) + ") on display :" + std::to_string(claim->display())
            + " before it took clients; its log: " + log;
    }
    return "Xvfb did not start within " + std::to_string(bounds::kXServerReady.count())
        + " ms (is the xvfb package installed?); its log: " + log;
}

XvfbServer::~XvfbServer()
{
    if (server) {
        server->stop(bounds::kHelperStop);
    }
}

pid_t XvfbServer::pid() const
{
    return server ? server->pid() : -1;
}

void XvfbServer::kill()
{
    if (server) {
        const pid_t killed = server->pid();
        server->kill(bounds::kHelperStop);
        removeDisplayFilesOf(killed);
    }
}

std::vector<DisplayLock> displayLocks()
{
    std::vector<DisplayLock> locks;
    for (const std::string& name : folderEntries(kLockFolder)) {
        const std::optional<int> display = displayNumberIn(name, kLockPrefix, kLockSuffix);
        if (!display) {
            continue;
        }
        DisplayLock lock;
        lock.display = *display;
        lock.path = std::string(kLockFolder) + "/" + name;
        lock.owner = lockOwner(lock.path);
        locks.push_back(lock);
    }
    return locks;
}

std::string displaySocketPath(int display)
{
    return std::string(kSocketFolder) + "/X" + std::to_string(display);
}

namespace {

// The inodes ("socket:[N]", as a descriptor's link names them) of the Unix
// sockets bound to `name` that listen, from /proc/net/unix: a line a
// socket, "Num RefCount Protocol Flags Type St Inode Path", a listening
// socket's flags holding __SO_ACCEPTCON (00010000), an abstract name
// written with "@".
std::vector<std::string> listeningSocketsNamed(const std::string& name)
{
    constexpr unsigned long kListening = 0x10000;
    std::istringstream table(readFile("/proc/net/unix"));
    std::string line;
    std::vector<std::string> listening;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot;
        std::string references;
        std::string protocol;
        std::string flags;
        std::string type;
        std::string state;
        std::string inode;
        std::string path;
        if (fields >> slot >> references >> protocol >> flags >> type >> state >> inode >> path && path == name
            && (std::strtoul(flags.c_str(), nullptr, kHexadecimal) & kListening) != 0) {
            listening.push_back("socket:[" + inode + "]");
        }
    }
    return listening;
}

} // namespace

bool socketListens(const std::string& path)
{
    return !listeningSocketsNamed(path).empty();
}

bool listensOnAbstractSocket(pid_t owner, int display)
{
    const std::vector<std::string> listening = listeningSocketsNamed("@" + displaySocketPath(display));
    // The owner and its descendants: a compositor hands its listening
    // sockets to the Xwayland it starts, and may close its own.
    std::vector<std::string> processes{std::to_string(owner)};
    for (std::size_t next = 0; next < processes.size(); ++next) {
        const std::string tasks = "/proc/" + processes[next] + "/task";
        for (const std::string& task : folderEntries(tasks)) {
            std::istringstream children(readFile(tasks + "/" + task + "/children"));
            for (std::string child; children >> child;) {
                processes.push_back(child);
            }
        }
        const std::string descriptors = "/proc/" + processes[next] + "/fd";
        for (const std::string& descriptor : folderEntries(descriptors)) {
            char target[kLinkRoom] = {};
            const std::string link = descriptors + "/" + descriptor;
            if (readlink(link.c_str(), target, sizeof target - 1) > 0
                && std::find(listening.begin(), listening.end(), target) != listening.end()) {
                return true;
            }
        }
    }
    return false;
}

bool answersXConnection(int display, std::chrono::milliseconds bound)
{
    const int connection = connectToDisplay(display, true);
    if (connection < 0) {
        return false;
    }
    // The X protocol's connection setup, least significant byte first and
    // with no authorisation: byte order, unused, protocol 11.0, the lengths
    // of the authorisation's name and data, unused.
    constexpr std::array<unsigned char, 12> kSetup{'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    bool answered = false;
    if (write(connection, kSetup.data(), kSetup.size()) == static_cast<ssize_t>(kSetup.size())) {
        pollfd reply{connection, POLLIN, 0};
        unsigned char status = 0;
        answered = ::poll(&reply, 1, static_cast<int>(bound.count())) == 1 && read(connection, &status, 1) == 1;
    }
    close(connection);
    return answered;
}

void removeDisplayFilesOf(pid_t owner)
{
    if (owner <= 0 || ::kill(owner, 0) == 0 || errno != ESRCH) {
        return;
    }
    for (const DisplayLock& lock : displayLocks()) {
        if (lock.owner == owner) {
            unlink(displaySocketPath(lock.display).c_str());
            unlink(lock.path.c_str());
        }
    }
}

StaleSocketHold::StaleSocketHold()
{
    for (const std::string& name : folderEntries(kSocketFolder)) {
        const std::optional<int> display = displayNumberIn(name, kSocketPrefix, "");
        // A server makes its lock before its socket: one that has a lock is
        // another's to judge.
        if (display && writeLock(*display)) {
            held.push_back(*display);
        }
    }
}

StaleSocketHold::~StaleSocketHold()
{
    for (const int display : held) {
        unlink(lockPathOf(display).c_str());
    }
}
