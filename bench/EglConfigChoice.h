// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#pragma once

// Which EGL configuration the Wayland limit draws with: the picture format
// proctex and the peers get (8 bits of red, green and blue), not EGL's
// first match, which on Mesa can be 10 bits a channel.

#include <cstddef>
#include <cstdlib>

// What of a configuration the choice looks at, in bits.
struct ConfigBits {
    int red = 0;
    int green = 0;
    int blue = 0;
    int alpha = 0;
    int depth = 0;
    int stencil = 0;
};

constexpr int kChannelBits = 8;
constexpr int kNoConfig = -1;

// The index of the configuration with 8 bits of red, green and blue whose
// depth buffer is nearest `depthBits` (no smaller), then with the least
// alpha and stencil; kNoConfig where none has 8-bit colour.
inline int chooseConfig(const ConfigBits* configs, std::size_t count, int depthBits)
{
    int chosen = kNoConfig;
    const auto fartherThan = [&](const ConfigBits& config, const ConfigBits& best) {
        const int depth = std::abs(config.depth - depthBits);
        const int bestDepth = std::abs(best.depth - depthBits);
        if (depth != bestDepth) {
            return depth > bestDepth;
        }
        if (config.alpha != best.alpha) {
            return config.alpha > best.alpha;
        }
        return config.stencil >= best.stencil;
    };
    for (std::size_t index = 0; index < count; ++index) {
        const ConfigBits& config = configs[index];
        if (config.red != kChannelBits || config.green != kChannelBits || config.blue != kChannelBits
            || config.depth < depthBits) {
            continue;
        }
        if (chosen == kNoConfig || !fartherThan(config, configs[static_cast<std::size_t>(chosen)])) {
            chosen = static_cast<int>(index);
        }
    }
    return chosen;
}
