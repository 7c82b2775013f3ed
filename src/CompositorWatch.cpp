// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#include "CompositorWatch.h"

#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* kWaylandDisplayVariable = "WAYLAND_DISPLAY";
constexpr const char* kDefaultDisplay = "wayland-0";
constexpr const char* kRuntimeFolderVariable = "XDG_RUNTIME_DIR";

constexpr int kDoNotWait = 0;
constexpr int kWaitForever = -1;
constexpr short kHungUp = POLLHUP | POLLRDHUP | POLLERR | POLLNVAL;
constexpr int kDecimal = 10;
constexpr int kFirstDescriptorAfterStandardError = 3;
constexpr int kLostDisplayStatus = 1;

// A compositor that goes away closes its clients' connections one after
// another, SDL's possibly before the watch's. A crash inside SDL on its
// closed connection waits this long for the watch's to close too; a crash
// of any other cause is delayed by it once, then takes its course.
constexpr int kCompositorTeardownMs = 1000;

constexpr char kLostCompositorLine[] = "proctex: the display went away: the Wayland compositor closed the connection\n";

using SocketPath = char[sizeof(sockaddr_un::sun_path)];

bool isAbsolute(const char* path)
{
    return path != nullptr && *path == '/';
}

// The compositor's socket as libwayland finds it: WAYLAND_DISPLAY (by
// default "wayland-0"), a path of its own or a name in XDG_RUNTIME_DIR.
// False where there is none to find.
bool compositorSocket(SocketPath& path)
{
    const char* name = std::getenv(kWaylandDisplayVariable);
    if (name == nullptr) {
        name = kDefaultDisplay;
    }
    int length = 0;
    if (isAbsolute(name)) {
        length = std::snprintf(path, sizeof path, "%s", name);
    } else {
        const char* runtimeFolder = std::getenv(kRuntimeFolderVariable);
        if (!isAbsolute(runtimeFolder)) {
            return false;
        }
        length = std::snprintf(path, sizeof path, "%s/%s", runtimeFolder, name);
    }
    return length > 0 && static_cast<std::size_t>(length) < sizeof path;
}

// The descriptor WAYLAND_SOCKET hands over, read as libwayland reads it;
// -1 where none is, or the number names no open descriptor.
int handedOverDescriptor()
{
    const char* number = std::getenv(kHandedOverVariable);
    if (number == nullptr || *number == '\0') {
        return -1;
    }
    char* end = nullptr;
    errno = 0;
    const long descriptor = std::strtol(number, &end, kDecimal);
    if (errno != 0 || *end != '\0' || descriptor < 0 || descriptor > INT_MAX
        || fcntl(static_cast<int>(descriptor), F_GETFD) < 0) {
        return -1;
    }
    return static_cast<int>(descriptor);
}

// SDL tries Wayland unless SDL_VIDEODRIVER names drivers and none of them is Wayland.
bool sdlMayTakeWayland()
{
    const char* drivers = std::getenv(kVideoDriverVariable);
    return drivers == nullptr || *drivers == '\0' || std::strstr(drivers, kWaylandDriver) != nullptr;
}

