// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#include "Report.h"

#include "Compare.h"
#include "Percentile.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace {

// Turns the collected samples into Markdown tables and a JSON document, returned as strings;
// nothing here measures or writes a file. The public functions walk options.programs and results
// side by side, so entry n of one must belong to entry n of the other, and entry 0 must be
// proctex, which the ratios and differences compare with the rest. Each figure carries a pointer
// to a member of Samples, which lets one loop over a list of figures fill a whole table. Timed
// runs use kFigures and counted runs kCountFigures, and the helpers here turn a missing value into
// a "no data" cell instead of a number.
constexpr const char* kNoData = "no data";

// Two decimals; a ratio of counts, which tells 1 % apart, three.
constexpr int kDecimals = 2;
// With two decimals 1.003 would print as "1.00" and a difference of 0.3 % would vanish.
constexpr int kCountRatioDecimals = 3;

// Large values lose their decimals, since the digits before the point say enough: 12.345 is
// printed with two, 123.456 as "123". The size is tested before rounding, so 99.999 still gives
// "100.00".
std::string format(std::optional<double> value, int decimals = kDecimals)
{
    if (!value) {
        return kNoData;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", *value >= 100 || *value <= -100 ? 0 : decimals, *value);
    return text;
}

// The median is an actual sample by nearest rank, not a mean of the middle two. With two values
// the index is 0.5 * 1 + 0.5 = 1, so for 3 and 5 the cell reads "3.00 / 5.00 / 5.00", as in a
// quick run of two rounds.
std::string minMedianMax(const std::vector<double>& values, int decimals = kDecimals)
{
    if (values.empty()) {
        return kNoData;
    }
    return format(percentile(values, 0.0), decimals) + " / " + format(median(values), decimals) + " / "
        + format(percentile(values, 1.0), decimals);
}

// A figure's value as JSON: two decimals, as in the tables; null where missing.
nlohmann::json jsonNumber(std::optional<double> value)
{
    // Scaling, rounding and scaling back keeps two decimals: 1.237 becomes 123.7, then 124, then
    // 1.24. Unlike in format, values from 100 up keep theirs too, so 123.456 is stored as 123.46.
    constexpr double kHundredths = 100.0;
    return value ? nlohmann::json(std::round(*value * kHundredths) / kHundredths) : nlohmann::json(nullptr);
}

// Where a program's CPU goes: each thread by name with the median of its
// share of a core over the long rounds, the most costly first; threads
// below a hundredth of a per cent left out.
std::string threadsLine(const Samples& samples)
{
    // This is the smallest share that two decimals can show as such, so no listed thread reads
    // "0.00 %".
    constexpr double kShown = 0.01;
    // The share comes first in the pair because pairs sort by their first member; the name only
    // settles ties.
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
    // The lead-in is added only when a thread is listed. figuresTable appends the result straight
    // after the library and framebuffer, so an empty string leaves that line without a dangling
    // phrase.
    return line.empty() ? line : "; by thread, median share of a core: " + line;
}

// A table's heading row, its first column named `first`, then a column for
// each program from `from` on (0: all, 1: all but proctex), and the rule
// under it; `alignment` is each program column's ("---" or "---:").
std::string headingRow(const std::string& first, const std::vector<Program>& programs, std::size_t from,
                       const char* alignment = "---")
{
    // Both rows gain one cell per program, so they stay equally wide. Rows written under this
    // heading must start at the same `from`, or their cells land under the wrong program.
    std::string row = "| " + first + " |";
    std::string rule = "|---|";
    for (std::size_t index = from; index < programs.size(); ++index) {
        row += " " + programs[index].name + " |";
        rule += alignment + std::string("|");
    }
    return row + "\n" + rule + "\n";
}

// What a target's verdict rests on: a count, a time or the memory.
std::string restsOn(const Figure& figure)
{
    // Figures are recognised by the series they point to, not by their name, so renaming one does
    // not change what its verdict is said to rest on.
    if (figure.samples == kInstructionsPerFrame.samples) {
        return "instructions counted by callgrind";
    }
    if (figure.samples == kCpu.samples) {
        return "CPU time from the scheduler";
    }
    return isMemory(figure) ? "resident memory from the kernel" : "the clock";
}

// The counted runs' figures, each program's by library too, as JSON.
std::string countsJson(const Options& options, const Machine& machine, const std::vector<Samples>& results)
{
    // An empty hardwareCounters means that the CPU's counter was read; otherwise the text tells
    // why there is no such count, and it is stored as it is.
    nlohmann::json json{{"title", options.title},
                        {"date", machine.date},
                        {"cpu", machine.cpu},
                        {"counted frames", kCountedFrames},
                        {"the CPU's counter", machine.hardwareCounters.empty() ? "read" : machine.hardwareCounters},
                        {"renderer", machine.renderer},
                        {"programs", nlohmann::json::object()}};
    for (std::size_t index = 0; index < options.programs.size(); ++index) {
        const Samples& samples = results[index];
        // The series go in whole and unrounded, one element per counted run, where the JSON of the
        // timed runs holds only a summary.
        nlohmann::json program{{"library", samples.library},
                               {"instructions to the first frame", samples.startUpInstructions},
                               {"instructions per frame", samples.instructionsPerFrame},
                               {"instructions per frame, by the CPU's counter", samples.hardwareInstructionsPerFrame},
                               {"instructions per frame by library", nlohmann::json::object()}};
        for (const auto& [library, perFrame] : samples.instructionsPerFrameByLibrary) {
            program["instructions per frame by library"][library] = perFrame;
        }
        // The program's name is the key, so the names must differ: a second program of the same
        // name would replace the first.
        json["programs"][options.programs[index].name] = program;
    }
    return json.dump(1) + "\n";
}

// A count with its thousands apart: "2,005,930".
std::string formatCount(std::optional<double> value)
{
    if (!value) {
        return kNoData;
    }
    std::string digits = std::to_string(std::llround(*value));
    constexpr std::size_t kGroup = 3;
    // Works from the right, and each comma leaves the positions before it unchanged. "2005930" has
    // length 7: a comma at 4 gives "2005,930", then one at 1 gives "2,005,930", and at = 1 ends
    // the loop. The digit test keeps a comma from following a minus sign: "-123456" becomes
    // "-123,456", not "-,123,456". Testing at > kGroup first keeps the unsigned index from
    // wrapping.
    for (auto at = digits.size(); at > kGroup && std::isdigit(static_cast<unsigned char>(digits[at - kGroup - 1])) != 0;
         at -= kGroup) {
        digits.insert(at - kGroup, ",");
    }
    return digits;
}

// Runs that agree exactly collapse to one number; otherwise the lowest and highest are shown. Both
// ends are elements of the same series, so comparing the doubles for equality is sound.
std::string countRange(const std::vector<double>& values)
{
    if (values.empty()) {
        return kNoData;
    }
    const auto low = percentile(values, 0.0);
    const auto high = percentile(values, 1.0);
    return *low == *high ? formatCount(low) : formatCount(low) + " to " + formatCount(high);
}

// The libraries in the order the table lists them: where proctex's
// instructions go, the most first, then the others' own.
std::vector<std::string> librariesByCost(const std::vector<Samples>& results)
{
    std::vector<std::pair<double, std::string>> libraries;
    for (std::size_t index = 0; index < results.size(); ++index) {
        for (const auto& [library, perFrame] : results[index].instructionsPerFrameByLibrary) {
            // The 1e12 lifts every library proctex uses above those only the others use, as long
            // as a frame costs fewer instructions than that. A library costing proctex 5,000 ranks
            // as 1,000,000,005,000, ahead of one costing a peer 9,000,000.
            const double cost = median(perFrame).value_or(0.0) + (index == 0 ? 1e12 : 0.0);
            const auto known = std::find_if(libraries.begin(), libraries.end(),
                                            [&](const auto& listed) { return listed.second == library; });
            if (known == libraries.end()) {
                libraries.emplace_back(cost, library);
            } else {
                // A library used by several programs is listed once, with its highest cost. For
                // one that proctex uses, that is the lifted value, so a costlier use elsewhere
                // cannot move it.
                known->first = std::max(known->first, cost);
            }
        }
    }
    std::sort(libraries.rbegin(), libraries.rend());
    std::vector<std::string> names;
    for (const auto& [cost, library] : libraries) {
        names.push_back(library);
    }
    return names;
}

} // namespace

