// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

// The display numbers the suite's X servers run on, claimed by the X lock
// protocol that every X server and compositor on the machine honours: a
// number another process holds is never taken, one whose holder is gone
// is, by one claimant alone, and one a server listens on without a lock is
// passed over too; a socket counts as taken once it listens, not once its
// file is there, and a display as served once an X server answers there.

#include "ChildProcess.h"
#include "DisplayNamespace.h"
#include "PrivateSession.h"
#include "XvfbServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Nothing but the case itself may decide what is free where it claims. Two
// suites on one machine run these cases at the same time, and each would
// take the numbers the other's case counts on: where the program has
// namespaces of its own, the cases get a /tmp of their own too (the locks'
// folder), with nobody else's locks in it. Elsewhere they share the
// machine's, high above the numbers its servers take.
class LocksOfTheirOwn : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (displaysAreOwn()) {
            ASSERT_EQ(mount("proctex-display-claims", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777"), 0)
                << "cannot mount a /tmp of the cases' own: " << std::strerror(errno);
        }
    }
};
const auto* const kLocksOfTheirOwn = ::testing::AddGlobalTestEnvironment(new LocksOfTheirOwn);

constexpr int kLowest = 900;

std::string lockPath(int display)
{
    return "/tmp/.X" + std::to_string(display) + "-lock";
}

// A lock as an X server writes it, naming `owner`.
void plantLock(int display, pid_t owner)
{
    FILE* lock = std::fopen(lockPath(display).c_str(), "wx");
    ASSERT_NE(lock, nullptr) << lockPath(display);
    std::fprintf(lock, "%10d\n", static_cast<int>(owner));
    std::fclose(lock);
}

// A process id that no process has any more: a child that has ended.
pid_t endedProcess()
{
    const pid_t child = fork();
    if (child == 0) {
        _exit(0);
    }
    waitpid(child, nullptr, 0);
    return child;
}

// The lowest free number from kLowest on, as a claim finds it.
int firstFree()
{
    const DisplayClaim probe(kLowest);
    return probe.display();
}

TEST(DisplayClaim, HoldsTheLowestFreeNumberWithItsOwnLockUntilReleased)
{
    const int free = firstFree();
    ASSERT_GE(free, kLowest);
    {
        const DisplayClaim claim(kLowest);
        ASSERT_EQ(claim.display(), free);
        const std::vector<DisplayLock> locks = displayLocks();
        const auto ours = std::find_if(locks.begin(), locks.end(), [&](const DisplayLock& lock) {
            return lock.display == free && lock.owner == getpid();
        });
        EXPECT_NE(ours, locks.end()) << "no lock of this process for display " << free;
        const DisplayClaim next(kLowest);
        EXPECT_GT(next.display(), free) << "a second claim took the number the first holds";
    }
    EXPECT_NE(::access(lockPath(free).c_str(), F_OK), 0) << "the lock outlived its claim";
}

// Whose lock is on the number: a running process's is passed over, an ended
// one's taken over.
TEST(DisplayClaim, PassesOverARunningHolderAndTakesOverAnEndedOne)
{
    struct Holder {
        const char* what;
        pid_t owner;
        bool taken;
    };
    const Holder holders[] = {
        {"this process", getpid(), false},
        {"the parent process", getppid(), false},
        {"an ended process", endedProcess(), true},
    };
    for (const Holder& holder : holders) {
        const int free = firstFree();
        ASSERT_NO_FATAL_FAILURE(plantLock(free, holder.owner));
        {
            const DisplayClaim claim(kLowest);
            EXPECT_EQ(claim.display() == free, holder.taken) << holder.what << "'s lock on " << free;
        }
        unlink(lockPath(free).c_str());
    }
}

// Test programs start side by side and each claims its servers' numbers:
// when several find the same ended holder's lock at once, one takes it over
// and the others pass over it. Two servers of one number spoil each other's
// keymap. Claimants in child processes, let go together, again and again:
// the takeover's window is a few system calls wide.
TEST(DisplayClaim, ClaimantsThatFindOneEndedHolderAtOnceTakeEachANumberOfItsOwn)
{
    constexpr int kClaimants = 8;
    constexpr int kRounds = 200;
    for (int round = 0; round < kRounds; ++round) {
        const int free = firstFree();
        ASSERT_NO_FATAL_FAILURE(plantLock(free, endedProcess()));
        int go[2];
        int numbers[2];
        int release[2];
        ASSERT_EQ(pipe(go), 0);
        ASSERT_EQ(pipe(numbers), 0);
        ASSERT_EQ(pipe(release), 0);
        std::vector<pid_t> claimants;
        for (int claimant = 0; claimant < kClaimants; ++claimant) {
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                close(go[1]);
                close(numbers[0]);
                close(release[1]);
                char none = 0;
                (void)!read(go[0], &none, 1);
                {
                    const DisplayClaim claim(kLowest);
                    const int number = claim.display();
                    (void)!write(numbers[1], &number, sizeof number);
                    // Held until every claimant has claimed.
                    (void)!read(release[0], &none, 1);
                }
                _exit(0);
            }
            claimants.push_back(child);
        }
        close(go[0]);
        close(numbers[1]);
        close(release[0]);
        close(go[1]);
        std::vector<int> claimed;
        for (int number = 0; read(numbers[0], &number, sizeof number) == sizeof number;) {
            claimed.push_back(number);
            if (claimed.size() == kClaimants) {
                break;
            }
        }
        close(release[1]);
        close(numbers[0]);
        for (const pid_t child : claimants) {
            waitpid(child, nullptr, 0);
        }
        unlink(lockPath(free).c_str());
        ASSERT_EQ(claimed.size(), static_cast<std::size_t>(kClaimants)) << "round " << round;
        std::sort(claimed.begin(), claimed.end());
        ASSERT_EQ(std::adjacent_find(claimed.begin(), claimed.end()), claimed.end())
            << "two claimants hold one number in round " << round << ": " << ::testing::PrintToString(claimed);
        EXPECT_EQ(claimed.front(), free) << "no claimant took the ended holder's number over";
    }
}

