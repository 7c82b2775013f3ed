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
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include <X11/Xlib.h>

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

// The table of desktops (tests/desktops.table), as its reader printed it:
// every field of every row, the rows in order, each row's Like taken in.
struct TableField {
    const char* desktop;
    const char* field;
    const char* value;
};
constexpr TableField kTableFields[] = {
#include "DesktopTable.inc"
};

// A table that cannot be read is a fault of the tree: every test that
// starts a desktop would go wrong with it.
[[noreturn]] void tableFault(const std::string& row, const std::string& why)
{
    std::fprintf(stderr, "tests/desktops.table: row %s: %s\n", row.c_str(), why.c_str());
    std::abort();
}

std::vector<std::string> wordsOf(const std::string& text)
{
    std::istringstream words(text);
    return {std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
}

// The value a table's word names, from `names`; a word it has not is a fault.
template <typename Value, std::size_t Count>
Value named(const std::string& row, const char* field, const std::string& word,
            const std::pair<const char*, Value> (&names)[Count])
{
    for (const auto& [name, value] : names) {
        if (word == name) {
            return value;
        }
    }
    tableFault(row, std::string(field) + " names no such thing: \"" + word + "\"");
}

bool yes(const std::string& row, const char* field, const std::string& word)
{
    constexpr std::pair<const char*, bool> kAnswers[] = {{"yes", true}, {"no", false}, {"", false}};
    return named(row, field, word, kAnswers);
}

constexpr std::pair<const char*, Start> kStarts[] = {
    {"window-manager", Start::WindowManager},  {"weston-xwayland", Start::WestonXwayland},
    {"nested-weston", Start::NestedWeston},    {"nested-mutter", Start::NestedMutter},
    {"nested-kwin", Start::NestedKwin},        {"nested-wlroots", Start::NestedWlroots},
    {"headless-mutter", Start::HeadlessMutter}};
constexpr std::pair<const char*, Through> kWaysThrough[] = {
    {"x11", Through::X11}, {"xwayland", Through::Xwayland}, {"wayland", Through::Wayland}};
constexpr std::pair<const char*, KeyFocus> kKeyFocuses[] = {{"requested", KeyFocus::Requested},
                                                            {"under-pointer", KeyFocus::UnderPointer},
                                                            {"click-inside", KeyFocus::ClickInside}};
constexpr std::pair<const char*, std::optional<DecorationExtents>> kFrames[] = {
    {"none", std::nullopt},        {"weston", kWestonDecoration}, {"libdecor", kLibdecorDecoration},
    {"mutter", kMutterDecoration}, {"breeze", kBreezeDecoration}, {"sway", kSwayDecoration},
    {"labwc", kLabwcDecoration}};
// A nested compositor's own options, by the compositor.
constexpr std::pair<const char*, NestedOptions> kNestedOptions[] = {{"weston", westonOptions},
                                                                    {"mutter", nestedMutterOptions},
                                                                    {"kwin", kwinOptions},
                                                                    {"sway", swayOptions},
                                                                    {"labwc", labwcOptions}};

std::vector<unsigned long> keysNamed(const std::string& row, const std::string& text)
{
    std::vector<unsigned long> keys;
    for (const std::string& name : wordsOf(text)) {
        const KeySym key = XStringToKeysym(name.c_str());
        if (key == NoSymbol) {
            tableFault(row, "Close-Keys names no X key: " + name);
        }
        keys.push_back(key);
    }
    return keys;
}

// "VERSION REASON" of Min-SDL2.
void readMinimumSdl2(DesktopRow& row, const std::string& text)
{
    std::array<int, 3> version{};
    int consumed = 0;
    if (std::sscanf(text.c_str(), "%d.%d.%d %n", &version[0], &version[1], &version[2], &consumed) != 3
        || consumed == 0) {
        tableFault(row.name, "Min-SDL2 is VERSION REASON: " + text);
    }
    row.minimumSdl2 = version;
    row.olderSdl2Shows = text.substr(static_cast<std::size_t>(consumed));
}

void setField(DesktopRow& row, const std::string& field, const std::string& value)
{
    const std::string& name = row.name;
    if (field == "Compositor") {
        row.compositor = value;
    } else if (field == "Start") {
        row.start = named(name, "Start", value, kStarts);
    } else if (field == "Through") {
        row.through = named(name, "Through", value, kWaysThrough);
    } else if (field == "Command") {
        row.command = wordsOf(value);
    } else if (field == "Needs-Option") {
        row.requiredOption = value;
    } else if (field == "Else-Headless") {
        row.headlessWithout = value;
    } else if (field == "Session-Bus") {
        row.sessionBus = yes(name, "Session-Bus", value);
    } else if (field == "Keys") {
        row.keyFocus = named(name, "Keys", value, kKeyFocuses);
    } else if (field == "Frame") {
        row.themeDecoration = named(name, "Frame", value, kFrames);
    } else if (field == "Screen-Readable") {
        row.screenReadable = yes(name, "Screen-Readable", value);
    } else if (field == "Programs") {
        row.programs = wordsOf(value);
    } else if (field == "Packages") {
        row.packages = value;
    } else if (field == "Root-Refusal") {
        row.rootRefusal = value;
    } else if (field == "Close-Keys") {
        row.closeKeys = keysNamed(name, value);
    } else if (field == "SDL3-Takes-Wayland") {
        row.sdl3TakesWayland = yes(name, "SDL3-Takes-Wayland", value);
    } else if (field == "No-Save-Set") {
        row.noSaveSet = yes(name, "No-Save-Set", value);
    } else if (field == "Min-SDL2") {
        readMinimumSdl2(row, value);
    } else if (field == "Faked-Clock") {
        constexpr std::pair<const char*, bool> kUnderFakedClock[] = {{"shows-no-window", true}, {"", false}};
        row.showsNoWindowUnderFakedClock = named(name, "Faked-Clock", value, kUnderFakedClock);
    } else if (field == "Also-Checks") {
        row.alsoChecks = wordsOf(value);
    } else if (field != "Family" && field != "About" && field != "Build-Packages" && field != "Not-In"
               && field != "Known-Skip") {
        // What the C++ does not read is read by CMake or the shell.
        tableFault(name, "no such field: " + field);
    }
}

std::vector<DesktopRow> readTable()
{
    std::vector<DesktopRow> rows;
    for (const TableField& entry : kTableFields) {
        if (std::string(entry.field) == "Desktop") {
            DesktopRow& row = rows.emplace_back();
            row.desktop = Desktop{rows.size() - 1};
            row.name = entry.value;
        } else {
            setField(rows.back(), entry.field, entry.value);
        }
    }
    for (DesktopRow& row : rows) {
        if (row.command.empty() && row.start != Start::WestonXwayland) {
            tableFault(row.name, "no Command");
        }
        if (startsNested(row.start)) {
            row.nestedOptions = named(row.name, "Compositor", row.compositor, kNestedOptions);
        }
    }
    return rows;
}

const std::vector<DesktopRow>& desktopTable()
{
    static const std::vector<DesktopRow> rows = readTable();
    return rows;
}

} // namespace

