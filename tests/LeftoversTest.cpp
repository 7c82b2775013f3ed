// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

// Runs after every other test of the suite: nothing the suite started is
// still running (the program, an X server, a bus daemon, a window manager)
// or left a display locked or a folder in /tmp, and nothing was written
// into the home folder of whoever runs the suite.

#include "ChildProcess.h"
#include "Files.h"
#include "Poll.h"
#include "PrivateSession.h"
#include "TimeBounds.h"
#include "XvfbServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Deep enough for what programs write under a home folder's caches and
// settings (.config/APP/SUBFOLDER/FILE, .cache/mesa_shader_cache/XX/FILE).
constexpr int kHomeDepthSearched = 5;
constexpr std::size_t kEntriesListed = 20;

// Every running process whose environment carries this suite's marker, as
// "PID: COMMAND LINE".
std::vector<std::string> processesOfThisSuite()
{
    const std::string marker = std::string(kSessionMarkerVariable) + "=" + sessionMarker();
    std::vector<std::string> found;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
        const std::string pid = entry.path().filename();
        if (!std::isdigit(static_cast<unsigned char>(pid.front()))) {
            continue;
        }
        const std::string environment = readFile(entry.path() / "environ");
        if (('\0' + environment).find('\0' + marker + '\0') == std::string::npos) {
            continue;
        }
        std::string commandLine = readFile(entry.path() / "cmdline");
        for (char& character : commandLine) {
            character = character == '\0' ? ' ' : character;
        }
        found.push_back(pid + ": " + commandLine);
    }
    return found;
}

bool inside(const fs::path& path, const fs::path& folder)
{
    const auto [folderEnd, pathAt] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return folderEnd == folder.end();
}

std::string listed(const std::vector<std::string>& entries)
{
    std::string text;
    for (std::size_t index = 0; index < entries.size() && index < kEntriesListed; ++index) {
        text += "  " + entries[index] + "\n";
    }
    if (entries.size() > kEntriesListed) {
        text += "  ... " + std::to_string(entries.size() - kEntriesListed) + " more\n";
    }
    return text;
}

TEST(Leftovers, NothingTheSuiteStartedIsStillRunning)
{
    std::vector<std::string> running;
    const bool allGone = pollUntil(bounds::kLeftoversGone, [&] {
        running = processesOfThisSuite();
        return running.empty();
    });
    EXPECT_TRUE(allGone) << "still running " << bounds::kLeftoversGone.count() << " ms after the last test ended:\n"
                         << listed(running);
}

// An X server killed on purpose (the lost-display cases) leaves its lock
// and socket in /tmp, which another user's server cannot remove: a suite
// run later by someone else could not take that display. The suite removes
// them after every kill; none of the locks it made since it started may
// name a process that is gone.
TEST(Leftovers, NothingTheSuiteStartedLeftADisplayLocked)
{
    std::error_code error;
    const auto suiteStarted = fs::last_write_time(PROCTEX_SUITE_START_STAMP, error);
    ASSERT_FALSE(error) << "no start stamp " << PROCTEX_SUITE_START_STAMP << ": " << error.message();
    std::vector<std::string> locked;
    for (const DisplayLock& lock : displayLocks()) {
        struct stat about = {};
        std::error_code ignored;
        if (lstat(lock.path.c_str(), &about) != 0 || about.st_uid != getuid()
            || fs::last_write_time(lock.path, ignored) <= suiteStarted || ignored) {
            continue;
        }
        if (lock.owner > 0 && ::kill(lock.owner, 0) != 0 && errno == ESRCH) {
            locked.push_back(lock.path + " (process " + std::to_string(lock.owner) + " is gone)");
        }
    }
    EXPECT_TRUE(locked.empty()) << "displays locked by X servers that are gone:\n" << listed(locked);
}

