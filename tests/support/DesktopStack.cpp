// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#include "DesktopStack.h"

#include "Deadline.h"
#include "ExpectedFrame.h"
#include "PrivateSession.h"
#include "TimeBounds.h"

#include <algorithm>
#include <dlfcn.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Weston's frame for X clients publishes no extents; its theme draws a
// 27-pixel title bar and 6-pixel borders.
constexpr FrameExtents kWestonFrame{6, 6, 27, 6};
// On native Wayland SDL has libdecor draw the frame; its cairo theme puts a
// 24-pixel title bar above the window, with no borders.
constexpr FrameExtents kLibdecorFrame{0, 0, 24, 0};
// Mutter's frame for X clients, as seen in its output: a 37-pixel title bar
// (its published extents; the one-pixel border beyond is invisible).
constexpr FrameExtents kMutterFrame{0, 0, 37, 0};
// KWin's Breeze frame, for X and Wayland clients alike: a 36-pixel title bar
// and a one-pixel outline.
constexpr FrameExtents kBreezeFrame{1, 1, 36, 1};
// A nested compositor's output, a window on the X server, with room for the frame.
constexpr int kNestedOutputWidth = 1000;
constexpr int kNestedOutputHeight = 600;
// The X screen reaches below the output, so that the pointer, which starts
// in the screen's middle, and a parked one are off the output: the
// compositor then draws no cursor into the picture (see parkPointer).
constexpr const char* kNestedScreen = "1024x1280x24";
constexpr int kParkedPointerBelowOutput = 100;

// The output's size as mutter takes it: "WIDTHxHEIGHT".
std::string nestedOutputSize()
{
    return std::to_string(kNestedOutputWidth) + "x" + std::to_string(kNestedOutputHeight);
}

// The picture's top-right pixel, counted from its top-left corner.
constexpr int kTopRightX = kQuadEndX - 1;
constexpr int kTopRightYFromTop = kExpectedWindowHeight - kQuadEndY;

// One pixel of the window, counted from its top-left corner.
std::optional<Rgb> pixelAt(XClient& client, XWindow window, int x, int y)
{
    const auto pixel = client.captureArea(window, x, y, 1, 1);
    return pixel ? std::optional<Rgb>(pixel->at(0, 0)) : std::nullopt;
}

// Where the picture lies in an image of the whole output (counted from its
// top-left corner, in `where`'s content window): found by the
// top-right-most pixel of the picture's top-right colour, which the
// expected frame has nowhere above or right of that corner.
std::optional<ProgramWindow> pictureIn(const Frame& shown, ProgramWindow where)
{
    static const Rgb topRight = expectedFrame().at(kTopRightX, kQuadEndY - 1);
    for (int row = shown.height - 1; row >= 0; --row) {
        for (int x = shown.width - 1; x >= 0; --x) {
            if (shown.at(x, row) == topRight) {
                where.width = kExpectedWindowWidth;
                where.height = kExpectedWindowHeight;
                where.left = x - kTopRightX;
                where.top = shown.height - 1 - row - kTopRightYFromTop;
                const bool inside = where.left >= 0 && where.top >= 0 && where.left + where.width <= shown.width
                    && where.top + where.height <= shown.height;
                return inside ? std::optional<ProgramWindow>(where) : std::nullopt;
            }
        }
    }
    return std::nullopt;
}

// Where a nested compositor shows the picture in its output window.
std::optional<ProgramWindow> pictureInNestedOutput(XClient& client)
{
    const auto output = client.findWindow(kNestedOutputWidth, kNestedOutputHeight);
    const auto shown = output ? client.capture(output->content) : std::nullopt;
    return shown ? pictureIn(*shown, *output) : std::nullopt;
}

// The X display weston's log says Xwayland listens on (":N"), or "".
std::string announcedXDisplay(const std::string& log)
{
    constexpr std::string_view kAnnouncement = "listening on display :";
    const auto found = log.find(kAnnouncement);
    if (found == std::string::npos) {
        return {};
    }
    const auto number = found + kAnnouncement.size() - 1; // from the colon
    const auto end = log.find_first_not_of("0123456789", number + 1);
    return end == number + 1 ? std::string() : log.substr(number, end == std::string::npos ? end : end - number);
}

