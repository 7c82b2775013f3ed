// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#include "Report.h"

#include "Compare.h"
#include "Percentile.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace {

// Turns the samples into Markdown tables and JSON, returned as strings. The functions rely on
// results[i] belonging to options.programs[i], and the pairs table also on proctex being at index
// 0. A figure's pointer to member picks its series out of a Samples; that series is summarised by
// itself for the figures and the JSON, and set against another program's for the pairs. A missing
// value travels as an empty optional until it is written, as this text in the tables and as null
// in the JSON.
constexpr const char* kNoData = "no data";

// Two decimals below 100 in size and none from there on, with the sign kept: 7.5 gives 7.50 and
// 123.4 gives 123.
std::string format(std::optional<double> value)
{
    if (!value) {
        return kNoData;
    }
    char text[32];
    std::snprintf(text, sizeof text, *value >= 100 || *value <= -100 ? "%.0f" : "%.2f", *value);
    return text;
}

// Fractions 0 and 1 pick the smallest and the largest value. With an even count, nearest rank
// takes the upper of the middle two: 1, 2, 3, 4 has the index 0.5 * 3 + 0.5 = 2 and gives 1.00 /
// 3.00 / 4.00. The empty case is caught first, so that the cell says once that there is no data,
// not three times.
std::string minMedianMax(const std::vector<double>& values)
{
    if (values.empty()) {
        return kNoData;
    }
    return format(percentile(values, 0.0)) + " / " + format(median(values)) + " / " + format(percentile(values, 1.0));
}

// A figure's value as JSON: two decimals, as in the tables; null where missing.
nlohmann::json jsonNumber(std::optional<double> value)
{
    constexpr double kHundredths = 100.0;
    // Unlike format, this keeps the decimals of large values too: 123.456 becomes 12345.6, rounds
    // to 12346 and is stored as 123.46.
    return value ? nlohmann::json(std::round(*value * kHundredths) / kHundredths) : nlohmann::json(nullptr);
}

// Where a program's CPU goes: each thread by name with the median of its
// share of a core over the long rounds, the most costly first; threads
// below a hundredth of a per cent left out.
std::string threadsLine(const Samples& samples)
{
    constexpr double kShown = 0.01;
    // The share stands first in the pair, so that sorting goes by cost and by name only between
    // equal shares.
    std::vector<std::pair<double, std::string>> threads;
    for (const auto& [name, shares] : samples.threadCpuPercent) {
        if (const auto middle = median(shares); middle && *middle >= kShown) {
            threads.emplace_back(*middle, name);
        }
    }
    // Sorting through reverse iterators puts the largest share at the front.
    std::sort(threads.rbegin(), threads.rend());
    std::string line;
    for (const auto& [share, name] : threads) {
        line += (line.empty() ? "" : ", ") + name + " " + format(share) + " %";
    }
    // The text continues a program's list entry, hence the leading semicolon; with no thread to
    // show, nothing is added.
    return line.empty() ? line : "; by thread, median share of a core: " + line;
}

} // namespace

std::string figuresTable(const Options& options, const Machine& machine, const std::vector<Samples>& results)
{
    std::ostringstream table;
    table << "#### " << options.title << "\n\nMeasured " << machine.date << " on " << machine.cpu << ", "
          << machine.cores << " CPUs usable, OpenGL renderer: " << machine.renderer << "; " << machine.screen << "; "
          << options.rounds.longRounds << " rounds of " << options.rounds.measureFor.count() << " s and "
          << options.rounds.quitRounds << " quit rounds; CPU time from the scheduler, in nanoseconds."
          << (options.quick ? " QUICK RUN: rough figures, few pairs." : "") << "\n\n";
    // One list entry per program, with what it draws through and where its CPU time goes; the
    // framebuffer is named only where it is known.
    for (std::size_t index = 0; index < options.programs.size(); ++index) {
        const std::string& framebuffer = results[index].framebuffer;
        table << "- " << options.programs[index].name << ": " << results[index].library
              << (framebuffer.empty() ? "" : "; draws into " + framebuffer) << threadsLine(results[index]) << "\n";
    }
    table << "\n| figure |";
    for (const Program& program : options.programs) {
        table << " " << program.name << " |";
    }
    // Markdown needs as many cells in this separator row as in the header: one for the figure and
    // one per program.
    table << "\n|---|";
    for (std::size_t index = 0; index < options.programs.size(); ++index) {
        table << "---|";
    }
    table << "\n";
    for (const Figure& figure : kFigures) {
        table << "| " << figure.name << (figure.unit.empty() ? "" : ", " + figure.unit) << " |";
        // The cells follow the order of results while the header follows that of the programs, so
        // both must list them alike.
        for (const Samples& samples : results) {
            table << " " << minMedianMax(measured(samples.*figure.samples)) << " |";
        }
        table << "\n";
    }
    return table.str();
}