// A connection of the process's own to the compositor: a second descriptor
// of the connection handed over, which stays open even once SDL has closed
// its own; otherwise a new connection to the socket libwayland connects to.
// -1 where there is no compositor to reach.
int holdConnection()
{
    const int handedOver = handedOverDescriptor();
    if (handedOver >= 0) {
        return fcntl(handedOver, F_DUPFD_CLOEXEC, kFirstDescriptorAfterStandardError);
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (!compositorSocket(address.sun_path)) {
        return -1;
    }
    const int connection = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The socket calls take every address as the generic type.
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
    if (connection >= 0 && connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        return connection;
    }
    if (connection >= 0) {
        close(connection);
    }
    return -1;
}

bool hasHungUp(int connection, int waitMs)
{
    pollfd watched{connection, POLLRDHUP, 0};
    int ready = poll(&watched, 1, waitMs);
    while (ready < 0 && errno == EINTR) {
        ready = poll(&watched, 1, waitMs);
    }
    return ready > 0 && (watched.revents & kHungUp) != 0;
}

// Set by whoever says why the program ends, then once it is said: lock-free,
// as signal handlers set and read them.
std::atomic_flag theLineIsClaimed = ATOMIC_FLAG_INIT;
std::atomic<bool> theLineIsOut{false};
// How long a thread that did not get to say the line waits for the one
// that did, before it ends the process all the same.
constexpr int kLineOutWaitMs = 1000;
constexpr long kNanosecondsPerMillisecond = 1000000;

// What the signal handlers see of the watch: they run on any thread, at any moment.
std::atomic<int> connectionWatched{-1};

// The faults a library makes on a dead connection.
constexpr std::array<int, 2> kCrashSignals{SIGSEGV, SIGBUS};
std::array<struct sigaction, kCrashSignals.size()> previousCrashActions{};

// The signature is sigaction's.
// cppcheck-suppress constParameterCallback
extern "C" void onCrash(int signalNumber, siginfo_t* info, void* /*context*/)
{
    const int connection = connectionWatched.load();
    if (connection >= 0 && hasHungUp(connection, kCompositorTeardownMs)) {
        CompositorWatch::endBecauseTheCompositorLeft();
    }
    // Not the compositor's loss: the action there was before takes it. A
    // fault recurs when the handler returns; a signal sent must be sent again.
    for (std::size_t index = 0; index < kCrashSignals.size(); ++index) {
        if (kCrashSignals.at(index) == signalNumber) {
            sigaction(signalNumber, &previousCrashActions.at(index), nullptr);
        }
    }
    if (info->si_code <= 0) {
        raise(signalNumber);
    }
}

void guardAgainstCrashes()
{
    struct sigaction guard = {};
    guard.sa_sigaction = onCrash;
    sigemptyset(&guard.sa_mask);
    guard.sa_flags = SA_SIGINFO;
    for (std::size_t index = 0; index < kCrashSignals.size(); ++index) {
        sigaction(kCrashSignals.at(index), &guard, &previousCrashActions.at(index));
    }
}

void stopGuardingAgainstCrashes()
{
    for (std::size_t index = 0; index < kCrashSignals.size(); ++index) {
        sigaction(kCrashSignals.at(index), &previousCrashActions.at(index), nullptr);
    }
}

struct WatchedDescriptors {
    int connection;
    int stopRequest;
};
// Handed to the thread; set before it starts, unchanged until it has returned.
WatchedDescriptors watchedByTheThread{-1, -1};

// The watching thread: it wakes only when the compositor closes the
// connection, and ends the program then, or when it is told to return.
// The signature is pthread_create's.
// cppcheck-suppress constParameterCallback
extern "C" void* watchTheCompositor(void* descriptors)
{
    const WatchedDescriptors watched = *static_cast<const WatchedDescriptors*>(descriptors);
    std::array<pollfd, 2> waits{pollfd{watched.connection, POLLRDHUP, 0}, pollfd{watched.stopRequest, POLLIN, 0}};
    while (true) {
        if (poll(waits.data(), waits.size(), kWaitForever) < 0) {
            if (errno == EINTR) {
                continue; // a debugger's stop; the thread takes no other signal
            }
            return nullptr; // the loop's own checks and the crash guard still watch
        }
        if (waits[1].revents != 0) {
            return nullptr;
        }
        if ((waits[0].revents & kHungUp) != 0) {
            CompositorWatch::endBecauseTheCompositorLeft();
        }
    }
}

} // namespace

bool compositorCanBeFound()
{
    SocketPath path = {};
    return std::getenv(kHandedOverVariable) != nullptr || compositorSocket(path);
}

CompositorWatch::~CompositorWatch()
{
    stop();
}

void CompositorWatch::start()
{
    if (watching() || !sdlMayTakeWayland()) {
        return;
    }
    connection = holdConnection();
    if (connection < 0) {
        return;
    }
    connectionWatched.store(connection);
    guardAgainstCrashes();

    stopRequest = eventfd(0, EFD_CLOEXEC);
    if (stopRequest < 0) {
        return; // the loop's own checks and the crash guard still watch
    }
    // The thread takes no signal: stop signals go to the main thread,
    // whose handlers shut SDL down.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    watchedByTheThread = {connection, stopRequest};
    watcherRunning = pthread_create(&watcher, nullptr, watchTheCompositor, &watchedByTheThread) == 0;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void CompositorWatch::stop()
{
    if (watcherRunning) {
        eventfd_write(stopRequest, 1);
        pthread_join(watcher, nullptr);
        watcherRunning = false;
    }
    if (stopRequest >= 0) {
        close(stopRequest);
        stopRequest = -1;
    }
    if (connection >= 0) {
        connectionWatched.store(-1);
        stopGuardingAgainstCrashes();
        close(connection);
        connection = -1;
    }
}

bool CompositorWatch::compositorLeft() const
{
    return watching() && hasHungUp(connection, kDoNotWait);
}

void CompositorWatch::endBecauseTheCompositorLeft()
{
    sayHowTheProgramEnds(kLostCompositorLine, kLastOnStderr);
    _exit(kLostDisplayStatus);
}

void CompositorWatch::sayHowTheProgramEnds(const char* line, bool lastOnStderr)
{
    if (theLineIsClaimed.test_and_set()) {
        for (int waited = 0; !theLineIsOut.load() && waited < kLineOutWaitMs; ++waited) {
            timespec oneMillisecond{0, kNanosecondsPerMillisecond};
            nanosleep(&oneMillisecond, nullptr);
        }
        return;
    }
    int lineGoesTo = STDERR_FILENO;
    if (lastOnStderr) {
        // The other threads run on until the process ends, and the
        // libraries in them may find the dead connection too: what they
        // would say of it from here on goes nowhere.
        const int stderrCopy = dup(STDERR_FILENO);
        const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (stderrCopy >= 0 && nowhere >= 0 && dup2(nowhere, STDERR_FILENO) >= 0) {
            lineGoesTo = stderrCopy;
        }
    }
    // Nothing is left to do if stderr cannot be written.
    [[maybe_unused]] const ssize_t written = write(lineGoesTo, line, std::strlen(line));
    theLineIsOut.store(true);
}
