// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

// The desktop object's life: what it is started as, how the program
// reaches it, and the order it is stopped in.

#include "DesktopRows.h"

#include "Poll.h"
#include "PrivateSession.h"
#include "TimeBounds.h"

DesktopStack::DesktopStack(Desktop desktop)
    : kind(desktop)
{
    const DesktopRow& row = rowOf(desktop);
    const std::string missing = missingProgram(row);
    if (!missing.empty()) {
        cannotRunBecause = missing + " is not installed (Debian's packages: " + row.packages
            + (row.sessionBus ? " dbus-daemon" : "") + ")";
        return;
    }
    if (!row.requiredOption.empty() && lacksOption(row.command.front(), row.requiredOption)) {
        cannotRunBecause = "this release's " + row.command.front() + " no longer offers " + row.requiredOption
            + " (its --help does not name it)";
        for (const std::string& other : rowsStartedHeadlessWithout(row)) {
            cannotRunBecause += "; " + other + " runs headless there itself";
        }
        return;
    }
    if (row.showsNoWindowUnderFakedClock && clockIsFaked()) {
        // Weston under libfaketime (+291 days) maps no client
        // window, with its monotonic clocks faked or not, while proctex
        // alone under it draws on a weston of the real time.
        cannotRunBecause = row.compositor
            + " on its X11 backend shows no client's window under a faked clock (libfaketime, as "
              "reprotest's time variation runs a build); run this case without faketime";
        return;
    }
    if (row.minimumSdl2) {
        // SDL2 2.26 (Debian 12) gives sway no size hints (no set_min_size
        // or set_max_size) for its window of fixed size, so sway tiles it,
        // and SDL takes the tile's size for its buffers: the picture sits
        // in a corner of a larger black window. 2.32 (Debian 13) gives them,
        // and sway floats it at its size.
        if (const auto version = realSdl2Version(); version && *version < *row.minimumSdl2) {
            cannotRunBecause = "SDL2 " + std::to_string((*version)[0]) + "." + std::to_string((*version)[1]) + "."
                + std::to_string((*version)[2]) + " " + row.olderSdl2Shows;
            return;
        }
    }
    switch (row.start) {
    case Start::NestedMutter:
        if (!row.headlessWithout.empty() && lacksOption(row.command.front(), row.headlessWithout)) {
            startHeadlessMutter();
            return;
        }
        startNested();
        return;
    case Start::HeadlessMutter:
        startHeadlessMutter();
        return;
    case Start::NestedWeston:
    case Start::NestedKwin:
    case Start::NestedWlroots:
        startNested();
        return;
    case Start::WestonXwayland:
        if (!startWestonXwayland()) {
            return;
        }
        break;
    case Start::WindowManager:
        xServer.emplace();
        if (!xServer->ready()) {
            failure = xServer->error();
            return;
        }
        displayName = xServer->display();
        std::vector<EnvironmentChange> environment = privateDisplayEnvironment(displayName);
        if (row.sessionBus) {
            if (!startBus()) {
                return;
            }
            environment.emplace_back("DBUS_SESSION_BUS_ADDRESS", busAddress);
        }
        manager.emplace(row.command, environment, "desktop-" + row.name + "-manager");
        break;
    }
    waitForWindowManager(displayName);
}

DesktopStack::~DesktopStack()
{
    // The cast's sessions end while mutter still answers; PipeWire and
    // the bus outlive it.
    cast.reset();
    stop(manager);
    media.reset();
    bus.reset();
}

std::string DesktopStack::managerState() const
{
    const std::string xwayland = xwaylandDisplay.empty() ? "" : " (its Xwayland: " + xwaylandDisplay + ")";
    return manager ? desktopName(kind) + xwayland + "'s threads: " + manager->threadStates() : "no window manager";
}

std::string DesktopStack::howTheManagerEnded()
{
    const auto status = manager ? manager->poll() : std::nullopt;
    return status ? " (it ended: " + toString(*status) + ")" : "";
}

