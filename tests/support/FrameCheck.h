// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#pragma once

// A frame read back (from a window, from the screen) compared with the
// expected one, with image files for a person to look at when they differ.

#include "ExpectedFrame.h"
#include "PixelMasks.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

struct FrameVerdict {
    bool matches = false;
    std::string
        report; // why not: counts, what the difference looks like, the first mismatches, the image files written
};

// Compares every pixel of a 600 x 300 frame with the expected one. On a
// mismatch, when given a name, it describes the difference (FrameDifference.h),
// writes <name>-got.png, <name>-expected.png and <name>-diff.png where a
// failing case's files are kept (reportPath) and names them in the report;
// a caller that polls passes none until its last try.
FrameVerdict checkFrame(const Image& got, const ChannelTolerance& tolerance, const std::optional<std::string>& name,
                        Picture picture = Picture::Textured);

// Why no frame can be read back from a window or the screen here, or
// nothing where one can. On a big-endian machine each pixel reads back as
// (G, R, 0) of what Mesa drew, through faults of the X server and of Mesa,
// not of proctex, which uploads bytes in no byte order: the X server's GLX
// visuals there describe other bits than the ones Mesa's software renderer
// writes, and Mesa's presentation to a little-endian server leaves its
// pixels in the client's byte order (docs/releases.md has a reproducer of
// each).
std::optional<std::string> whyFramesCannotBeReadBack();

// Skips the calling test, with the reason, where no frame can be read back.
#define SKIP_WHERE_FRAMES_CANNOT_BE_READ_BACK()                                                                        \
    do {                                                                                                               \
        if (const auto whyNot = whyFramesCannotBeReadBack()) {                                                         \
            GTEST_SKIP() << *whyNot;                                                                                   \
        }                                                                                                              \
    } while (false)

// Where a frame is read from (a window, the screen); nothing while it cannot be read.
using FrameSource = std::function<std::optional<Image>()>;

// Polls `source` until the frame it gives matches, for at most `timeout`.
// On a timeout the verdict is on the last frame read, with its images
// written under `name`. The one wait for a frame that the tests share.
FrameVerdict waitForFrame(const FrameSource& source, const ChannelTolerance& tolerance,
                          std::chrono::milliseconds timeout, const std::string& name,
                          Picture picture = Picture::Textured);
