// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

// The benchmark's verdicts, on which every "met" and "missed" in its runs
// rests: pairs in, verdict out.

#include "Compare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

struct VerdictCase {
    const char* name;
    std::vector<double> pairs;
    double limit;
    Verdict expected;
};

const VerdictCase kVerdictCases[] = {
    {"all pairs within", {0.4, 0.45, 0.3, 0.48}, 0.5, Verdict::Met},
    {"exactly three in four within", {0.4, 0.45, 0.49, 0.7}, 0.5, Verdict::Met},
    {"six in eight within", {0.1, 0.2, 0.3, 0.4, 0.5, 0.5, 0.7, 0.8}, 0.5, Verdict::Met},
    // The median is within, but fewer than three pairs in four agree.
    {"five in eight within", {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8}, 0.5, Verdict::WithinNoise},
    {"five in eight over", {0.1, 0.2, 0.3, 0.6, 0.6, 0.7, 0.8, 0.9}, 0.5, Verdict::WithinNoise},
    {"six in eight over", {0.1, 0.2, 0.6, 0.6, 0.6, 0.7, 0.8, 0.9}, 0.5, Verdict::Missed},
    {"the median on the target", {0.4, 0.5, 0.5, 0.5, 0.9}, 0.5, Verdict::Met},
    {"exactly three in four over", {0.4, 0.6, 0.7, 0.8}, 0.5, Verdict::Missed},
    {"all pairs over", {1.2, 1.3, 1.1}, 1.0, Verdict::Missed},
    {"split pairs", {0.9, 1.1, 0.95, 1.05, 0.97, 1.2}, 1.0, Verdict::WithinNoise},
    {"one pair within", {0.9}, 1.0, Verdict::Met},
    {"no pairs", {}, 1.0, Verdict::NoData},
};

TEST(Verdict, FromThePairsAgainstTheLimit)
{
    for (const VerdictCase& testCase : kVerdictCases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(toString(verdictOf(testCase.pairs, testCase.limit)), std::string(toString(testCase.expected)));
    }
}

// Two rounds of proctex against a floor and two peers: the verdict is
// against the peer with the lower median, and a memory target counts MiB
// over it; a round where a figure is missing (0) makes no pair.
TEST(Verdict, AgainstTheBestPeerInMiBOrAsARatio)
{
    const std::vector<Program> programs{{Kind::Proctex, "proctex", "", ""},
                                        {Kind::Floor, "floor", "", ""},
                                        {Kind::Peer, "heavy peer", "", ""},
                                        {Kind::Peer, "light peer", "", ""}};
    std::vector<Samples> results(programs.size());
    results[0].peakRssKiB = {10240, 11264, 0};
    results[1].peakRssKiB = {1024, 1024, 1024};
    results[2].peakRssKiB = {40960, 40960, 40960};
    results[3].peakRssKiB = {9216, 9216, 9216};
    results[0].cpuPercent = {1.0, 1.2};
    results[2].cpuPercent = {4.0, 4.0};
    results[3].cpuPercent = {2.0, 2.0};

    const auto memory = weigh(Target{&kMemory, Kind::Peer, 1.0, true}, programs, results);
    ASSERT_TRUE(memory);
    EXPECT_EQ(memory->against, 3U);
    EXPECT_EQ(memory->pairs, (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(memory->within, 1);
    EXPECT_EQ(memory->verdict, Verdict::WithinNoise);

    const auto cpu = weigh(Target{&kCpu, Kind::Peer, 0.5, false}, programs, results);
    ASSERT_TRUE(cpu);
    EXPECT_EQ(cpu->against, 3U);
    EXPECT_EQ(cpu->pairs, (std::vector<double>{0.5, 0.6}));
    EXPECT_EQ(cpu->verdict, Verdict::WithinNoise);

    EXPECT_FALSE(weigh(Target{&kCpu, Kind::Limit, 1.1, false}, programs, results)) << "no limit was measured";
}

// On native Wayland proctex's CPU is held to the limit that carries what it
// must (kind "limit": the depth buffer and the decoration), not to the bare
// variants beside it, and within 1.05 of it: 1.04 passes, 1.08 does not.
TEST(Verdict, OnWaylandTheCpuIsHeldToTheLimitWithTheSameAttributes)
{
    char* arguments[] = {const_cast<char*>("bench_run"),
                         const_cast<char*>("--wayland"),
                         const_cast<char*>("weston_wayland"),
                         const_cast<char*>("shim.so"),
                         const_cast<char*>("results.json"),
                         const_cast<char*>("title"),
                         const_cast<char*>("proctex:proctex=proctex"),
                         const_cast<char*>("variant:bare limit=bare"),
                         const_cast<char*>("limit:decorated limit=decorated")};
    const auto options = parseArguments(static_cast<int>(std::size(arguments)), arguments);
    ASSERT_TRUE(options);
    ASSERT_EQ(options->waylandDesktop, "weston_wayland");
    const auto& targets = targetsOf(*options);
    const auto cpu =
        std::find_if(targets.begin(), targets.end(), [](const Target& target) { return target.figure == &kCpu; });
    ASSERT_NE(cpu, targets.end());

    std::vector<Samples> results(options->programs.size());
    results[1].cpuPercent = {0.5, 0.5, 0.5, 0.5};
    results[2].cpuPercent = {1.0, 1.0, 1.0, 1.0};
    for (const auto& [mine, expected] : {std::pair{1.04, Verdict::Met}, std::pair{1.08, Verdict::Missed}}) {
        SCOPED_TRACE(mine);
        results[0].cpuPercent = {mine, mine, mine, mine};
        const auto outcome = weigh(*cpu, options->programs, results);
        ASSERT_TRUE(outcome);
        EXPECT_EQ(options->programs[outcome->against].name, "decorated limit");
        EXPECT_EQ(outcome->verdict, expected);
    }
}

} // namespace
