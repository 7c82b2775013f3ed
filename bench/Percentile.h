// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#pragma once

// Percentiles of a benchmark's samples, by nearest rank.

#include <algorithm>
#include <optional>
#include <vector>

// Nothing for no values: a figure that was not measured has no percentile.
inline std::optional<double> percentile(std::vector<double> values, double fraction)
{
    if (values.empty()) {
        return std::nullopt;
    }
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

inline std::optional<double> median(const std::vector<double>& values)
{
    return percentile(values, 0.5);
}