// Whether the SDL 1.2 the program runs on prefers Wayland where a session
// gives both WAYLAND_DISPLAY and DISPLAY: where sdl12-compat's SDL2 is
// sdl2-compat over SDL3 (Debian testing on). SDL2 itself prefers X11.
// sdl2-compat loads SDL3 as it is loaded, which shows here.
bool sdlPrefersWayland()
{
    static const bool overSdl3 = [] {
        if (dlopen("libSDL2-2.0.so.0", RTLD_LAZY | RTLD_LOCAL) == nullptr) {
            return false;
        }
        return dlopen("libSDL3.so.0", RTLD_LAZY | RTLD_NOLOAD) != nullptr;
    }();
    return overSdl3;
}

// Whether the installed `command` no longer offers `option`: a mode this
// release dropped (mutter's X11 mode, gone on Debian testing). A command
// that is missing or does not answer is not taken for that; starting it
// then fails with its own reason. The help text goes to a file of this
// test process's own: desktop cases that run side by side ask the same
// command, and one would truncate the text another is reading.
bool lacksOption(const std::string& command, const std::string& option)
{
    constexpr int kCannotRun = 127;
    ChildProcess help({command, "--help"}, privateSessionEnvironment(),
                      "desktop-" + command + "-help-" + std::to_string(getpid()));
    const auto status = help.waitForExit(bounds::kHelperStop);
    const bool answered = status && status->exited && status->code != kCannotRun;
    return answered && help.standardOutput().find(option) == std::string::npos;
}

// A copy of `command`, found on PATH, in `folder` under the same name: a
// copy made by writing the bytes carries no file capabilities. "" when the
// command is not found or cannot be copied.
std::string copyWithoutCapabilities(const std::string& command, const std::string& folder)
{
    const std::string original = findOnPath(command);
    if (original.empty()) {
        return {};
    }
    mkdir(folder.c_str(), S_IRWXU);
    const std::string copy = folder + "/" + command;
    std::ifstream from(original, std::ios::binary);
    std::ofstream(copy, std::ios::binary | std::ios::trunc) << from.rdbuf();
    return chmod(copy.c_str(), S_IRWXU) == 0 ? copy : std::string();
}

// How a desktop is started.
enum class Start {
    WindowManager, // a private Xvfb, then the manager's command on it
    WestonXwayland, // weston's headless compositor, which picks an X display for Xwayland
    // A Wayland compositor whose output is a window on a private Xvfb,
    // started with `command` and the options below:
    NestedWeston, // weston's X11 backend
    NestedMutter, // mutter's nested mode, with Xwayland
    NestedKwin, // KWin's X11 backend, with Xwayland
    // Mutter headless, with a virtual monitor and Xwayland: the program's
    // X windows are read and driven on Xwayland, its Wayland windows
    // through the screen cast.
    HeadlessMutter,
};

// How the program reaches a nested compositor.
enum class Through { X11, Xwayland, Wayland };

// One row a desktop: everything the stack does differently for it.
struct DesktopRow {
    Desktop desktop;
    const char* name;
    Start start;
    Through through; // X11: the X display itself, otherwise the nested compositor's
    std::vector<std::string> command; // the window manager's or the nested compositor's
    const char* requiredOption; // an option the command must still offer, or nullptr
    bool sessionBus; // keeps its settings and state on a session bus
    KeyFocus keyFocus; // how keys reach the program's window
    std::optional<FrameExtents> themeFrame; // where it publishes no frame extents: its theme's
    bool screenReadable; // the X screen shows what the user sees
    std::vector<std::string> programs; // what must be on PATH (a session bus adds dbus-daemon)
    const char* packages; // Debian's packages that bring them
};

