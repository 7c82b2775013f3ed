// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#include "Compare.h"

#include "Percentile.h"

#include <algorithm>
#include <iterator>

namespace {

// Turns each program's samples into verdicts. weigh picks the program a target is judged against,
// pairs the first program's values with that program's round by round, and judges the surviving
// pairs against the limit; allTargetsMet repeats this for the run's targets. Nothing is kept
// between calls, so the same samples give the same outcome.
constexpr double kKiBPerMiB = 1024.0;
// At least three pairs in four within for a target to be met.
constexpr long kAgreeingPairs = 3;
constexpr long kOfPairs = 4;

} // namespace

std::vector<double> measured(const std::vector<double>& values)
{
    std::vector<double> kept;
    std::copy_if(values.begin(), values.end(), std::back_inserter(kept), [](double value) { return value > 0; });
    return kept;
}

std::vector<double> pairwise(const std::vector<double>& mine, const std::vector<double>& theirs,
                             const Comparison& compare)
{
    std::vector<double> result;
    // The index is the round, so the raw samples must come in with their zeros. {5, 0, 6} against
    // {4, 4, 3} gives 5/4 and 6/3; with the zero filtered out first, 6 would be set against round
    // two's 4.
    for (std::size_t index = 0; index < mine.size() && index < theirs.size(); ++index) {
        if (const auto compared = compare(mine[index], theirs[index])) {
            result.push_back(*compared);
        }
    }
    return result;
}

std::optional<double> ratio(double mine, double theirs)
{
    return mine > 0 && theirs > 0 ? std::optional<double>(mine / theirs) : std::nullopt;
}

std::optional<double> differenceMiB(double mineKiB, double theirsKiB)
{
    return mineKiB > 0 && theirsKiB > 0 ? std::optional<double>((mineKiB - theirsKiB) / kKiBPerMiB) : std::nullopt;
}

const char* toString(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Met:
        return "met";
    case Verdict::Missed:
        return "missed";
    case Verdict::WithinNoise:
        return "within noise";
    case Verdict::NoData:
        break;
    }
    return "no data: not met";
}

long pairsWithin(const std::vector<double>& pairs, double limit)
{
    return static_cast<long>(std::count_if(pairs.begin(), pairs.end(), [limit](double pair) { return pair <= limit; }));
}

Verdict verdictOf(const std::vector<double>& pairs, double limit)
{
    if (pairs.empty()) {
        return Verdict::NoData;
    }
    const long within = pairsWithin(pairs, limit);
    const auto count = static_cast<long>(pairs.size());
    // median is dereferenced unchecked, which relies on the empty case having returned above.
    const double middle = *median(pairs);
    if (middle > limit) {
        return Verdict::Missed;
    }
    // Three quarters tested in whole numbers, without rounding: 6 of 8 gives 24 >= 24, met; 5 of 8
    // gives 20 < 24, within noise.
    return within * kOfPairs >= count * kAgreeingPairs ? Verdict::Met : Verdict::WithinNoise;
}

std::optional<TargetOutcome> weigh(const Target& target, const std::vector<Program>& programs,
                                   const std::vector<Samples>& results)
{
    // 0 stands for "none found yet", which works because index 0 is the program being judged and
    // the loop starts at 1.
    std::size_t against = 0;
    for (std::size_t index = 1; index < programs.size(); ++index) {
        const auto mine = median(measured(results[index].*target.figure->samples));
        const auto best = against == 0 ? std::nullopt : median(measured(results[against].*target.figure->samples));
        // The first program of the kind is taken even without data, so a lone unmeasured one ends
        // as NoData rather than as no outcome. A later one replaces it only with a median of its
        // own that is strictly lower, or where the chosen one has none; a tie keeps the earlier.
        if (programs[index].kind == target.against && (against == 0 || (mine && (!best || *mine < *best)))) {
            against = index;
        }
    }
    if (against == 0) {
        return std::nullopt;
    }
    TargetOutcome outcome;
    outcome.against = against;
    outcome.pairs = pairwise(results[0].*target.figure->samples, results[against].*target.figure->samples,
                             target.difference ? Comparison(differenceMiB) : Comparison(ratio));
    outcome.within = pairsWithin(outcome.pairs, target.limit);
    outcome.verdict = verdictOf(outcome.pairs, target.limit);
    return outcome;
}

bool allTargetsMet(const Options& options, const std::vector<Samples>& results)
{
    const auto& targets = targetsOf(options);
    return std::all_of(targets.begin(), targets.end(), [&](const Target& target) {
        const auto outcome = weigh(target, options.programs, results);
        return outcome && outcome->verdict == Verdict::Met;
    });
}
