// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

// How the program tells that its Wayland compositor has gone: by its own
// connection to the compositor's socket, found by the name libwayland
// connects by. A listening socket of the test's own stands in for the
// compositor, a connected one for SDL's connection to it; the desktop
// matrix kills real compositors.

#include "CompositorConnections.h"
#include "Environment.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

// A descriptor closed when it goes.
class Descriptor {
public:
    explicit Descriptor(int descriptor = -1)
        : number(descriptor)
    {
    }
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&&) = delete;
    Descriptor& operator=(Descriptor&&) = delete;

    [[nodiscard]] int get() const { return number; }
    void reset()
    {
        if (number >= 0) {
            close(number);
        }
        number = -1;
    }

private:
    int number;
};

sockaddr_un addressOf(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

// A compositor's socket at `path`, and the program's connection to it, both
// ends of it: the compositor's end is closed when the compositor goes.
struct CompositorStandIn {
    explicit CompositorStandIn(const std::string& socketPath)
        : path(socketPath)
    {
        const sockaddr_un address = addressOf(path);
        const auto* generic = reinterpret_cast<const sockaddr*>(&address);
        if (bind(listening.get(), generic, sizeof address) == 0 && listen(listening.get(), 1) == 0
            && connect(programsEnd.get(), generic, sizeof address) == 0) {
            compositorsEnd = std::make_optional<int>(accept(listening.get(), nullptr, nullptr));
        }
    }
    ~CompositorStandIn()
    {
        if (compositorsEnd && *compositorsEnd >= 0) {
            close(*compositorsEnd);
        }
        unlink(path.c_str());
    }
    CompositorStandIn(const CompositorStandIn&) = delete;
    CompositorStandIn& operator=(const CompositorStandIn&) = delete;
    CompositorStandIn(CompositorStandIn&&) = delete;
    CompositorStandIn& operator=(CompositorStandIn&&) = delete;

    [[nodiscard]] bool connected() const { return compositorsEnd && *compositorsEnd >= 0; }
    // The compositor closes its end of the program's connection: it died,
    // while its socket may live on (a wrapper that restarts it keeps it).
    void closeTheProgramsConnection()
    {
        close(*compositorsEnd);
        compositorsEnd.reset();
    }

    std::string path;
    Descriptor listening{socket(AF_UNIX, SOCK_STREAM, 0)};
    Descriptor programsEnd{socket(AF_UNIX, SOCK_STREAM, 0)};
    std::optional<int> compositorsEnd;
};

// A folder of the test's own for the sockets, removed when it goes.
class SocketFolder {
public:
    SocketFolder()
    {
        std::string pattern = "/tmp/proctex-compositor.XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) {
            path = pattern;
        }
    }
    ~SocketFolder() { rmdir(path.c_str()); }
    SocketFolder(const SocketFolder&) = delete;
    SocketFolder& operator=(const SocketFolder&) = delete;
    SocketFolder(SocketFolder&&) = delete;
    SocketFolder& operator=(SocketFolder&&) = delete;

    std::string path; // "" when it could not be made
};

struct SocketNaming {
    std::string name;
    std::string socketFile; // where the compositor listens, in the test's folder
    std::optional<std::string> waylandDisplay; // WAYLAND_DISPLAY; "@" stands for the folder
    bool runtimeFolderSet; // XDG_RUNTIME_DIR names the test's folder
    bool found; // whether the program's connection is found by that name
};

std::optional<std::string> inFolder(const std::optional<std::string>& value, const std::string& folder)
{
    if (!value || value->rfind('@', 0) != 0) {
        return value;
    }
    return folder + value->substr(1);
}

TEST(CompositorConnections, TheConnectionIsFoundByTheNameLibwaylandConnectsBy)
{
    const SocketFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const SocketNaming namings[] = {
        {"a name in the runtime folder", "wayland-7", "wayland-7", true, true},
        {"no name: wayland-0 in the runtime folder", "wayland-0", std::nullopt, true, true},
        {"a path of its own, no runtime folder", "by-path", "@/by-path", false, true},
        {"another compositor's name", "wayland-7", "wayland-8", true, false},
        {"a name but no runtime folder", "wayland-7", "wayland-7", false, false},
    };
    for (const SocketNaming& naming : namings) {
        SCOPED_TRACE(naming.name);
        CompositorStandIn compositor(folder.path + "/" + naming.socketFile);
        ASSERT_TRUE(compositor.connected()) << std::strerror(errno);
        applyEnvironment({{"WAYLAND_DISPLAY", inFolder(naming.waylandDisplay, folder.path)},
                          {"WAYLAND_SOCKET", std::nullopt},
                          {"XDG_RUNTIME_DIR", naming.runtimeFolderSet ? std::optional(folder.path) : std::nullopt}});

        CompositorConnections connections;
        connections.find();
        EXPECT_EQ(connections.watching(), naming.found);
        EXPECT_FALSE(connections.closed()) << "while the compositor is there";
        compositor.closeTheProgramsConnection();
        EXPECT_EQ(connections.closed(), naming.found) << "once the compositor closed the connection";
    }
}

TEST(CompositorConnections, DataWaitingOnTheConnectionIsNoLoss)
{
    const SocketFolder folder;
    ASSERT_FALSE(folder.path.empty());
    CompositorStandIn compositor(folder.path + "/wayland-busy");
    ASSERT_TRUE(compositor.connected()) << std::strerror(errno);
    applyEnvironment({{"WAYLAND_DISPLAY", "wayland-busy"}, {"XDG_RUNTIME_DIR", folder.path}});
    CompositorConnections connections;
    connections.find();
    ASSERT_TRUE(connections.watching());

    // Events the program has not read yet.
    constexpr char kEvents[] = "events";
    ASSERT_EQ(write(*compositor.compositorsEnd, kEvents, sizeof kEvents), static_cast<ssize_t>(sizeof kEvents));
    EXPECT_FALSE(connections.closed());
    // Closed with events still unread: gone all the same.
    compositor.closeTheProgramsConnection();
    EXPECT_TRUE(connections.closed());
}

} // namespace