// One row a desktop, kept as rows: desktop, name, start, the program
// through, command, option it must offer, session bus, keys, theme's frame,
// screen readable, programs it needs, their packages.
// clang-format off
const DesktopRow kDesktops[] = {
    {Desktop::Openbox, "openbox", Start::WindowManager, Through::X11, {"openbox"}, nullptr, false,
     KeyFocus::Requested, std::nullopt, true, {"openbox"}, "openbox"},
    {Desktop::Xfwm4Compositing, "xfwm4_compositing", Start::WindowManager, Through::X11, {"xfwm4", "--compositor=on"},
     nullptr, true, KeyFocus::Requested, std::nullopt, true, {"xfwm4"}, "xfwm4"},
    {Desktop::Mutter, "mutter", Start::WindowManager, Through::X11, {"mutter", "--x11", "--replace"}, "--x11", true,
     KeyFocus::Requested, std::nullopt, true, {"mutter"}, "mutter"},
    // Xwayland's windows are put on screen by the Wayland compositor, not by the X server.
    {Desktop::WestonXwayland, "weston_xwayland", Start::WestonXwayland, Through::X11, {}, nullptr, false,
     KeyFocus::UnderPointer, kWestonFrame, false, {"weston", "Xwayland"}, "weston xwayland"},
    // A nested compositor's output window is itself where the picture is looked at.
    {Desktop::WestonWayland, "weston_wayland", Start::NestedWeston, Through::Wayland, {"weston"}, nullptr, false,
     KeyFocus::ClickInside, kLibdecorFrame, false, {"weston", "Xwayland"}, "weston xwayland libdecor-0-plugin-1-cairo"},
    {Desktop::GnomeXwayland, "gnome_xwayland", Start::NestedMutter, Through::Xwayland,
     {"mutter", "--nested", "--wayland"}, nullptr, true, KeyFocus::ClickInside, kMutterFrame, false,
     {"mutter", "Xwayland"}, "mutter xwayland"},
    {Desktop::GnomeWayland, "gnome_wayland", Start::NestedMutter, Through::Wayland,
     {"mutter", "--nested", "--wayland"}, nullptr, true, KeyFocus::ClickInside, kLibdecorFrame, false,
     {"mutter", "Xwayland"}, "mutter xwayland libdecor-0-plugin-1-cairo"},
    // Where mutter has no nested mode, gnome_wayland runs this way itself.
    {Desktop::GnomeWaylandHeadless, "gnome_wayland_headless", Start::HeadlessMutter, Through::Wayland,
     {"mutter", "--headless", "--wayland"}, "--nested", true, KeyFocus::ClickInside, kLibdecorFrame, false,
     {"mutter", "Xwayland", "pipewire", "wireplumber"}, "mutter xwayland libdecor-0-plugin-1-cairo pipewire wireplumber"},
    {Desktop::KdeXwayland, "kde_xwayland", Start::NestedKwin, Through::Xwayland,
     {"kwin_wayland", "--xwayland"}, "--x11-display", true, KeyFocus::ClickInside, kBreezeFrame, false,
     {"kwin_wayland", "Xwayland"}, "kwin-wayland kwin-style-breeze xwayland"},
    {Desktop::KdeWayland, "kde_wayland", Start::NestedKwin, Through::Wayland,
     {"kwin_wayland", "--xwayland"}, "--x11-display", true, KeyFocus::ClickInside, kBreezeFrame, false,
     {"kwin_wayland", "Xwayland"}, "kwin-wayland kwin-style-breeze xwayland"},
};
// clang-format on

const DesktopRow& rowOf(Desktop desktop)
{
    return *std::find_if(std::begin(kDesktops), std::end(kDesktops),
                         [desktop](const DesktopRow& row) { return row.desktop == desktop; });
}

// The first of the row's programs that is not installed, or "".
std::string missingProgram(const DesktopRow& row)
{
    std::vector<std::string> programs = row.programs;
    if (row.sessionBus) {
        programs.emplace_back("dbus-daemon");
    }
    const auto missing = std::find_if(programs.begin(), programs.end(),
                                      [](const std::string& program) { return findOnPath(program).empty(); });
    return missing == programs.end() ? std::string() : *missing;
}

} // namespace

std::string desktopName(Desktop desktop)
{
    return rowOf(desktop).name;
}