// Every test process makes its folders under /tmp (runtime folders, socket
// folders) with this suite's prefix and removes them as it ends, a death
// test's child included. A folder last written before this run started is
// an earlier run's, one that was killed before it could remove it (the
// prefix is the build tree's, the same for every run in it).
TEST(Leftovers, NothingTheSuiteStartedLeftAFolderInTmp)
{
    std::error_code error;
    const auto suiteStarted = fs::last_write_time(PROCTEX_SUITE_START_STAMP, error);
    ASSERT_FALSE(error) << "no start stamp " << PROCTEX_SUITE_START_STAMP << ": " << error.message();
    const std::string prefix = sessionTemporaryPrefix();
    const fs::path temporary = fs::path(prefix).parent_path();
    std::vector<std::string> left;
    const bool allGone = pollUntil(bounds::kLeftoversGone, [&] {
        left.clear();
        std::error_code ignored;
        for (const fs::directory_entry& entry : fs::directory_iterator(temporary, ignored)) {
            if (entry.path().string().rfind(prefix, 0) == 0 && fs::last_write_time(entry.path(), ignored) > suiteStarted
                && !ignored) {
                left.push_back(entry.path().string());
            }
        }
        return left.empty();
    });
    EXPECT_TRUE(allGone) << "left in " << temporary.string() << " " << bounds::kLeftoversGone.count()
                         << " ms after the last test ended:\n"
                         << listed(left);
}

TEST(Leftovers, NothingWasWrittenIntoTheRealHome)
{
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0' || !fs::is_directory(home)) {
        GTEST_SKIP() << "no home folder to look at";
    }
    std::error_code error;
    const auto suiteStarted = fs::last_write_time(PROCTEX_SUITE_START_STAMP, error);
    ASSERT_FALSE(error) << "no start stamp " << PROCTEX_SUITE_START_STAMP << ": " << error.message();
    // A checkout under the home folder is written by the build and the tests themselves.
    const fs::path sourceTree = fs::weakly_canonical(PROCTEX_SOURCE_DIR);
    const fs::path buildTree = fs::weakly_canonical(PROCTEX_BUILD_DIR);
    const fs::path homeFolder = fs::weakly_canonical(home);
    const auto writtenSinceStart = [&](const fs::path& path) {
        std::error_code ignored;
        return fs::last_write_time(path, ignored) > suiteStarted && !ignored;
    };

    std::vector<std::string> written;
    // Files right in the home folder (.Xauthority, .xsession-errors) ...
    for (const fs::directory_entry& entry : fs::directory_iterator(homeFolder, error)) {
        if (entry.is_regular_file(error) && writtenSinceStart(entry.path())) {
            written.push_back(entry.path().string());
        }
    }
    // ... and the folders where programs keep caches, settings, data and
    // session bus addresses when they are not told of private ones.
    for (const char* folder : {".cache", ".config", ".local", ".dbus"}) {
        const fs::path root = homeFolder / folder;
        if (!fs::is_directory(root, error)) {
            continue;
        }
        if (writtenSinceStart(root)) {
            written.push_back(root.string());
        }
        fs::recursive_directory_iterator entry(root, fs::directory_options::skip_permission_denied, error);
        for (; !error && entry != fs::recursive_directory_iterator(); entry.increment(error)) {
            const fs::path& path = entry->path();
            const bool ownTree = inside(path, sourceTree) || inside(path, buildTree);
            if (ownTree || entry.depth() >= kHomeDepthSearched) {
                entry.disable_recursion_pending();
            }
            if (!ownTree && !entry->is_symlink(error) && writtenSinceStart(path)) {
                written.push_back(path.string());
            }
        }
        error.clear();
    }
    if (written.empty()) {
        return;
    }
    const std::string message = "written into " + homeFolder.string() + " while the suite ran:\n" + listed(written);
    // On a desktop, other programs write into the home folder while the
    // suite runs; only a machine with nothing else running (CI) can tell.
    const char* ci = std::getenv("CI");
    if (ci == nullptr || *ci == '\0') {
        GTEST_SKIP() << message << "(CI unset: other programs may have written these)";
    }
    ADD_FAILURE() << message;
}

} // namespace
