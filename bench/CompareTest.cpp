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
    // The median beyond the target: missed, however many pairs are within.
    {"five in eight over", {0.1, 0.2, 0.3, 0.6, 0.6, 0.7, 0.8, 0.9}, 0.5, Verdict::Missed},
    {"the median just beyond, three pairs in eight within",
     {0.4, 0.45, 0.5, 0.51, 0.52, 0.6, 0.7, 0.8},
     0.5,
     Verdict::Missed},
    {"six in eight over", {0.1, 0.2, 0.6, 0.6, 0.6, 0.7, 0.8, 0.9}, 0.5, Verdict::Missed},
    {"the median on the target", {0.4, 0.5, 0.5, 0.5, 0.9}, 0.5, Verdict::Met},
    {"exactly three in four over", {0.4, 0.6, 0.7, 0.8}, 0.5, Verdict::Missed},
    {"all pairs over", {1.2, 1.3, 1.1}, 1.0, Verdict::Missed},
    {"split pairs, the median within", {0.9, 1.1, 0.95, 1.05, 0.97, 1.2, 0.99}, 1.0, Verdict::WithinNoise},
    {"split pairs, the median beyond", {0.9, 1.1, 0.95, 1.05, 0.97, 1.2}, 1.0, Verdict::Missed},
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
    EXPECT_EQ(memory->verdict, Verdict::Missed);

    const auto cpu = weigh(Target{&kCpu, Kind::Peer, 0.5, false}, programs, results);
    ASSERT_TRUE(cpu);
    EXPECT_EQ(cpu->against, 3U);
    EXPECT_EQ(cpu->pairs, (std::vector<double>{0.5, 0.6}));
    EXPECT_EQ(cpu->verdict, Verdict::Missed);

    EXPECT_FALSE(weigh(Target{&kCpu, Kind::Limit, 1.1, false}, programs, results)) << "no limit was measured";
}

// On native Wayland proctex's CPU is held to the limit that carries what it
// must (kind "depth-limit": the depth buffer and the decoration), not to the bare
// variants beside it, and within 1.05 of it: 1.04 passes, 1.08 does not.
// The Wayland options bench/run gives, with a bare and a decorated limit.
std::optional<Options> waylandOptions()
{
    static char* arguments[] = {const_cast<char*>("bench_run"),
                                const_cast<char*>("--wayland"),
                                const_cast<char*>("weston_wayland"),
                                const_cast<char*>("shim.so"),
                                const_cast<char*>("results.json"),
                                const_cast<char*>("title"),
                                const_cast<char*>("proctex:proctex=proctex"),
                                const_cast<char*>("variant:bare limit=bare"),
                                const_cast<char*>("depth-limit:decorated limit=decorated")};
    return parseArguments(static_cast<int>(std::size(arguments)), arguments);
}

const Target* cpuTargetOf(const Options& options)
{
    const auto& targets = targetsOf(options);
    const auto cpu =
        std::find_if(targets.begin(), targets.end(), [](const Target& target) { return target.figure == &kCpu; });
    return cpu == targets.end() ? nullptr : &*cpu;
}

