// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

// How the program tells that its Wayland compositor has gone: a connection
// of its own to the socket libwayland connects to (or the one handed over
// in WAYLAND_SOCKET), watched from before SDL starts, which ends the
// program with status 1 and one line when the compositor closes it. A
// listening socket of the test's own stands in for the compositor; every
// case in which it goes runs in a child of its own (a death test), since
// the watch ends the process it runs in. The desktop matrix kills real
// compositors.

#include "CompositorWatch.h"
#include "Environment.h"
#include "Poll.h"
#include "PrivateSession.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using std::chrono::milliseconds;

// How long a child waits for the watch to end it once the compositor has
// gone, before it reports that nothing happened: far longer than the
// thread's wake-up takes.
constexpr milliseconds kWatchEnds{5000};
// How long the stand-in waits for the watch's connection.
constexpr milliseconds kConnectionAccepted{5000};

// How a death test's child ends when the watch did not end it.
constexpr int kNotWatching = 2;
constexpr int kLeftTooEarly = 3;
constexpr int kNeverEnded = 4;

const char* const kLostCompositor = "proctex: the display went away: the Wayland compositor closed the connection";

sockaddr_un addressOf(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

// A compositor's socket at `path`: it listens, accepts the program's
// connection and, when it goes, closes it and its socket.
class CompositorStandIn {
public:
    explicit CompositorStandIn(const std::string& socketPath)
        : path(socketPath)
    {
        const sockaddr_un address = addressOf(path);
        const auto* generic = reinterpret_cast<const sockaddr*>(&address);
        listening = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (bind(listening, generic, sizeof address) != 0 || listen(listening, 1) != 0) {
            close(listening);
            listening = -1;
        }
    }
    ~CompositorStandIn() { goAway(); }
    CompositorStandIn(const CompositorStandIn&) = delete;
    CompositorStandIn& operator=(const CompositorStandIn&) = delete;
    CompositorStandIn(CompositorStandIn&&) = delete;
    CompositorStandIn& operator=(CompositorStandIn&&) = delete;

    [[nodiscard]] bool listens() const { return listening >= 0; }

    // Takes the connection the program has made; false when none came.
    bool acceptsAConnection()
    {
        pollfd waiting{listening, POLLIN, 0};
        if (poll(&waiting, 1, static_cast<int>(kConnectionAccepted.count())) != 1) {
            return false;
        }
        accepted = accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
        return accepted >= 0;
    }

    // A connection to the socket, made for the program and handed over to it.
    [[nodiscard]] int connectionToHandOver() const
    {
        const sockaddr_un address = addressOf(path);
        const int connection = socket(AF_UNIX, SOCK_STREAM, 0);
        const auto* generic = reinterpret_cast<const sockaddr*>(&address);
        if (connection >= 0 && connect(connection, generic, sizeof address) != 0) {
            close(connection);
            return -1;
        }
        return connection;
    }

    // The compositor dies: the kernel closes its end of every connection.
    void goAway()
    {
        for (int* descriptor : {&accepted, &listening}) {
            if (*descriptor >= 0) {
                close(*descriptor);
                *descriptor = -1;
            }
        }
        unlink(path.c_str());
    }

private:
    std::string path;
    int listening = -1;
    int accepted = -1;
};

// A folder of the test's own for the sockets, removed when it goes. A death
// test's child ends without its destructors, so it removes its own as soon
// as the watch is connected (removeSocketFolder).
class SocketFolder {
public:
    SocketFolder()
    {
        std::string pattern = sessionTemporaryPrefix() + "compositor-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) {
            path = pattern;
            const bool linked = mkdir((path + "/real").c_str(), S_IRWXU) == 0
                && symlink((path + "/real").c_str(), (path + "/link").c_str()) == 0;
            if (!linked) {
                path.clear();
            }
        }
    }
    ~SocketFolder()
    {
        unlink((path + "/link").c_str());
        rmdir((path + "/real").c_str());
        rmdir(path.c_str());
    }
    SocketFolder(const SocketFolder&) = delete;
    SocketFolder& operator=(const SocketFolder&) = delete;
    SocketFolder(SocketFolder&&) = delete;
    SocketFolder& operator=(SocketFolder&&) = delete;

    std::string path; // "" when it could not be made; the sockets go in path/real, reached also as path/link
};

