// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#include "DisplayNamespace.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kSocketFolder = "/tmp/.X11-unix";
// The mode every X server gives the folder: anyone makes sockets there,
// only their owner removes them.
constexpr mode_t kSocketFolderMode = S_IRWXU | S_IRWXG | S_IRWXO | S_ISVTX;

std::string failed(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

bool writeText(const char* path, const std::string& text)
{
    const int file = open(path, O_WRONLY | O_CLOEXEC);
    if (file < 0) {
        return false;
    }
    const bool written = write(file, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(file);
    return written;
}

// In a user namespace of its own the program keeps its own user and group
// and nothing else: the only map a process may give itself.
std::string mapOwnIds(uid_t user, gid_t group)
{
    if (!writeText("/proc/self/setgroups", "deny")) {
        return failed("cannot deny setgroups in the user namespace");
    }
    if (!writeText("/proc/self/uid_map", std::to_string(user) + " " + std::to_string(user) + " 1\n")
        || !writeText("/proc/self/gid_map", std::to_string(group) + " " + std::to_string(group) + " 1\n")) {
        return failed("cannot map the user into the user namespace");
    }
    return {};
}

} // namespace

void makeDisplaySocketFolder()
{
    if (mkdir(kSocketFolder, kSocketFolderMode) == 0) {
        chmod(kSocketFolder, kSocketFolderMode);
    }
}

namespace {

bool entered = false;

} // namespace

bool displaysAreOwn()
{
    return entered;
}

std::string enterPrivateDisplayNamespace()
{
    // The mount point.
    makeDisplaySocketFolder();
    const uid_t user = getuid();
    const gid_t group = getgid();
    // Root needs no user namespace for these, and keeps its user ids as
    // they are (a compositor that refuses root is started in one of its own).
    const int userNamespace = user == 0 ? 0 : CLONE_NEWUSER;
    if (unshare(userNamespace | CLONE_NEWNS | CLONE_NEWNET) != 0) {
        return failed("unshare");
    }
    if (userNamespace != 0) {
        if (std::string problem = mapOwnIds(user, group); !problem.empty()) {
            return problem;
        }
    }
    // Mounted here stays here: / may be shared with the machine's namespace.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return failed("cannot make the mounts private");
    }
    if (mount("proctex-x11-sockets", kSocketFolder, "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "mode=1777") != 0) {
        return failed("cannot mount a socket folder of its own");
    }
    entered = true;
    return {};
}
