// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#include "InstructionCount.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Sums the instructions in a callgrind dump by the object file they ran in, then groups those sums
// by library. parseCallgrindDump walks the text once, carrying the current object and the table of
// numbered names from line to line, because a cost line names no object itself. byLibrary then
// labels each object through libraryOf and adds up those that share a label.
bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// "ob=(3) /usr/lib/libc.so.6" defines number 3; "ob=(3)" refers to it; an
// uncompressed "ob=/usr/lib/libc.so.6" names it directly.
std::string objectName(const std::string& value, std::map<std::string, std::string>& names)
{
    if (value.empty() || value.front() != '(') {
        return value;
    }
    const auto close = value.find(')');
    if (close == std::string::npos) {
        return value;
    }
    const std::string number = value.substr(0, close + 1);
    // Text after the bracket makes this a definition, stored under the number with its brackets,
    // as "(3)". The lookup below then serves definitions and references alike.
    if (close + 1 < value.size()) {
        names[number] = value.substr(value.find_first_not_of(' ', close + 1));
    }
    const auto known = names.find(number);
    // A number never defined is returned as it stands, so its costs still gather under one key.
    return known == names.end() ? number : known->second;
}

bool isCostLine(const std::string& line)
{
    // A cost line opens with its position: a plain number, or one relative to the line before,
    // written with + or - or as * for no change. The cast is needed because isdigit is undefined
    // for negative char values.
    return !line.empty()
        && (std::isdigit(static_cast<unsigned char>(line.front())) != 0 || line.front() == '+' || line.front() == '-'
            || line.front() == '*');
}

std::string fileName(const std::string& path)
{
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole text is returned.
    return path.substr(path.rfind('/') + 1);
}

} // namespace

std::optional<InstructionProfile> parseCallgrindDump(const std::string& text)
{
    std::istringstream lines(text);
    std::string line;
    if (!std::getline(lines, line) || line != "# callgrind format") {
        return std::nullopt;
    }
    InstructionProfile profile;
    std::map<std::string, std::string> names;
    std::string object;
    bool countsInstructions = false;
    bool summarised = false;
    // The line after "calls=" is what the call cost, counted again where
    // its instructions ran: it is skipped, so that each counts once.
    bool callCost = false;
    while (std::getline(lines, line)) {
        if (startsWith(line, "events:")) {
            std::istringstream events(line.substr(sizeof "events:" - 1));
            std::string first;
            // Ir has to be the first event, since only the first cost column is read below.
            countsInstructions = events >> first && first == "Ir";
        } else if (startsWith(line, "summary:") || (!summarised && startsWith(line, "totals:"))) {
            // stoll stops at the first space and so takes the first column, the same one as the
            // cost lines. A summary line replaces a total read earlier, while a totals line counts
            // only if nothing came before it.
            profile.total = std::stoll(line.substr(line.find(':') + 1));
            summarised = true;
        } else if (startsWith(line, "ob=")) {
            object = objectName(line.substr(3), names);
        } else if (startsWith(line, "cob=")) {
            // The current object stays as it is: the lines after the call still belong to the
            // caller.
            objectName(line.substr(4), names); // may define a name used later
        } else if (startsWith(line, "calls=")) {
            callCost = true;
        } else if (isCostLine(line)) {
            // After "calls=5 20", the line "16 400" adds nothing and a following "17 3" adds 3.
            // The flag is cleared only by a cost line, so other lines in between do not end the
            // skip.
            if (!callCost) {
                std::istringstream costs(line);
                // Read as text because it may be "+3" or "*", which would not parse as a number.
                std::string position;
                long long instructions = 0;
                if (costs >> position >> instructions) {
                    profile.byObject[object] += instructions;
                }
            }
            callCost = false;
        }
    }
    // Without Ir first or without a total the figures would mean something else or be incomplete,
    // so the whole dump is refused.
    if (!countsInstructions || !summarised) {
        return std::nullopt;
    }
    return profile;
}

std::string libraryOf(const std::string& object, const std::string& programBinary)
{
    const std::string name = fileName(object);
    // Tested before the table, so the program keeps this label whatever its name begins with.
    // Comparing file names as well matches a binary given by a different path.
    if (object == programBinary || name == fileName(programBinary)) {
        return "the program";
    }
    if (object.empty() || object == "???") {
        return "code llvmpipe generated";
    }
    // By the start of the file's name, the first that matches.
    static const std::vector<std::pair<std::string, std::string>> kLibraries = {
        {"libSDL-1.2.so.1.2.", "sdl12-compat"},
        {"libSDL-1.2.so", "classic SDL 1.2"},
        {"libSDL2-2.0.so", "SDL2 or sdl2-compat"},
        {"libSDL3.so", "SDL3"},
        {"libglfw.so", "GLFW"},
        {"libgallium", "Mesa"},
        {"libGLX_mesa.so", "Mesa"},
        {"libEGL_mesa.so", "Mesa"},
        {"libglapi.so", "Mesa"},
        {"libgbm.so", "Mesa"},
        {"libLLVM", "LLVM"},
        {"libGLX.so", "GLVND"},
        {"libGL.so", "GLVND"},
        {"libEGL.so", "GLVND"},
        {"libOpenGL.so", "GLVND"},
        {"libGLdispatch.so", "GLVND"},
        {"libX", "libX11 and xcb"},
        {"libxcb", "libX11 and xcb"},
        {"libxshmfence.so", "libX11 and xcb"},
        {"libwayland-", "libwayland"},
        {"libdecor", "libdecor"},
        {"libc.so", "C and C++ runtime"},
        {"libm.so", "C and C++ runtime"},
        {"ld-linux", "C and C++ runtime"},
        {"libstdc++.so", "C and C++ runtime"},
        {"libgcc_s.so", "C and C++ runtime"},
        {"libproctex_swap_clock.so", "the benchmark's swap clock"},
        {"vgpreload_", "valgrind's preload"},
    };
    // Order matters where one prefix contains another: "libSDL-1.2.so.1.2." has to stand before
    // "libSDL-1.2.so", or the shorter one would claim both.
    const auto known = std::find_if(kLibraries.begin(), kLibraries.end(),
                                    [&](const auto& library) { return startsWith(name, library.first); });
    if (known != kLibraries.end()) {
        return known->second;
    }
    // Mesa's drivers: swrast_dri.so, and the other DRI drivers beside it.
    constexpr std::string_view kDriver = "_dri.so";
    // The size test comes first because the subtraction is unsigned and would wrap for a shorter
    // name.
    if (name.size() > kDriver.size() && name.compare(name.size() - kDriver.size(), kDriver.size(), kDriver) == 0) {
        return "Mesa";
    }
    // An unlisted "libfoo.so.1" becomes "libfoo"; a name without ".so" is kept whole, as find then
    // gives npos.
    return name.substr(0, name.find(".so"));
}

std::map<std::string, long long> byLibrary(const InstructionProfile& profile, const std::string& programBinary)
{
    std::map<std::string, long long> libraries;
    for (const auto& [object, instructions] : profile.byObject) {
        // Objects with one label add up: libGL.so and libGLX.so both count towards GLVND.
        libraries[libraryOf(object, programBinary)] += instructions;
    }
    return libraries;
}