TEST(Verdict, OnWaylandTheCpuIsHeldToTheLimitWithTheSameAttributes)
{
    const auto options = waylandOptions();
    ASSERT_TRUE(options);
    ASSERT_EQ(options->waylandDesktop, "weston_wayland");
    const Target* cpu = cpuTargetOf(*options);
    ASSERT_NE(cpu, nullptr);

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

// How widely the pairs of proctex's CPU over the decorated limit spread in
// the Wayland rounds measured so far: how far the lowest pair lay below
// their median and the highest above it.
struct Spread {
    const char* measured;
    double below;
    double above;
};
const Spread kMeasuredSpreads[] = {
    {"testing, weston, 20 s rounds, pinned to two CPUs: 1.080 to 1.125 about 1.105", 0.025, 0.020},
    {"testing, weston, 5 s rounds, pinned to two CPUs: 0.84 to 1.13 about 1.00", 0.16, 0.13},
    {"Debian 12, weston, 5 s rounds, pinned to two CPUs: 0.95 to 1.40 about 1.13", 0.18, 0.27},
};

// `count` pairs spread evenly from `centre - below` to `centre + above`,
// their median at `centre`: the spread's lowest pairs come first.
std::vector<double> pairsAbout(double centre, const Spread& spread, int count)
{
    std::vector<double> pairs;
    const int half = count / 2;
    for (int step = 0; step < count; ++step) {
        const double offset = step < half ? -spread.below * (half - step) / half
                                          : spread.above * (step - half) / std::max(1, count - 1 - half);
        pairs.push_back(centre + offset);
    }
    return pairs;
}

// A proctex that truly takes 1.10 times the limit's CPU fails the 1.05
// target at every spread measured so far, with as few pairs as a quick run
// has or as many as a full one: never "met", never "within noise". One at
// 1.00 with the narrow spread passes it.
TEST(Verdict, OnWaylandARatioOfOnePointOneNeverPassesTheCpuTarget)
{
    const auto options = waylandOptions();
    ASSERT_TRUE(options);
    const Target* cpu = cpuTargetOf(*options);
    ASSERT_NE(cpu, nullptr);
    constexpr double kLimitsCpu = 2.0;
    const auto verdictAt = [&](double trueRatio, const Spread& spread, int pairs) {
        std::vector<Samples> results(options->programs.size());
        results[1].cpuPercent.assign(pairs, 1.0);
        results[2].cpuPercent.assign(pairs, kLimitsCpu);
        for (const double pair : pairsAbout(trueRatio, spread, pairs)) {
            results[0].cpuPercent.push_back(pair * kLimitsCpu);
        }
        return weigh(*cpu, options->programs, results)->verdict;
    };
    for (const Spread& spread : kMeasuredSpreads) {
        for (const int pairs : {2, 5, 9, 15}) {
            SCOPED_TRACE(std::string(spread.measured) + ", " + std::to_string(pairs) + " pairs");
            EXPECT_EQ(toString(verdictAt(1.10, spread, pairs)), std::string("missed"));
        }
    }
    EXPECT_EQ(toString(verdictAt(1.00, kMeasuredSpreads[0], 9)), std::string("met"));
}

// Counted on X11, proctex's instructions per frame are held to the limit
// with a depth buffer, not to the bare limit that does less, and within 1.05
// of it; counts agree run for run, so a single pair decides.
TEST(Verdict, CountedTheInstructionsAreHeldToTheLimitWithADepthBuffer)
{
    static char* arguments[] = {const_cast<char*>("bench_run"),
                                const_cast<char*>("--quick"),
                                const_cast<char*>("--count"),
                                const_cast<char*>("--hold-targets"),
                                const_cast<char*>("shim.so"),
                                const_cast<char*>("results.json"),
                                const_cast<char*>("title"),
                                const_cast<char*>("proctex:proctex=proctex"),
                                const_cast<char*>("limit:limit=limit"),
                                const_cast<char*>("depth-limit:limit with a depth buffer=limit_depth")};
    const auto options = parseArguments(static_cast<int>(std::size(arguments)), arguments);
    ASSERT_TRUE(options);
    EXPECT_TRUE(options->count && options->holdTargets && options->quick);
    const auto& targets = targetsOf(*options);
    ASSERT_EQ(targets.size(), 1U);
    EXPECT_EQ(targets.front().figure, &kInstructionsPerFrame);

    std::vector<Samples> results(options->programs.size());
    results[1].instructionsPerFrame = {1.0e6};
    results[2].instructionsPerFrame = {2.0e6};
    for (const auto& [mine, expected] : {std::pair{2.08e6, Verdict::Met}, std::pair{2.12e6, Verdict::Missed}}) {
        SCOPED_TRACE(mine);
        results[0].instructionsPerFrame = {mine};
        const auto outcome = weigh(targets.front(), options->programs, results);
        ASSERT_TRUE(outcome);
        EXPECT_EQ(options->programs[outcome->against].name, "limit with a depth buffer");
        EXPECT_EQ(outcome->verdict, expected);
    }
}

} // namespace
