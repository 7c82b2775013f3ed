// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#pragma once

// Environment changes for the processes the tests start.

#include <optional>
#include <string>
#include <utility>
#include <vector>

// Set NAME to a value, or unset it (no value).
using EnvironmentChange = std::pair<std::string, std::optional<std::string>>;
void applyEnvironment(const std::vector<EnvironmentChange>& changes);

// The environment that preloads `library` (a path) into a child. LD_PRELOAD
// splits its list at spaces and colons, so a library in a build tree under a
// folder whose name has a space cannot be named there by its path: it gets
// the file's name, and LD_LIBRARY_PATH, which splits at colons alone, its
// folder, ahead of `libraryPath` (by default the test's own LD_LIBRARY_PATH).
std::vector<EnvironmentChange> preloading(const std::string& library,
                                          const std::optional<std::string>& libraryPath = std::nullopt);