std::string pairsTable(const Options& options, const std::vector<Samples>& results)
{
    std::ostringstream table;
    table << "\n| proctex against, pair by pair (min / median / max) |";
    // Starts at 1, because proctex at index 0 is what the others are compared with.
    for (std::size_t index = 1; index < options.programs.size(); ++index) {
        table << " " << options.programs[index].name << " |";
    }
    table << "\n|---|";
    for (std::size_t index = 1; index < options.programs.size(); ++index) {
        table << "---|";
    }
    table << "\n";
    for (const Figure& figure : kFigures) {
        table << "| " << figure.name << (isMemory(figure) ? ", MiB over" : ", ratio") << " |";
        for (std::size_t index = 1; index < options.programs.size(); ++index) {
            // Memory is compared by difference and everything else by ratio. Wrapping both
            // functions in Comparison gives the two arms of the conditional one type.
            const auto compared = pairwise(results[0].*figure.samples, results[index].*figure.samples,
                                           isMemory(figure) ? Comparison(differenceMiB) : Comparison(ratio));
            table << " " << minMedianMax(compared) << " |";
        }
        table << "\n";
    }
    return table.str();
}

std::string targetsTable(const Options& options, const std::vector<Samples>& results)
{
    const auto& programs = options.programs;
    std::ostringstream table;
    table << "\n| target | against | median of pairs | spread of pairs | pairs within | verdict |\n"
             "|---|---|---|---|---|---|\n";
    for (const Target& target : targetsOf(options)) {
        // A target that weigh has no outcome for gets no row.
        const auto outcome = weigh(target, programs, results);
        if (!outcome) {
            continue;
        }
        const auto& pairs = outcome->pairs;
        const std::string unit = target.difference ? " MiB" : "";
        // A difference target of 8 reads as ≤ +8.00 MiB, a ratio target of 1.1 as ≤ 1.10 ×.
        table << "| " << target.figure->name << (target.difference ? " ≤ +" : " ≤ ") << format(target.limit)
              << (target.difference ? " MiB" : " ×") << " | " << programs[outcome->against].name << " | "
              << format(median(pairs)) << unit << " | " << format(percentile(pairs, 0.0)) << " to "
              << format(percentile(pairs, 1.0)) << unit << " | " << outcome->within << " of " << pairs.size() << " | "
              << toString(outcome->verdict) << " |\n";
    }
    return table.str();
}

std::string resultsJson(const Options& options, const Machine& machine, const std::vector<Samples>& results)
{
    // A braced list whose entries are all pairs starting with a string becomes a JSON object. The
    // programs entry is made an object explicitly, so that it is one even before it is filled.
    nlohmann::json json{{"title", options.title},       {"date", machine.date},
                        {"cpu", machine.cpu},           {"cpus", machine.cores},
                        {"renderer", machine.renderer}, {"programs", nlohmann::json::object()}};
    for (std::size_t index = 0; index < options.programs.size(); ++index) {
        nlohmann::json program{{"library", results[index].library},
                               {"framebuffer", results[index].framebuffer},
                               {"threads", nlohmann::json::object()}};
        for (const auto& [name, shares] : results[index].threadCpuPercent) {
            program["threads"][name] = jsonNumber(median(shares));
        }
        for (const Figure& figure : kFigures) {
            // Where no value is left, min, median and max become null and runs is 0.
            const auto values = measured(results[index].*figure.samples);
            program[figure.name] = {{"unit", figure.unit},
                                    {"min", jsonNumber(percentile(values, 0.0))},
                                    {"median", jsonNumber(median(values))},
                                    {"max", jsonNumber(percentile(values, 1.0))},
                                    {"runs", values.size()}};
        }
        // The name is the key, so programs need distinct names for each to keep its own entry.
        json["programs"][options.programs[index].name] = program;
    }
    // Indents by one space per level, which puts each entry on a line of its own.
    return json.dump(1) + "\n";
}
