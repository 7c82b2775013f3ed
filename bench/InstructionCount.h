// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#pragma once

// What valgrind's callgrind counted in one dump: the instructions executed,
// in every thread, by the file they were executed in, and those files
// gathered into the libraries the benchmark's tables name.

#include <map>
#include <optional>
#include <string>

struct InstructionProfile {
    long long total = 0; // the dump's summary line
    std::map<std::string, long long> byObject; // self cost: each instruction counted once, where it ran
};

// Nothing where `text` is not a callgrind dump counting instructions (Ir).
std::optional<InstructionProfile> parseCallgrindDump(const std::string& text);

// The library a file of the profile belongs to, as the tables name it: the
// program itself, the SDL in use, Mesa, the code llvmpipe generated, libX11
// and xcb, libwayland, libdecor, the C and C++ runtime, ...; a file of none
// of those by its own name ("libcairo").
std::string libraryOf(const std::string& object, const std::string& programBinary);

// The profile's files gathered by libraryOf.
std::map<std::string, long long> byLibrary(const InstructionProfile& profile, const std::string& programBinary);