// An X server that took its number without a lock (Xvfb with -displayfd
// writes none) still listens on it, as a compositor that took its
// Xwayland's number does.
// A socket listening on the display's abstract name that nobody ever
// accepts on, with room for one waiting connection; -1 where it cannot be made.
int listenWithoutServing(int display)
{
    const std::string path = displaySocketPath(display);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path + 1, sizeof address.sun_path - 2);
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
    if (listener >= 0
        && (bind(listener, reinterpret_cast<const sockaddr*>(&address), length) != 0 || listen(listener, 1) != 0)) {
        close(listener);
        return -1;
    }
    return listener;
}

TEST(DisplayClaim, PassesOverANumberAServerListensOnWithoutALock)
{
    // Started before the socket is made, so that it never holds it, not
    // even between its fork and its exec.
    const ChildProcess bystander({"sleep", "60"}, {}, "display-claim-bystander");
    const int free = firstFree();
    const int listener = listenWithoutServing(free);
    ASSERT_GE(listener, 0);
    // Whose number it is: this process's, which listens there, and no
    // other's; no one's beside it.
    EXPECT_TRUE(listensOnAbstractSocket(getpid(), free));
    EXPECT_FALSE(listensOnAbstractSocket(bystander.pid(), free)) << "a process that does not listen there";
    EXPECT_FALSE(listensOnAbstractSocket(getpid(), free + 1)) << "nothing listens on the next number";
    {
        const DisplayClaim claim(kLowest);
        EXPECT_NE(claim.display(), free) << "took a number a server listens on";
        EXPECT_GE(claim.display(), kLowest);
    }
    close(listener);
    EXPECT_EQ(::access(lockPath(free).c_str(), F_OK), -1) << "a lock was left on the number passed over";
}

// A display counts as served once an X server answers the connection
// setup there, within a bound: a socket that listens with nobody serving it
// (as mutter holds the one of its own display) is no server, and asking it
// again and again, past its queue's room, never waits for good.
TEST(DisplayClaim, OnlyAnXServerAnswersAConnection)
{
    using namespace std::chrono_literals;
    constexpr auto kAnswerWait = 500ms;
    constexpr int kAsksPastTheQueue = 5;
    const XvfbServer server;
    ASSERT_TRUE(server.ready()) << server.error();
    EXPECT_TRUE(answersXConnection(std::stoi(server.display().substr(1)), kAnswerWait)) << server.display();

    const int free = firstFree();
    EXPECT_FALSE(answersXConnection(free, kAnswerWait)) << "nothing listens there";
    const int listener = listenWithoutServing(free);
    ASSERT_GE(listener, 0);
    for (int ask = 0; ask < kAsksPastTheQueue; ++ask) {
        EXPECT_FALSE(answersXConnection(free, kAnswerWait)) << "ask " << ask << " of a socket nobody serves";
    }
    close(listener);
}

// A compositor's socket file is there from its bind(); a client that
// connects before its listen() is refused, so a desktop is ready only once
// its socket listens.
TEST(DisplayClaim, ASocketFileListensOnlyAfterListen)
{
    const std::string path = sessionTemporaryPrefix() + "listen-" + std::to_string(getpid());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    const int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int client = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(server, 0);
    ASSERT_GE(client, 0);
    ASSERT_EQ(bind(server, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::access(path.c_str(), F_OK), 0) << "the file is there once bound";
    EXPECT_FALSE(socketListens(path));
    EXPECT_NE(connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << "not refused";
    ASSERT_EQ(listen(server, 1), 0);
    EXPECT_TRUE(socketListens(path));
    EXPECT_FALSE(socketListens(path + "-other"));
    close(client);
    close(server);
    unlink(path.c_str());
}

} // namespace
