// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#include "CompositorConnections.h"

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* kWaylandDisplayVariable = "WAYLAND_DISPLAY";
constexpr const char* kDefaultDisplay = "wayland-0";
constexpr const char* kRuntimeFolderVariable = "XDG_RUNTIME_DIR";
constexpr const char* kHandedOverVariable = "WAYLAND_SOCKET";

// SDL opens its connection at start-up, among the first descriptors; the
// search stops here even where the limit on open files is far higher.
constexpr rlim_t kHighestDescriptorSearched = 65536;
constexpr int kDoNotWait = 0;
constexpr short kHungUp = POLLHUP | POLLRDHUP | POLLERR;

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

bool isConnectedTo(int descriptor, const SocketPath& path)
{
    sockaddr_un peer{};
    socklen_t peerLength = sizeof peer;
    // The socket calls take every address as the generic type.
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
    auto* generic = reinterpret_cast<sockaddr*>(&peer);
    if (getpeername(descriptor, generic, &peerLength) != 0 || peer.sun_family != AF_UNIX
        || peerLength <= offsetof(sockaddr_un, sun_path)) {
        return false;
    }
    return std::strncmp(peer.sun_path, path, sizeof path) == 0;
}

} // namespace

bool compositorCanBeFound()
{
    SocketPath path = {};
    return std::getenv(kHandedOverVariable) != nullptr || compositorSocket(path);
}

void CompositorConnections::find()
{
    count = 0;
    SocketPath path = {};
    if (!compositorSocket(path)) {
        return;
    }
    rlimit openFiles{};
    const rlim_t searched = getrlimit(RLIMIT_NOFILE, &openFiles) == 0
        ? std::min(openFiles.rlim_cur, kHighestDescriptorSearched)
        : kHighestDescriptorSearched;
    for (rlim_t descriptor = 0; descriptor < searched && count < kMostWatched; ++descriptor) {
        if (isConnectedTo(static_cast<int>(descriptor), path)) {
            connections[count++] = pollfd{static_cast<int>(descriptor), POLLRDHUP, 0};
        }
    }
}

bool CompositorConnections::closed() const
{
    if (count == 0 || poll(connections.data(), count, kDoNotWait) <= 0) {
        return false;
    }
    for (int watched = 0; watched < count; ++watched) {
        if ((connections.at(watched).revents & kHungUp) != 0) {
            return true;
        }
    }
    return false;
}
