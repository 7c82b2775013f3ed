// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#pragma once

#include <chrono>
#include <thread>

// Polls `condition` every few milliseconds until it holds or `timeout` has
// passed; returns whether it held. Tests wait on outcomes with this, never
// on a fixed sleep.
template <typename Condition> bool pollUntil(std::chrono::milliseconds timeout, Condition condition)
{
    constexpr std::chrono::milliseconds kPollInterval{5};
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        if (condition()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
}