// The two headings differ in width: the counts have a column for every program, the ratios at the
// end leave out proctex, which is the numerator in each of them.
std::string countsTable(const Options& options, const Machine& machine, const std::vector<Samples>& results)
{
    std::ostringstream table;
    table << "#### " << options.title << ", instructions counted\n\nCounted " << machine.date << " on " << machine.cpu
          << ", OpenGL renderer: " << machine.renderer << "; " << machine.screen << "; " << options.countedRuns
          << " counted run(s) of each program under valgrind's callgrind, every thread's instructions: from the "
             "start to the first frame, and over "
          << kCountedFrames << " frames once the frame was checked, per frame."
          << (options.quick ? " QUICK RUN: one run each." : "")
          << (machine.hardwareCounters.empty()
                  ? " The same frames counted again without valgrind, by the CPU's instruction counter."
                  : " No count by the CPU's instruction counter: " + machine.hardwareCounters + ".")
          << "\n\n";
    for (std::size_t index = 0; index < options.programs.size(); ++index) {
        table << "- " << options.programs[index].name << ": " << results[index].library << "\n";
    }
    table << "\n" << headingRow("instructions", options.programs, 0, "---:");
    for (const Figure& figure : kCountFigures) {
        table << "| " << figure.name << " |";
        for (const Samples& samples : results) {
            table << " " << countRange(measured(samples.*figure.samples)) << " |";
        }
        table << "\n";
    }
    // The row appears only when the counter was read. It divides one median by the other instead
    // of pairing runs, since the two counts come from separate runs of the program; 1.000 means
    // that they agree.
    if (machine.hardwareCounters.empty()) {
        table << "| the CPU's count over callgrind's |";
        for (const Samples& samples : results) {
            const auto byTheCpu = median(measured(samples.hardwareInstructionsPerFrame));
            const auto byCallgrind = median(measured(samples.instructionsPerFrame));
            table << " " << (byTheCpu && byCallgrind ? format(*byTheCpu / *byCallgrind, kCountRatioDecimals) : kNoData)
                  << " |";
        }
        table << "\n";
    }
    for (const std::string& library : librariesByCost(results)) {
        table << "| per frame in " << library << " |";
        for (const Samples& samples : results) {
            // A lookup that adds nothing, as the samples are const. A program that has no entry
            // for the library gets a blank cell, which differs from "no data", the mark of an
            // entry without values.
            const auto found = samples.instructionsPerFrameByLibrary.find(library);
            table << " " << (found == samples.instructionsPerFrameByLibrary.end() ? "" : countRange(found->second))
                  << " |";
        }
        table << "\n";
    }
    table << "\n" << headingRow("proctex against, run by run", options.programs, 1);
    for (const Figure& figure : kCountFigures) {
        table << "| " << figure.name << ", ratio |";
        for (std::size_t index = 1; index < options.programs.size(); ++index) {
            // The series are handed over as recorded, without going through measured first,
            // because values pair up by their position in the series.
            table << " "
                  << minMedianMax(pairwise(results[0].*figure.samples, results[index].*figure.samples, ratio),
                                  kCountRatioDecimals)
                  << " |";
        }
        table << "\n";
    }
    return table.str();
}

