// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#include "Files.h"

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

// Reads files and folders, searches PATH, and works out where test output goes and which program
// is under test. A read or search that fails gives an empty result, not an error. Where an
// environment variable can name a place, it wins over the path built in at compile time, and one
// set to the empty string counts as not set.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // Reads to the end without asking for a size, since /proc entries report a size of 0. A file
    // that did not open adds no characters.
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> folderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* listing = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(listing)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        closedir(listing);
    }
    return names;
}

std::string findOnPath(const std::string& command)
{
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const std::string candidate = folder + "/" + command;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

std::string artifactPath(const std::string& fileName)
{
    const std::string folder = PROCTEX_TEST_ARTIFACT_DIR;
    // Creates just the last folder of the path. The result is not looked at, so a folder that is
    // already there is no obstacle.
    mkdir(folder.c_str(), S_IRWXU | S_IRWXG | S_IROTH | S_IXOTH);
    return folder + "/" + fileName;
}

std::string reportPath(const std::string& fileName)
{
    const char* kept = std::getenv("AUTOPKGTEST_ARTIFACTS");
    if (kept == nullptr || *kept == '\0') {
        return artifactPath(fileName);
    }
    mkdir(kept, S_IRWXU | S_IRWXG | S_IROTH | S_IXOTH);
    return std::string(kept) + "/" + fileName;
}

std::string proctexBinary()
{
    const char* configured = std::getenv("PROCTEX_BINARY");
    return configured != nullptr && *configured != '\0' ? configured : PROCTEX_BINARY_DEFAULT;
}