DesktopStack::DesktopStack(Desktop desktop)
    : kind(desktop)
{
    const DesktopRow& row = rowOf(desktop);
    const std::string missing = missingProgram(row);
    if (!missing.empty()) {
        absence = missing + " is not installed (Debian's packages: " + std::string(row.packages)
            + (row.sessionBus ? " dbus-daemon" : "") + ")";
        return;
    }
    if (row.requiredOption != nullptr && lacksOption(row.command.front(), row.requiredOption)) {
        absence = "this release's " + row.command.front() + " no longer offers " + row.requiredOption
            + " (its --help does not name it)"
            + (row.start == Start::HeadlessMutter ? "; gnome_wayland runs headless there itself" : "");
        return;
    }
    switch (row.start) {
    case Start::NestedMutter:
        if (lacksOption(row.command.front(), "--nested")) {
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
        manager.emplace(row.command, environment, "desktop-" + std::string(row.name) + "-manager");
        break;
    }
    waitForWindowManager();
}

bool DesktopStack::startWestonXwayland()
{
    // Weston picks a free X display for Xwayland and says which in its log.
    const std::string log = artifactPath("weston-" + std::to_string(getpid()) + ".log");
    std::remove(log.c_str());
    manager.emplace(std::vector<std::string>{"weston", "--backend=headless-backend.so", "--xwayland",
                                             "--socket=proctex-" + std::to_string(getpid()), "--width=1024",
                                             "--height=768", "--idle-time=0", "--log=" + log},
                    privateSessionEnvironment(), "desktop-" + desktopName(kind) + "-manager");
    pollUntil(bounds::kXServerReady,
              [&] { return manager->poll().has_value() || !announcedXDisplay(readFile(log)).empty(); });
    displayName = announcedXDisplay(readFile(log));
    if (displayName.empty()) {
        failure =
            "weston gave no X display within " + std::to_string(bounds::kXServerReady.count()) + " ms; its log: " + log;
        return false;
    }
    return true;
}

DesktopStack::~DesktopStack()
{
    // The cast's sessions end while mutter still answers; PipeWire and
    // the bus outlive it.
    cast.reset();
    stop(manager);
    media.reset();
    stop(bus);
}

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
    std::vector<std::string> command = row.command;
    if (row.start == Start::NestedWeston) {
        // A plain desktop: no panel, whose launcher a parked pointer could
        // click and whose clock repaints, one background colour, no on-screen
        // keyboard.
        const std::string config = artifactPath("weston-" + tag + ".ini");
        if (std::FILE* file = std::fopen(config.c_str(), "w")) {
            std::fputs("[shell]\npanel-position=none\nbackground-image=\nbackground-color=0xff204060\nlocking=false\n"
                       "[input-method]\npath=\n",
                       file);
            std::fclose(file);
        }
        if (row.through == Through::Wayland && sdlPrefersWayland()) {
            command.emplace_back("--xwayland");
        }
        command.insert(command.end(),
                       {"--backend=x11-backend.so", "--socket=" + waylandSocket,
                        "--width=" + std::to_string(kNestedOutputWidth),
                        "--height=" + std::to_string(kNestedOutputHeight), "--idle-time=0", "--config=" + config});
    } else if (row.start == Start::NestedMutter) {
        // Mutter takes its output's size from a debugging variable.
        environment.emplace_back("MUTTER_DEBUG_DUMMY_MODE_SPECS", nestedOutputSize());
        command.insert(command.end(), {"--wayland-display", waylandSocket});
    } else {
        // Debian gives kwin_wayland a file capability, and where a process
        // may not gain one (no_new_privs, as in containers) it cannot be
        // started at all. A copy carries none; it keeps the name, which
        // KWin's own Qt platform plugin checks.
        command.front() = copyWithoutCapabilities(command.front(), artifactPath("kwin-" + tag));
        if (command.front().empty()) {
            failure = "kwin_wayland could not be copied into " + artifactPath("kwin-" + tag);
            return;
        }
        command.insert(command.end(),
                       {"--x11-display", displayName, "--socket", waylandSocket, "--width",
                        std::to_string(kNestedOutputWidth), "--height", std::to_string(kNestedOutputHeight)});
    }
    // Mutter and KWin keep their state on a session bus.
    if (row.sessionBus) {
        if (!startBus()) {
            return;
        }
        environment.emplace_back("DBUS_SESSION_BUS_ADDRESS", busAddress);
    }
    manager.emplace(command, environment, "desktop-" + desktopName(kind) + "-manager");
    XClient client(displayName);
    const bool up = pollUntil(bounds::kXServerReady, [&] {
        return manager->poll().has_value()
            || (::access(socketPath.c_str(), F_OK) == 0 && client.findWindow(kNestedOutputWidth, kNestedOutputHeight));
    });
    if (!up || manager->poll()) {
        failure = desktopName(kind) + " did not come up on " + displayName + " within "
            + std::to_string(bounds::kXServerReady.count()) + " ms; stderr: " + manager->standardError();
        return;
    }
    // A Wayland row gets the Xwayland too where SDL prefers Wayland, to
    // show that it takes Wayland when given both, as in a session.
    const bool xwaylandWanted =
        row.through == Through::Xwayland || (row.through == Through::Wayland && sdlPrefersWayland());
    if (xwaylandWanted && !findNestedXwayland()) {
        failure = desktopName(kind) + " gave no Xwayland display within "
            + std::to_string(bounds::kXServerReady.count()) + " ms; stderr: " + manager->standardError();
    }
}

