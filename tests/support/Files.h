// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#pragma once

// Files and folders the tests and the benchmarks read and write.

#include <string>
#include <vector>

// A file's whole content (a log, a /proc entry), or "" when it cannot be read.
std::string readFile(const std::string& path);

// The names in a folder, hidden ones included but not "." and "..";
// none when it cannot be read.
std::vector<std::string> folderEntries(const std::string& folder);

// Where `command` is found on PATH, or "" when it is not installed.
std::string findOnPath(const std::string& command);

// The folder in the build tree where tests leave files for a person to look at.
std::string artifactPath(const std::string& fileName);

// Where a failing case leaves what its report names (the pictures of a frame
// that differs): $AUTOPKGTEST_ARTIFACTS where autopkgtest gives it, the one
// folder of the testbed that autopkgtest and Debian's CI keep; else the
// artifact folder above.
std::string reportPath(const std::string& fileName);

// The proctex binary under test: $PROCTEX_BINARY when set, else the one just built.
std::string proctexBinary();
