// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

// How each kind of desktop starts: a window manager on a private X
// server, weston's headless Xwayland, a nested compositor with its row's
// options, and mutter headless with its screen cast.

#include "DesktopRows.h"

#include "DisplayNamespace.h"
#include "Files.h"
#include "Poll.h"
#include "PrivateSession.h"
#include "TimeBounds.h"
#include "XvfbServer.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

bool DesktopStack::startWestonXwayland()
{
    // Weston picks a free X display for Xwayland and says which in its log.
    const StaleSocketHold staleSockets;
    const std::string log = artifactPath("weston-" + std::to_string(getpid()) + ".log");
    std::remove(log.c_str());
    manager.emplace(std::vector<std::string>{"weston", "--backend=headless-backend.so", "--xwayland",
                                             "--socket=proctex-" + std::to_string(getpid()), "--width=1024",
                                             "--height=768", "--idle-time=0", "--log=" + log},
                    privateSessionEnvironment(), "desktop-" + desktopName(kind) + "-manager");
    pollUntil(bounds::kCompositorReady,
              [&] { return manager->poll().has_value() || !announcedXDisplay(readFile(log)).empty(); });
    displayName = announcedXDisplay(readFile(log));
    if (displayName.empty()) {
        const std::optional<ExitStatus> ended = manager->poll();
        failure = (ended ? "weston ended (" + toString(*ended) + ") before it gave an X display"
                         : "weston gave no X display within " + boundText(bounds::kCompositorReady))
            + "; its log: " + log;
        return false;
    }
    return true;
}

namespace {

// The user a compositor that refuses root runs as where the suite runs as
// root: Debian's first ordinary user.
constexpr int kMappedUser = 1000;

// The Wayland socket a compositor named itself in its own runtime folder
// ("wayland-N", beside its lock file), or "".
std::string ownSocketIn(const std::string& folder)
{
    constexpr std::string_view kPrefix = "wayland-";
    for (const std::string& name : folderEntries(folder)) {
        struct stat status = {};
        if (name.compare(0, kPrefix.size(), kPrefix) == 0 && stat((folder + "/" + name).c_str(), &status) == 0
            && S_ISSOCK(status.st_mode)) {
            return name;
        }
    }
    return {};
}

} // namespace

void DesktopStack::startNested()
{
    const DesktopRow& row = rowOf(kind);
    xServer.emplace(kNestedScreen);
    if (!xServer->ready()) {
        failure = xServer->error();
        return;
    }
    displayName = xServer->display();
    const std::string tag = desktopName(kind) + "-" + std::to_string(getpid());
    const std::string socketPath = makeRuntimeFolder(tag);
    std::vector<EnvironmentChange> environment = privateDisplayEnvironment(displayName);
    environment.emplace_back("XDG_RUNTIME_DIR", runtimeFolder);
    if (row.start == Start::NestedKwin) {
        environment.emplace_back("XDG_CONFIG_HOME", makeConfigFolder(tag));
    }
    std::vector<std::string> command = row.command;
    NestedLaunch launch{tag, displayName, waylandSocket, startedAsInASession(row), command, environment};
    if (const std::string problem = row.nestedOptions != nullptr ? row.nestedOptions(launch) : std::string();
        !problem.empty()) {
        failure = problem;
        return;
    }
    const bool namesOwnSocket = launch.waylandSocket.empty();
    // Mutter and KWin keep their state on a session bus.
    if (row.sessionBus) {
        if (!startBus()) {
            return;
        }
        environment.emplace_back("DBUS_SESSION_BUS_ADDRESS", busAddress);
    }
    manager.emplace(command, environment, "desktop-" + desktopName(kind) + "-manager");
    XClient client(displayName);
    // The socket file is there from the compositor's bind(); a client that
    // connects before its listen() is refused.
    const auto socketListening = [&] {
        if (namesOwnSocket) {
            waylandSocket = ownSocketIn(runtimeFolder);
            return !waylandSocket.empty() && socketListens(runtimeFolder + "/" + waylandSocket);
        }
        return socketListens(socketPath);
    };
    const auto comesUp = [&] {
        return pollUntil(bounds::kCompositorReady, [&] {
            return manager->poll().has_value()
                || (socketListening() && client.findWindow(kNestedOutputWidth, kNestedOutputHeight));
        });
    };
    bool up = comesUp();
    if (manager->poll() && !row.rootRefusal.empty() && geteuid() == 0
        && manager->standardError().find(row.rootRefusal) != std::string::npos) {
        // Root outside is that user inside, so the compositor owns the
        // runtime folder made for it, and its Xwayland takes the test's
        // connections and the program's as its own user's.
        command.insert(command.begin(),
                       {"unshare", "--user", "--map-user=" + std::to_string(kMappedUser),
                        "--map-group=" + std::to_string(kMappedUser), "--"});
        manager.emplace(command, environment, "desktop-" + desktopName(kind) + "-manager-mapped");
        up = comesUp();
    }
    if (!up || manager->poll()) {
        failure = desktopName(kind) + " did not come up on " + displayName + " within "
            + boundText(bounds::kCompositorReady) + howTheManagerEnded() + "; stderr: " + manager->standardError();
        return;
    }
    // A Wayland row gets the Xwayland too where SDL prefers Wayland, to
    // show that it takes Wayland when given both, as in a session.
    if (row.through == Through::Xwayland || launch.withXwayland) {
        if (const std::string missing = findNestedXwayland(); !missing.empty()) {
            failure = desktopName(kind) + " " + missing + "; stderr: " + manager->standardError();
            return;
        }
        // The compositor's Xwayland answers before its X window manager
        // runs there. A window mapped in between is taken in afterwards, as
        // one that was there before it, and mutter 43 gives such a window
        // no focus: its frame then lights no button under the pointer.
        waitForWindowManager(xwaylandDisplay);
    }
}