// The compositor's runtime folder is its own, so that its Wayland socket
// and its Xwayland cookie are the only ones there. Returns the socket's path.
std::string DesktopStack::makeRuntimeFolder(const std::string& tag)
{
    runtimeFolder = privateRuntimeFolder() + "/" + tag;
    mkdir(runtimeFolder.c_str(), S_IRWXU);
    waylandSocket = "proctex-wayland";
    const std::string socketPath = runtimeFolder + "/" + waylandSocket;
    std::remove(socketPath.c_str());
    return socketPath;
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
        for (const char* program : {"pipewire", "wireplumber"}) {
            if (findOnPath(program).empty()) {
                absence = std::string(program) + " is not installed (Debian's packages: pipewire wireplumber)";
                return;
            }
        }
        // WirePlumber before 0.5 (Debian 12) has no profiles: its defaults
        // would open the machine's sound and video devices, and a policy
        // of its own is a Lua configuration of that version alone.
        if (lacksOption("wireplumber", "--profile")) {
            absence = "this release's wireplumber offers no --profile, to run it without the machine's devices";
            return;
        }
    }
    // Xwayland puts its sockets there, and no X server may have made it
    // yet; mutter 48 checks that it has the mode X servers give it, which
    // the umask would take away.
    constexpr mode_t kSocketFolderMode = S_IRWXU | S_IRWXG | S_IRWXO | S_ISVTX;
    if (mkdir("/tmp/.X11-unix", kSocketFolderMode) == 0) {
        chmod("/tmp/.X11-unix", kSocketFolderMode);
    }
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
    if (!findNestedXwayland()) {
        failure = desktopName(kind) + " (headless mutter) gave no Xwayland display within "
            + std::to_string(bounds::kXServerReady.count()) + " ms; stderr: " + manager->standardError();
        return;
    }
    headless = !throughCast;
    displayName = xwaylandDisplay;
    // The test's own connections to that display need mutter's cookie too;
    // the private X servers it starts itself check none.
    setenv("XAUTHORITY", xwaylandAuthority.c_str(), 1);
    if (!waitForWindowManager() || !throughCast) {
        return;
    }
    cast.emplace(*media, busAddress);
    if (!cast->ready()) {
        failure =
            desktopName(kind) + "'s screen cast: " + cast->error() + "; mutter's stderr: " + manager->standardError();
    }
}

// Mutter and KWin take a free X display for Xwayland, which they start
// when the first X client connects, and claim it with a lock file that
// holds the compositor's own process id (mutter claims a second one, above
// it, for its private connection). Mutter writes the cookie clients need
// into its runtime folder; KWin's Xwayland needs none.
bool DesktopStack::findNestedXwayland()
{
    constexpr std::string_view kLockPrefix = ".X";
    constexpr std::string_view kLockSuffix = "-lock";
    constexpr std::string_view kCookiePrefix = ".mutter-Xwaylandauth.";
    const Start start = rowOf(kind).start;
    const bool needsCookie = start == Start::NestedMutter || start == Start::HeadlessMutter;
    const auto lowestDisplayOfManager = [&]() -> std::string {
        long lowest = -1;
        for (const std::string& name : folderEntries("/tmp")) {
            if (name.size() <= kLockPrefix.size() + kLockSuffix.size()
                || name.compare(0, kLockPrefix.size(), kLockPrefix) != 0
                || name.compare(name.size() - kLockSuffix.size(), kLockSuffix.size(), kLockSuffix) != 0) {
                continue;
            }
            const std::string number =
                name.substr(kLockPrefix.size(), name.size() - kLockPrefix.size() - kLockSuffix.size());
            // Process ids wrap: a lock left by a server that died with the
            // same id has no socket any more, and the nested X server's own
            // display is never Xwayland's.
            if (number.find_first_not_of("0123456789") != std::string::npos
                || std::atol(readFile("/tmp/" + name).c_str()) != manager->pid() || ":" + number == displayName
                || ::access(("/tmp/.X11-unix/X" + number).c_str(), F_OK) != 0) {
                continue;
            }
            const long display = std::atol(number.c_str());
            lowest = lowest < 0 ? display : std::min(lowest, display);
        }
        return lowest < 0 ? std::string() : ":" + std::to_string(lowest);
    };
    const auto cookieFile = [&]() -> std::string {
        for (const std::string& name : folderEntries(runtimeFolder)) {
            if (name.compare(0, kCookiePrefix.size(), kCookiePrefix) == 0) {
                return runtimeFolder + "/" + name;
            }
        }
        return {};
    };
    const auto found = [&] { return !xwaylandDisplay.empty() && (!needsCookie || !xwaylandAuthority.empty()); };
    pollUntil(bounds::kXServerReady, [&] {
        xwaylandDisplay = lowestDisplayOfManager();
        xwaylandAuthority = cookieFile();
        return manager->poll().has_value() || found();
    });
    return found();
}