// The bullet list under the heading says what each program draws through and into, with its
// threads' shares; the framebuffer is left out where none was recorded.
std::string figuresTable(const Options& options, const Machine& machine, const std::vector<Samples>& results)
{
    std::ostringstream table;
    table << "#### " << options.title << "\n\nMeasured " << machine.date << " on " << machine.cpu << ", "
          << machine.cores << " CPUs usable, OpenGL renderer: " << machine.renderer << "; " << machine.screen << "; "
          << options.rounds.longRounds << " rounds of " << options.rounds.measureFor.count() << " s and "
          << options.rounds.quitRounds << " quit rounds; CPU time from the scheduler, in nanoseconds."
          << (options.quick ? " QUICK RUN: rough figures, few pairs." : "") << "\n\n";
    for (std::size_t index = 0; index < options.programs.size(); ++index) {
        const std::string& framebuffer = results[index].framebuffer;
        table << "- " << options.programs[index].name << ": " << results[index].library
              << (framebuffer.empty() ? "" : "; draws into " + framebuffer) << threadsLine(results[index]) << "\n";
    }
    table << "\n" << headingRow("figure", options.programs, 0);
    for (const Figure& figure : kFigures) {
        table << "| " << figure.name << (figure.unit.empty() ? "" : ", " + figure.unit) << " |";
        for (const Samples& samples : results) {
            table << " " << minMedianMax(measured(samples.*figure.samples)) << " |";
        }
        table << "\n";
    }
    return table.str();
}