// The compositor's runtime folder is its own, so that its Wayland socket
// and its Xwayland cookie are the only ones there: one test program's cases
// share the folder, and a compositor a case killed leaves its cookie behind,
// which the next mutter's clients would take and be refused with ("Invalid
// MIT-MAGIC-COOKIE-1 key"). Returns the socket's path.
std::string DesktopStack::makeRuntimeFolder(const std::string& tag)
{
    runtimeFolder = privateRuntimeFolder() + "/" + tag;
    mkdir(runtimeFolder.c_str(), S_IRWXU);
    for (const std::string& name : folderEntries(runtimeFolder)) {
        if (name.compare(0, kXwaylandCookiePrefix.size(), kXwaylandCookiePrefix) == 0) {
            std::remove((runtimeFolder + "/" + name).c_str());
        }
    }
    waylandSocket = "proctex-wayland";
    const std::string socketPath = runtimeFolder + "/" + waylandSocket;
    std::remove(socketPath.c_str());
    return socketPath;
}

// Each KWin started starts from settings of its own, none: the cases kill
// compositors at any moment, and one killed while it saved its settings
// can leave the next one waiting. KWin saves through KConfig,
// whose lock file (Qt's QLockFile, kwinrc.lock) is made first and gets its
// owner's pid a moment later; a KWin killed in between leaves it empty, and
// every KWin after it that saves into the same folder waits until the file
// is 30 s old (Debian 12's KWin 5.27 at start-up, in Workspace::init,
// while its socket and window are already up; docs/testing.md).
std::string DesktopStack::makeConfigFolder(const std::string& tag)
{
    const std::string folder = privateRuntimeFolder() + "/config-" + tag;
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    mkdir(folder.c_str(), S_IRWXU);
    return folder;
}

// Mutter 50 dropped its nested mode. Headless, it shows its output nowhere
// the test can read, but through Xwayland the program's X window can be read
// and driven as under weston's Xwayland, and the X client that draws
// mutter's frames (mutter-x11-frames) takes XTest clicks on them. A native
// Wayland client is seen and driven through mutter's screen cast and
// remote desktop instead, with PipeWire and WirePlumber started first.
void DesktopStack::startHeadlessMutter()
{
    const bool throughCast = rowOf(kind).through == Through::Wayland;
    if (throughCast) {
        if (const char* missing = ScreenCast::missing()) {
            cannotRunBecause = missing;
            return;
        }
        for (const char* program : {"pipewire", "wireplumber"}) {
            if (findOnPath(program).empty()) {
                cannotRunBecause = std::string(program) + " is not installed (Debian's packages: pipewire wireplumber)";
                return;
            }
        }
        // WirePlumber before 0.5 (Debian 12) has no profiles: its defaults
        // would open the machine's sound and video devices, and a policy
        // of its own is a Lua configuration of that version alone.
        if (lacksOption("wireplumber", "--profile")) {
            cannotRunBecause =
                "this release's wireplumber offers no --profile, to run it without the machine's devices";
            return;
        }
    }
    // Xwayland puts its sockets there, and no X server may have made it yet.
    makeDisplaySocketFolder();
    const std::string tag = desktopName(kind) + "-" + std::to_string(getpid());
    makeRuntimeFolder(tag);
    if (!startBus()) {
        return;
    }
    std::vector<EnvironmentChange> environment = privateSessionEnvironment();
    environment.emplace_back("XDG_RUNTIME_DIR", runtimeFolder);
    environment.emplace_back("DBUS_SESSION_BUS_ADDRESS", busAddress);
    if (throughCast) {
        media.emplace(runtimeFolder, busAddress, "desktop-" + tag);
        if (!media->ready()) {
            failure = media->error();
            return;
        }
        const auto reachMedia = MediaServices::environment();
        environment.insert(environment.end(), reachMedia.begin(), reachMedia.end());
    }
    manager.emplace(std::vector<std::string>{"mutter", "--wayland", "--headless", "--virtual-monitor",
                                             nestedOutputSize(), "--wayland-display", waylandSocket},
                    environment, "desktop-" + desktopName(kind) + "-manager");
    if (const std::string missing = findNestedXwayland(); !missing.empty()) {
        failure = desktopName(kind) + " (headless mutter) " + missing + "; stderr: " + manager->standardError();
        return;
    }
    headless = !throughCast;
    displayName = xwaylandDisplay;
    if (!waitForWindowManager(displayName) || !throughCast) {
        return;
    }
    cast.emplace(*media, busAddress);
    if (!cast->ready()) {
        failure =
            desktopName(kind) + "'s screen cast: " + cast->error() + "; mutter's stderr: " + manager->standardError();
    }
}