bool startsNested(Start start)
{
    // No default: a new way to start is a warning here, which the test
    // support's build turns into an error.
    switch (start) {
    case Start::WindowManager:
    case Start::WestonXwayland:
    case Start::HeadlessMutter:
        return false;
    case Start::NestedWeston:
    case Start::NestedMutter:
    case Start::NestedKwin:
    case Start::NestedWlroots:
        return true;
    }
    return false;
}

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
    for (const DesktopRow& row : desktopTable()) {
        desktops.push_back(row.desktop);
    }
    return desktops;
}

std::vector<Desktop> desktopsAlsoChecking(const std::string& suite)
{
    std::vector<Desktop> desktops;
    for (const DesktopRow& row : desktopTable()) {
        if (std::find(row.alsoChecks.begin(), row.alsoChecks.end(), suite) != row.alsoChecks.end()) {
            desktops.push_back(row.desktop);
        }
    }
    return desktops;
}

const DesktopRow& rowOf(Desktop desktop)
{
    return desktopTable().at(static_cast<std::size_t>(desktop));
}

std::vector<std::string> rowsStartedHeadlessWithout(const DesktopRow& like)
{
    std::vector<std::string> names;
    for (const DesktopRow& row : desktopTable()) {
        if (!like.requiredOption.empty() && row.headlessWithout == like.requiredOption && row.through == like.through) {
            names.push_back(row.name);
        }
    }
    return names;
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