// The text starts with an empty line, so that it can be put straight after another table without
// Markdown reading its heading as one more row.
std::string pairsTable(const Options& options, const std::vector<Samples>& results)
{
    std::ostringstream table;
    table << "\n" << headingRow("proctex against, pair by pair (min / median / max)", options.programs, 1);
    for (const Figure& figure : kFigures) {
        table << "| " << figure.name << (isMemory(figure) ? ", MiB over" : ", ratio") << " |";
        for (std::size_t index = 1; index < options.programs.size(); ++index) {
            // Memory is compared as a difference in MiB, although its samples are in KiB, and
            // every other figure as a ratio. The row's label makes the same choice through
            // isMemory, so the two must change together.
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
    table << "\n| target | against | rests on | median of pairs | spread of pairs | pairs within | verdict |\n"
             "|---|---|---|---|---|---|---|\n";
    for (const Target& target : targetsOf(options)) {
        const auto outcome = weigh(target, programs, results);
        // A target for which weigh gives no outcome gets no row at all, so the table can be
        // shorter than the list of targets.
        if (!outcome) {
            continue;
        }
        const auto& pairs = outcome->pairs;
        const std::string unit = target.difference ? " MiB" : "";
        // Only the measured pairs gain the third decimal in counted runs; the limit in the first
        // column keeps two.
        const int decimals = options.count ? kCountRatioDecimals : kDecimals;
        table << "| " << target.figure->name << (target.difference ? " ≤ +" : " ≤ ") << format(target.limit)
              << (target.difference ? " MiB" : " ×") << " | " << programs[outcome->against].name << " | "
              << restsOn(*target.figure) << " | " << format(median(pairs), decimals) << unit << " | "
              << format(percentile(pairs, 0.0), decimals) << " to " << format(percentile(pairs, 1.0), decimals) << unit
              << " | " << outcome->within << " of " << pairs.size() << " | " << toString(outcome->verdict) << " |\n";
    }
    return table.str();
}

std::string resultsJson(const Options& options, const Machine& machine, const std::vector<Samples>& results)
{
    // Counted runs have a layout of their own, so a reader of the JSON must expect either shape.
    if (options.count) {
        return countsJson(options, machine, results);
    }
    nlohmann::json json{{"title", options.title},       {"date", machine.date},
                        {"cpu", machine.cpu},           {"cpus", machine.cores},
                        {"renderer", machine.renderer}, {"programs", nlohmann::json::object()}};
    for (std::size_t index = 0; index < options.programs.size(); ++index) {
        nlohmann::json program{{"library", results[index].library},
                               {"framebuffer", results[index].framebuffer},
                               {"threads", nlohmann::json::object()}};
        // Every recorded thread is stored here, including those too small for threadsLine to show.
        for (const auto& [name, shares] : results[index].threadCpuPercent) {
            program["threads"][name] = jsonNumber(median(shares));
        }
        for (const Figure& figure : kFigures) {
            const auto values = measured(results[index].*figure.samples);
            // Without values min, median and max become null and "runs" is 0, so the figure's key
            // is present for every program.
            program[figure.name] = {{"unit", figure.unit},
                                    {"min", jsonNumber(percentile(values, 0.0))},
                                    {"median", jsonNumber(median(values))},
                                    {"max", jsonNumber(percentile(values, 1.0))},
                                    {"runs", values.size()}};
        }
        json["programs"][options.programs[index].name] = program;
    }
    return json.dump(1) + "\n";
}