std::string DesktopStack::managerState() const
{
    const std::string xwayland = xwaylandDisplay.empty() ? "" : " (its Xwayland: " + xwaylandDisplay + ")";
    return manager ? desktopName(kind) + xwayland + "'s threads: " + manager->threadStates() : "no window manager";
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
        // given the compositor's Xwayland, SDL3 takes Wayland and SDL2 X11,
        // so under SDL2 the driver is named.
        const bool both = givesBothDisplays();
        std::vector<EnvironmentChange> environment{
            {"DISPLAY", both ? std::optional<std::string>(xwaylandDisplay) : std::nullopt},
            {"XAUTHORITY",
             both && !xwaylandAuthority.empty() ? std::optional<std::string>(xwaylandAuthority) : std::nullopt},
            {"XDG_RUNTIME_DIR", runtimeFolder},
            {"WAYLAND_DISPLAY", waylandSocket},
            {"SDL_VIDEODRIVER", sdlPrefersWayland() ? std::nullopt : std::optional<std::string>("wayland")}};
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

bool DesktopStack::givesBothDisplays() const
{
    return rowOf(kind).through == Through::Wayland && !xwaylandDisplay.empty();
}

std::string DesktopStack::nativeWaylandProof() const
{
    XClient xwayland(xwaylandDisplay);
    if (!xwayland.connected()) {
        return "cannot connect to the compositor's Xwayland, " + xwaylandDisplay;
    }
    return xwayland.findWindow(kExpectedWindowWidth, kExpectedWindowHeight)
        ? "it has a window on the compositor's Xwayland (" + xwaylandDisplay + "): SDL went through X11"
        : std::string();
}

bool DesktopStack::screenIsReadable() const
{
    return rowOf(kind).screenReadable;
}

bool DesktopStack::nested() const
{
    const Start start = rowOf(kind).start;
    return !headless && !cast
        && (start == Start::NestedWeston || start == Start::NestedMutter || start == Start::NestedKwin);
}

std::optional<Rgb> DesktopStack::pixelOf(XClient& client, const ProgramWindow& window, int x, int y) const
{
    if (!cast) {
        return pixelAt(client, window.content, x, y);
    }
    return cast->pixel(x, y);
}

void DesktopStack::pointerTo(XClient& client, const ProgramWindow& window, int x, int y) const
{
    if (cast) {
        cast->movePointer(x, y);
    } else {
        client.movePointerInto(window.content, x, y);
    }
}

void DesktopStack::clickHere(XClient& client) const
{
    if (cast) {
        cast->click();
    } else {
        client.click();
    }
}

bool DesktopStack::frames(XClient& client, const ProgramWindow& window) const
{
    if (!nested() && !cast) {
        return client.isManagedAndFramed(window);
    }
    // The title bar lies right above the picture: there the output shows
    // something other than the compositor's background, which fills its
    // top-left corner.
    const long titleBarHeight = rowOf(kind).themeFrame->top;
    if (window.top < titleBarHeight) {
        return false;
    }
    const auto background = pixelOf(client, window, 0, 0);
    const auto titleBar =
        pixelOf(client, window, window.left + window.width / 2, window.top - static_cast<int>(titleBarHeight) / 2);
    return background && titleBar && !(*titleBar == *background);
}

bool DesktopStack::clickCloseButton(XClient& client, const ProgramWindow& window, const FrameExtents& extents) const
{
    if (!nested() && !cast) {
        client.clickCloseButton(window, extents);
        return true;
    }
    // Whoever draws the title bar (libdecor, in a surface of the program's
    // own, or the compositor) lights the button up once the pointer event
    // has reached it: the click waits for that, so that it does not go
    // where nothing listens.
    const auto [x, y] = XClient::closeButtonMiddle(window, extents);
    // The compositor draws its cursor into the output, down and right of
    // the pointer's hot spot: the button is watched a little to the left
    // of the pointer, where the cursor cannot change it but the button's
    // highlight does.
    constexpr int kProbeLeftOfPointer = 6;
    const auto probe = [&, x = x, y = y] { return pixelOf(client, window, x - kProbeLeftOfPointer, y); };
    const auto unlit = probe();
    pointerTo(client, window, x, y);
    std::optional<Rgb> lit;
    const bool hovered = unlit && pollUntil(bounds::kRedraw, [&] {
                             lit = probe();
                             return lit && !(*lit == *unlit);
                         });
    if (!hovered) {
        if (const auto shown = cast ? cast->image() : std::nullopt) {
            // What the cast showed, for a person to look at.
            writePng(*shown, artifactPath(desktopName(kind) + "-screen-cast.png"));
        }
        return false;
    }
    clickHere(client);
    // Mutter's frames drop a click whose pointer has left the button
    // before they handled the release. The pointer moves along the title
    // bar, and stays there until the button's highlight goes out (or the
    // window goes): the events before that leave, the click's among them,
    // have then been handled.
    pointerTo(client, window, window.left + window.width / 2, window.top - static_cast<int>(extents.top) / 2);
    pollUntil(bounds::kRedraw, [&] {
        const auto now = probe();
        return !now || !(*now == *lit);
    });
    return true;
}

void DesktopStack::parkPointer(XClient& client) const
{
    if (nested()) {
        if (const auto output = client.findWindow(kNestedOutputWidth, kNestedOutputHeight)) {
            // Newer weston (Debian 13 on) goes on drawing the cursor where
            // the pointer last was inside its output. It leaves from the
            // output's top-left corner, which only a title bar can cover:
            // weston keeps windows inside the output, and the picture lies
            // below the title bar.
            client.movePointerInto(output->content, 0, 0);
            client.movePointerInto(output->content, 1, kNestedOutputHeight + kParkedPointerBelowOutput);
        }
    }
}

bool DesktopStack::startBus()
{
    bus.emplace(std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--print-address=1"},
                privateSessionEnvironment(), "desktop-" + desktopName(kind) + "-bus");
    pollUntil(bounds::kXServerReady,
              [this] { return bus->poll().has_value() || bus->standardOutput().find('\n') != std::string::npos; });
    const std::string output = bus->standardOutput();
    if (output.find('\n') == std::string::npos) {
        failure = "no private session bus (is the dbus-daemon package installed?): " + bus->standardError();
        return false;
    }
    busAddress = output.substr(0, output.find('\n'));
    return true;
}

bool DesktopStack::waitForWindowManager()
{
    // Connecting also starts weston's Xwayland, which it launches on demand.
    XClient client(displayName);
    const bool running = client.connected()
        && pollUntil(bounds::kXServerReady,
                     [&] { return manager->poll().has_value() || client.windowManagerRunning(); })
        && !manager->poll();
    if (!running) {
        failure = desktopName(kind) + " is not managing " + displayName + " after "
            + std::to_string(bounds::kXServerReady.count()) + " ms"
            + (manager->poll() ? " (it ended: " + toString(*manager->poll()) + ")" : "")
            + "; stderr: " + manager->standardError();
    }
    return running;
}

void DesktopStack::stop(std::optional<ChildProcess>& helper)
{
    if (helper) {
        helper->stop(bounds::kHelperStop);
    }
    helper.reset();
}

std::optional<FrameExtents> DesktopStack::frameExtents(XClient& client, const ProgramWindow& window) const
{
    const auto& theme = rowOf(kind).themeFrame;
    return theme && !headless ? theme : client.publishedFrameExtents(window);
}
