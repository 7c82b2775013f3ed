// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

// The table of desktops, with each nested compositor's own options.

#include "DesktopRows.h"

#include "Files.h"
#include "PrivateSession.h"
#include "TimeBounds.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

#include <X11/keysym.h>

namespace {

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

// Weston's X11 backend, on a plain desktop: no panel, whose launcher a
// parked pointer could click and whose clock repaints, one background
// colour, no on-screen keyboard.
std::string westonOptions(NestedLaunch& launch)
{
    const std::string config = artifactPath("weston-" + launch.tag + ".ini");
    if (std::FILE* file = std::fopen(config.c_str(), "w")) {
        std::fputs("[shell]\npanel-position=none\nbackground-image=\nbackground-color=0xff204060\nlocking=false\n"
                   "[input-method]\npath=\n",
                   file);
        std::fclose(file);
    }
    if (launch.withXwayland) {
        launch.command.emplace_back("--xwayland");
    }
    launch.command.insert(launch.command.end(),
                          {"--backend=x11-backend.so", "--socket=" + launch.waylandSocket,
                           "--width=" + std::to_string(kNestedOutputWidth),
                           "--height=" + std::to_string(kNestedOutputHeight), "--idle-time=0", "--config=" + config});
    return {};
}

// Mutter's nested mode takes its output's size from a debugging variable.
std::string nestedMutterOptions(NestedLaunch& launch)
{
    launch.environment.emplace_back("MUTTER_DEBUG_DUMMY_MODE_SPECS", nestedOutputSize());
    launch.command.insert(launch.command.end(), {"--wayland-display", launch.waylandSocket});
    return {};
}

// KWin's X11 backend. Debian gives kwin_wayland a file capability, and
// where a process may not gain one (no_new_privs, as in containers) it
// cannot be started at all. A copy carries none; it keeps the name, which
// KWin's own Qt platform plugin checks.
std::string kwinOptions(NestedLaunch& launch)
{
    const std::string folder = artifactPath("kwin-" + launch.tag);
    launch.command.front() = copyWithoutCapabilities(launch.command.front(), folder);
    if (launch.command.front().empty()) {
        return "kwin_wayland could not be copied into " + folder;
    }
    launch.command.insert(launch.command.end(),
                          {"--x11-display", launch.xDisplay, "--socket", launch.waylandSocket, "--width",
                           std::to_string(kNestedOutputWidth), "--height", std::to_string(kNestedOutputHeight)});
    return {};
}

// A wlroots compositor on its X11 backend, drawn by pixman (there may be
// no GPU), names its own Wayland socket.
void wlrootsEnvironment(NestedLaunch& launch)
{
    launch.environment.emplace_back("WLR_BACKENDS", "x11");
    launch.environment.emplace_back("WLR_RENDERER", "pixman");
    launch.waylandSocket.clear();
}

// Sway with the close binding of its default configuration, which a
// user's starts from (Mod4+Shift+q: kill), its output the size of the
// others and one background colour (its own swaybg draws it). Nothing
// else of the default: its bar's clock repaints every second, and its
// wallpaper is another package.
std::string swayOptions(NestedLaunch& launch)
{
    const std::string config = artifactPath("sway-" + launch.tag + ".conf");
    std::ofstream(config, std::ios::trunc) << "bindsym Mod4+Shift+q kill\noutput * resolution " << nestedOutputSize()
                                           << " background #204060 solid_color\n";
    wlrootsEnvironment(launch);
    launch.command.insert(launch.command.end(), {"--config", config});
    return {};
}

// Labwc with no configuration of its own, as on a first start, where its
// X11 backend's output takes the size it is given.
std::string labwcOptions(NestedLaunch& launch)
{
    const std::string folder = artifactPath("labwc-" + launch.tag);
    mkdir(folder.c_str(), S_IRWXU);
    std::ofstream(folder + "/autostart", std::ios::trunc)
        << "wlr-randr --output X11-1 --custom-mode " << nestedOutputSize() << "\n";
    wlrootsEnvironment(launch);
    launch.command.insert(launch.command.end(), {"--config-dir", folder});
    return {};
}

// One row a desktop, kept as rows: desktop, name, start, the program
// through, command, option it must offer, session bus, keys, theme's frame,
// a nested compositor's options, screen readable, programs it needs, their
// packages, what it says refusing root, its close keys, whether SDL3
// takes its Wayland.
// clang-format off
const DesktopRow kDesktops[] = {
    {Desktop::Openbox, "openbox", Start::WindowManager, Through::X11, {"openbox"}, nullptr, false,
     KeyFocus::Requested, std::nullopt, nullptr, true, {"openbox"}, "openbox", nullptr, {}, false},
    {Desktop::Xfwm4Compositing, "xfwm4_compositing", Start::WindowManager, Through::X11, {"xfwm4", "--compositor=on"},
     nullptr, true, KeyFocus::Requested, std::nullopt, nullptr, true, {"xfwm4"}, "xfwm4", nullptr, {}, false},
    {Desktop::Mutter, "mutter", Start::WindowManager, Through::X11, {"mutter", "--x11", "--replace"}, "--x11", true,
     KeyFocus::Requested, std::nullopt, nullptr, true, {"mutter"}, "mutter", nullptr, {}, false},
    // Xwayland's windows are put on screen by the Wayland compositor, not by the X server.
    {Desktop::WestonXwayland, "weston_xwayland", Start::WestonXwayland, Through::X11, {}, nullptr, false,
     KeyFocus::UnderPointer, kWestonDecoration, nullptr, false, {"weston", "Xwayland"}, "weston xwayland", nullptr, {}, true},
    // A nested compositor's output window is itself where the picture is looked at.
    {Desktop::WestonWayland, "weston_wayland", Start::NestedWeston, Through::Wayland, {"weston"}, nullptr, false,
     KeyFocus::ClickInside, kLibdecorDecoration, westonOptions, false, {"weston", "Xwayland"}, "weston xwayland libdecor-0-plugin-1-cairo", nullptr, {}, true},
    {Desktop::GnomeXwayland, "gnome_xwayland", Start::NestedMutter, Through::Xwayland,
     {"mutter", "--nested", "--wayland"}, nullptr, true, KeyFocus::ClickInside, kMutterDecoration, nestedMutterOptions, false,
     {"mutter", "Xwayland"}, "mutter xwayland", nullptr, {}, true},
    {Desktop::GnomeWayland, "gnome_wayland", Start::NestedMutter, Through::Wayland,
     {"mutter", "--nested", "--wayland"}, nullptr, true, KeyFocus::ClickInside, kLibdecorDecoration, nestedMutterOptions, false,
     {"mutter", "Xwayland"}, "mutter xwayland libdecor-0-plugin-1-cairo", nullptr, {}, true},
    // Where mutter has no nested mode, gnome_wayland runs this way itself.
    {Desktop::GnomeWaylandHeadless, "gnome_wayland_headless", Start::HeadlessMutter, Through::Wayland,
     {"mutter", "--headless", "--wayland"}, "--nested", true, KeyFocus::ClickInside, kLibdecorDecoration, nullptr, false,
     {"mutter", "Xwayland", "pipewire", "wireplumber"}, "mutter xwayland libdecor-0-plugin-1-cairo pipewire wireplumber", nullptr, {}, true},
    {Desktop::KdeXwayland, "kde_xwayland", Start::NestedKwin, Through::Xwayland,
     {"kwin_wayland", "--xwayland"}, "--x11-display", true, KeyFocus::ClickInside, kBreezeDecoration, kwinOptions, false,
     {"kwin_wayland", "Xwayland"}, "kwin-wayland kwin-style-breeze xwayland", nullptr, {}, true},
    {Desktop::KdeWayland, "kde_wayland", Start::NestedKwin, Through::Wayland,
     {"kwin_wayland", "--xwayland"}, "--x11-display", true, KeyFocus::ClickInside, kBreezeDecoration, kwinOptions, false,
     {"kwin_wayland", "Xwayland"}, "kwin-wayland kwin-style-breeze xwayland", nullptr, {}, true},
    {Desktop::SwayXwayland, "sway_xwayland", Start::NestedWlroots, Through::Xwayland, {"sway"}, nullptr, false,
     KeyFocus::ClickInside, kSwayDecoration, swayOptions, false, {"sway", "swaybg", "Xwayland"}, "sway swaybg xwayland",
     "refusing to start", {XK_Super_L, XK_Shift_L, XK_q}, false},
    {Desktop::SwayWayland, "sway_wayland", Start::NestedWlroots, Through::Wayland, {"sway"}, nullptr, false,
     KeyFocus::ClickInside, kSwayDecoration, swayOptions, false, {"sway", "swaybg", "Xwayland"}, "sway swaybg xwayland",
     "refusing to start", {XK_Super_L, XK_Shift_L, XK_q}, false},
    {Desktop::LabwcXwayland, "labwc_xwayland", Start::NestedWlroots, Through::Xwayland, {"labwc"}, nullptr, false,
     KeyFocus::ClickInside, kLabwcDecoration, labwcOptions, false, {"labwc", "wlr-randr", "Xwayland"},
     "labwc wlr-randr xwayland", nullptr, {}, false},
    {Desktop::LabwcWayland, "labwc_wayland", Start::NestedWlroots, Through::Wayland, {"labwc"}, nullptr, false,
     KeyFocus::ClickInside, kLabwcDecoration, labwcOptions, false, {"labwc", "wlr-randr", "Xwayland"},
     "labwc wlr-randr xwayland", nullptr, {}, false},
};
// clang-format on

} // namespace

// The output's size as mutter takes it: "WIDTHxHEIGHT".
std::string nestedOutputSize()
{
    return std::to_string(kNestedOutputWidth) + "x" + std::to_string(kNestedOutputHeight);
}

bool startedAsInASession(const DesktopRow& row)
{
    return row.through == Through::Wayland && sdlPrefersWayland() && row.sdl3TakesWayland;
}

std::vector<Desktop> allDesktops()
{
    std::vector<Desktop> desktops;
    std::transform(std::begin(kDesktops), std::end(kDesktops), std::back_inserter(desktops),
                   [](const DesktopRow& row) { return row.desktop; });
    return desktops;
}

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

std::string desktopName(Desktop desktop)
{
    return rowOf(desktop).name;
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

bool clockIsFaked()
{
    const char* preloaded = std::getenv("LD_PRELOAD");
    return std::getenv("FAKETIME") != nullptr
        || (preloaded != nullptr && std::string(preloaded).find("libfaketime") != std::string::npos);
}

std::string boundText(std::chrono::milliseconds bound)
{
    return std::to_string(bound.count()) + " ms";
}