// The socket folder of a death test's child, gone once the watch holds its
// connection: that connection, and the one accepted, need no path.
void removeSocketFolder(const std::string& folder)
{
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// Spends the rest of a death test's child waiting for the watch to end it.
[[noreturn]] void waitForTheWatchToEndUs()
{
    pollUntil(kWatchEnds, [] { return false; });
    _exit(kNeverEnded);
}

// "@" in a value stands for the test's folder.
std::optional<std::string> inFolder(const std::optional<std::string>& value, const std::string& folder)
{
    if (!value || value->rfind('@', 0) != 0) {
        return value;
    }
    return folder + value->substr(1);
}

struct SocketNaming {
    std::string name;
    std::string socketFile; // where the compositor listens, under the test's folder's "real"
    std::optional<std::string> waylandDisplay; // WAYLAND_DISPLAY
    std::optional<std::string> runtimeFolder; // XDG_RUNTIME_DIR
};

// In a death test's child: the watch started where `naming` says, the
// compositor there goes.
[[noreturn]] void startAndLoseTheCompositor(const std::string& folder, const SocketNaming& naming)
{
    CompositorStandIn compositor(folder + "/real/" + naming.socketFile);
    applyEnvironment({{"WAYLAND_DISPLAY", inFolder(naming.waylandDisplay, folder)},
                      {"WAYLAND_SOCKET", std::nullopt},
                      {"SDL_VIDEODRIVER", std::nullopt},
                      {"XDG_RUNTIME_DIR", inFolder(naming.runtimeFolder, folder)}});
    CompositorWatch watch;
    watch.start();
    const bool watched = compositor.listens() && watch.watching() && compositor.acceptsAConnection();
    removeSocketFolder(folder);
    if (!watched) {
        _exit(kNotWatching);
    }
    if (watch.compositorLeft()) {
        _exit(kLeftTooEarly);
    }
    compositor.goAway();
    waitForTheWatchToEndUs();
}

class CompositorWatchTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The children fork from a test program that runs no thread of its own.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        ASSERT_FALSE(folder.path.empty());
    }

    SocketFolder folder;
};

// However the environment spells the way to the compositor's socket, the
// watch reaches the compositor there and ends the program when it goes.
TEST_F(CompositorWatchTest, EndsTheProgramWhenTheCompositorGoesHoweverItsSocketIsSpelled)
{
    const SocketNaming namings[] = {
        {"a name in the runtime folder", "wayland-7", "wayland-7", "@/real"},
        {"no name: wayland-0 in the runtime folder", "wayland-0", std::nullopt, "@/real"},
        {"the runtime folder with a trailing slash", "wayland-7", "wayland-7", "@/real/"},
        {"the runtime folder through a symlink", "wayland-7", "wayland-7", "@/link"},
        {"a path of its own with . and .., no runtime folder", "by-path", "@/real/./../link/by-path", std::nullopt},
    };
    for (const SocketNaming& naming : namings) {
        SCOPED_TRACE(naming.name);
        EXPECT_EXIT(startAndLoseTheCompositor(folder.path, naming), testing::ExitedWithCode(1), kLostCompositor);
    }
}

// The handed-over case in a death test's child: the compositor's events
// that SDL has not read yet are no loss; its going is.
[[noreturn]] void handOverAndLoseTheCompositor(const std::string& folder, bool socketPair)
{
    CompositorStandIn compositor(folder + "/real/wayland-7");
    std::array<int, 2> ends{-1, -1}; // the program's, the compositor's
    if (socketPair) {
        socketpair(AF_UNIX, SOCK_STREAM, 0, ends.data());
    } else {
        ends[0] = compositor.connectionToHandOver();
    }
    // The name leads nowhere: only the handed-over connection reaches the compositor.
    applyEnvironment({{"WAYLAND_DISPLAY", "wayland-none"},
                      {"WAYLAND_SOCKET", std::to_string(ends[0])},
                      {"SDL_VIDEODRIVER", std::nullopt},
                      {"XDG_RUNTIME_DIR", folder + "/real"}});
    CompositorWatch watch;
    watch.start();
    const bool watched = ends[0] >= 0 && watch.watching() && (socketPair || compositor.acceptsAConnection());
    removeSocketFolder(folder);
    if (!watched) {
        _exit(kNotWatching);
    }
    constexpr char kEvents[] = "events";
    if (socketPair && write(ends[1], kEvents, sizeof kEvents) < 0) {
        _exit(kNotWatching);
    }
    if (watch.compositorLeft()) {
        _exit(kLeftTooEarly);
    }
    if (socketPair) {
        close(ends[1]);
    }
    compositor.goAway();
    waitForTheWatchToEndUs();
}

