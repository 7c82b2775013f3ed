// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

// Reading callgrind's dumps into instructions by library.

#include "InstructionCount.h"

#include <gtest/gtest.h>

namespace {

// A dump as callgrind 3.19 writes one, cut down: names given a number where
// first used (also in a call's "cob="), positions relative or repeated, and
// each call's inclusive cost on the line after "calls=", which was counted
// already where it ran. The program's main calls into libc (7 + 3 of its
// own, then a call of 40) and the generated code, which has no file.
constexpr const char* kDump = R"(# callgrind format
version: 1
creator: callgrind-3.19.0
pid: 4242
cmd:  /home/someone/proctex
part: 2

desc: Trigger: Client Request: frames

positions: line
events: Ir
summary: 95

ob=(1) /home/someone/proctex
fl=(1) main.cpp
fn=(1) main
12 7
+2 3
cob=(2) /usr/lib/x86_64-linux-gnu/libc.so.6
cfi=(2) ???
cfn=(2) poll
calls=4 0
* 40
* 1

ob=(2)
fl=(2)
fn=(2)
0 40
4239

ob=(3) ???
fl=(2)
fn=(3) 0x000000000dead000
0 44
)";

TEST(CallgrindDump, CountsEachInstructionOnceWhereItRan)
{
    const auto profile = parseCallgrindDump(kDump);
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->total, 95);
    const std::map<std::string, long long> expected{
        {"/home/someone/proctex", 11}, {"/usr/lib/x86_64-linux-gnu/libc.so.6", 40}, {"???", 44}};
    EXPECT_EQ(profile->byObject, expected);
    const std::map<std::string, long long> libraries{
        {"the program", 11}, {"C and C++ runtime", 40}, {"code llvmpipe generated", 44}};
    EXPECT_EQ(byLibrary(*profile, "/home/someone/proctex"), libraries);
}

TEST(CallgrindDump, RefusesWhatCountsNoInstructions)
{
    EXPECT_FALSE(parseCallgrindDump(""));
    EXPECT_FALSE(parseCallgrindDump("# callgrind format\nevents: Dr\nsummary: 3\nob=x\n0 3\n"));
    EXPECT_FALSE(parseCallgrindDump("# callgrind format\nevents: Ir\nob=x\n0 3\n")) << "a dump cut short";
}

TEST(CallgrindDump, GathersFilesIntoTheLibrariesTheTablesName)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/usr/lib/x86_64-linux-gnu/libSDL-1.2.so.1.2.68", "sdl12-compat"},
        {"/opt/classic/usr/lib/x86_64-linux-gnu/libSDL-1.2.so.0.11.4", "classic SDL 1.2"},
        {"/usr/lib/x86_64-linux-gnu/libSDL2-2.0.so.0.3200.54", "SDL2 or sdl2-compat"},
        {"/usr/lib/x86_64-linux-gnu/libSDL3.so.0.2.10", "SDL3"},
        {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "Mesa"},
        {"/usr/lib/x86_64-linux-gnu/libgallium-24.2.8-1.so", "Mesa"},
        {"/usr/lib/x86_64-linux-gnu/libGLX_mesa.so.0.0.0", "Mesa"},
        {"/usr/lib/x86_64-linux-gnu/libGLdispatch.so.0.0.0", "GLVND"},
        {"/usr/lib/x86_64-linux-gnu/libLLVM-15.so.1", "LLVM"},
        {"/usr/lib/x86_64-linux-gnu/libX11.so.6.4.0", "libX11 and xcb"},
        {"/usr/lib/x86_64-linux-gnu/libxcb-present.so.0.0.0", "libX11 and xcb"},
        {"/usr/lib/x86_64-linux-gnu/libwayland-client.so.0.21.0", "libwayland"},
        {"/usr/lib/x86_64-linux-gnu/libdecor/plugins-1/libdecor-cairo.so", "libdecor"},
        {"/usr/lib/x86_64-linux-gnu/libc.so.6", "C and C++ runtime"},
        {"/usr/lib/x86_64-linux-gnu/libcairo.so.2.11600.0", "libcairo"},
        {"/build/bench/peer_sdl2", "the program"},
    };
    for (const auto& [object, library] : cases) {
        EXPECT_EQ(libraryOf(object, "/build/bench/peer_sdl2"), library) << object;
    }
}

} // namespace
