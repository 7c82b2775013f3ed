// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#include "Environment.h"

#include <cstdlib>

// Changes the calling process's environment, and builds the changes that make the dynamic loader
// preload a library.
void applyEnvironment(const std::vector<EnvironmentChange>& changes)
{
    for (const auto& [name, value] : changes) {
        if (value) {
            setenv(name.c_str(), value->c_str(), 1);
        } else {
            unsetenv(name.c_str());
        }
    }
}

std::vector<EnvironmentChange> preloading(const std::string& library, const std::optional<std::string>& libraryPath)
{
    const auto slash = library.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : library.substr(0, slash);
    const char* inherited = std::getenv("LD_LIBRARY_PATH");
    const std::string after = libraryPath ? *libraryPath : (inherited != nullptr ? inherited : "");
    // With no slash, npos + 1 wraps to 0 and the whole name is kept. When nothing follows, no
    // colon is added, since the loader takes an empty entry for the current directory.
    return {{"LD_PRELOAD", library.substr(slash + 1)},
            {"LD_LIBRARY_PATH", after.empty() ? folder : folder + ":" + after}};
}