// The connection handed over in WAYLAND_SOCKET is SDL's: the watch keeps a
// descriptor of its own of it. A launcher hands over one end of a socket
// pair (weston's client=) or a connection it made to the socket.
TEST_F(CompositorWatchTest, WatchesTheConnectionHandedOver)
{
    SCOPED_TRACE("a socket pair");
    EXPECT_EXIT(handOverAndLoseTheCompositor(folder.path, true), testing::ExitedWithCode(1), kLostCompositor);
    SCOPED_TRACE("a connection to the socket");
    EXPECT_EXIT(handOverAndLoseTheCompositor(folder.path, false), testing::ExitedWithCode(1), kLostCompositor);
}

// Where SDL cannot reach a compositor, or is told not to try, nothing is
// watched, and nothing would end the program.
TEST_F(CompositorWatchTest, WatchesNothingWhereSdlWillNotTakeWayland)
{
    CompositorStandIn compositor(folder.path + "/real/wayland-7");
    ASSERT_TRUE(compositor.listens()) << std::strerror(errno);
    const int closedDescriptor = dup(STDIN_FILENO);
    close(closedDescriptor);
    const std::vector<std::pair<std::string, std::vector<EnvironmentChange>>> cases = {
        {"another compositor's name", {{"WAYLAND_DISPLAY", "wayland-8"}, {"XDG_RUNTIME_DIR", folder.path + "/real"}}},
        {"a name but no runtime folder", {{"WAYLAND_DISPLAY", "wayland-7"}, {"XDG_RUNTIME_DIR", std::nullopt}}},
        {"SDL told to take X11",
         {{"WAYLAND_DISPLAY", "wayland-7"}, {"XDG_RUNTIME_DIR", folder.path + "/real"}, {"SDL_VIDEODRIVER", "x11"}}},
        {"WAYLAND_SOCKET naming a closed descriptor",
         {{"WAYLAND_DISPLAY", "wayland-8"},
          {"XDG_RUNTIME_DIR", folder.path + "/real"},
          {"WAYLAND_SOCKET", std::to_string(closedDescriptor)}}},
    };
    for (const auto& [name, environment] : cases) {
        SCOPED_TRACE(name);
        applyEnvironment({{"WAYLAND_SOCKET", std::nullopt}, {"SDL_VIDEODRIVER", std::nullopt}});
        applyEnvironment(environment);
        CompositorWatch watch;
        watch.start();
        EXPECT_FALSE(watch.watching());
        EXPECT_FALSE(watch.compositorLeft());
    }
    applyEnvironment({{"WAYLAND_SOCKET", std::nullopt}, {"SDL_VIDEODRIVER", std::nullopt}});
}

// A library that crashes on the dead connection before the watch's thread
// has ended the program ends it the same way; a crash of any other cause
// stays the crash it is.
// In a death test's child: the watch started, the compositor gone or not,
// and then a crash.
[[noreturn]] void crashWithTheWatchOn(const std::string& folder, bool compositorGone)
{
    CompositorStandIn compositor(folder + "/real/wayland-7");
    applyEnvironment({{"WAYLAND_DISPLAY", "wayland-7"},
                      {"WAYLAND_SOCKET", std::nullopt},
                      {"SDL_VIDEODRIVER", std::nullopt},
                      {"XDG_RUNTIME_DIR", folder + "/real"}});
    CompositorWatch watch;
    watch.start();
    const bool watched = watch.watching() && compositor.acceptsAConnection();
    removeSocketFolder(folder);
    if (!watched) {
        _exit(kNotWatching);
    }
    if (compositorGone) {
        compositor.goAway();
    }
    raise(SIGSEGV);
    waitForTheWatchToEndUs();
}

// A library that crashes on the dead connection before the watch's thread
// has ended the program ends it the same way; a crash of any other cause
// stays the crash it is.
TEST_F(CompositorWatchTest, ACrashOnTheDeadConnectionEndsLikeTheLoss)
{
    EXPECT_EXIT(crashWithTheWatchOn(folder.path, true), testing::ExitedWithCode(1), kLostCompositor);

#ifdef PROCTEX_SANITIZED
    // AddressSanitizer reports the fault and exits.
    EXPECT_EXIT(crashWithTheWatchOn(folder.path, false), testing::ExitedWithCode(1), "AddressSanitizer: SEGV");
#else
    EXPECT_EXIT(crashWithTheWatchOn(folder.path, false), testing::KilledBySignal(SIGSEGV), "");
#endif
}

} // namespace