DisplayAccess DesktopStack::access() const
{
    const DesktopRow& row = rowOf(kind);
    switch (row.through) {
    case Through::X11:
        break;
    case Through::Xwayland:
        if (headless) {
            return {displayName, {{"XAUTHORITY", xwaylandAuthority}}, KeyFocus::Requested, {}};
        }
        return {
            displayName,
            {{"DISPLAY", xwaylandDisplay},
             {"XAUTHORITY", xwaylandAuthority.empty() ? std::nullopt : std::optional<std::string>(xwaylandAuthority)}},
            row.keyFocus,
            pictureInNestedOutput};
    case Through::Wayland: {
        // In a session both displays are set, and SDL picks its driver:
        // given the compositor's Xwayland, SDL3 takes Wayland where the
        // compositor paces frames for it, and SDL2 X11; elsewhere the
        // driver is named.
        const bool both = givesBothDisplays();
        std::vector<EnvironmentChange> environment{
            {"DISPLAY", both ? std::optional<std::string>(xwaylandDisplay) : std::nullopt},
            {"XAUTHORITY",
             both && !xwaylandAuthority.empty() ? std::optional<std::string>(xwaylandAuthority) : std::nullopt},
            {"XDG_RUNTIME_DIR", runtimeFolder},
            {"WAYLAND_DISPLAY", waylandSocket},
            {"SDL_VIDEODRIVER", startedAsInASession(row) ? std::nullopt : std::optional<std::string>("wayland")}};
        if (cast) {
            const ScreenCast* screen = &*cast;
            return {displayName, environment, row.keyFocus,
                    [screen](XClient& /*client*/) {
                        const auto shown = screen->image();
                        return shown ? pictureIn(*shown, ProgramWindow{}) : std::nullopt;
                    },
                    screen};
        }
        return {displayName, environment, row.keyFocus, pictureInNestedOutput};
    }
    }
    return {displayName, {}, row.keyFocus, {}};
}

bool DesktopStack::displayServerIsTheXServer() const
{
    return xServer && rowOf(kind).start == Start::WindowManager;
}

void DesktopStack::killDisplayServer()
{
    if (displayServerIsTheXServer()) {
        xServer->kill();
        return;
    }
    if (manager) {
        const pid_t killed = manager->pid();
        manager->kill(bounds::kHelperStop);
        // Its Xwayland's display, whose socket and lock the compositor made.
        removeDisplayFilesOf(killed);
    }
}

pid_t DesktopStack::displayServerPid() const
{
    if (displayServerIsTheXServer()) {
        return xServer->pid();
    }
    return manager ? manager->pid() : 0;
}

bool programIsNativeWaylandOn(Desktop desktop)
{
    return rowOf(desktop).through == Through::Wayland;
}

bool DesktopStack::programIsNativeWayland() const
{
    return programIsNativeWaylandOn(kind);
}

bool DesktopStack::killMayTakeTheWindowFirst() const
{
    return rowOf(kind).noSaveSet && !displayServerIsTheXServer();
}

bool DesktopStack::screenIsReadable() const
{
    return rowOf(kind).screenReadable;
}

bool DesktopStack::nested() const
{
    return !headless && !cast && startsNested(rowOf(kind).start);
}

bool DesktopStack::startBus()
{
    bus.emplace("desktop-" + desktopName(kind) + "-bus");
    if (!bus->ready()) {
        failure = bus->error();
        return false;
    }
    busAddress = bus->address();
    return true;
}

bool DesktopStack::waitForWindowManager(const std::string& display)
{
    // Connecting also starts weston's Xwayland, which it launches on demand.
    XClient client(display);
    // A window manager of its own X server is ready once it has taken a
    // window: openbox says it runs before its event loop does, and a window
    // mapped in between went unmanaged for good (openbox 3.6.1, Debian's
    // 3.6.1-10: every window mapped at once or 5 ms after
    // _NET_SUPPORTING_WM_CHECK on an idle machine, later ones under load;
    // docs/testing.md).
    const bool ownsTheServer = rowOf(kind).start == Start::WindowManager;
    const bool running = client.connected()
        && pollUntil(bounds::kWindowManagerReady,
                     [&] { return manager->poll().has_value() || client.windowManagerRunning(); })
        && !manager->poll()
        && (!ownsTheServer || client.managesANewWindow(bounds::kWindowManagerReady, XClient::Wake::EveryPoll))
        && !manager->poll();
    if (!running) {
        failure = desktopName(kind) + " is not managing " + display + " after " + boundText(bounds::kWindowManagerReady)
            + howTheManagerEnded() + "; stderr: " + manager->standardError();
    }
    return running;
}

void DesktopStack::stop(std::optional<ChildProcess>& helper)
{
    if (helper) {
        const pid_t pid = helper->pid();
        helper->stop(bounds::kHelperStop);
        // One that did not end on SIGTERM is killed, and leaves the lock
        // of its Xwayland's display behind (sway stopped as it started).
        helper.reset();
        removeDisplayFilesOf(pid);
    }
}
