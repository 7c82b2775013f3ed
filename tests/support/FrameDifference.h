// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#pragma once

// A frame that differs from the expected one, described for whoever must
// act on it: the region that differs and the colours found there, and,
// where the difference matches one, the simple fault that explains it (the
// picture shifted, scaled, mirrored or upside down, its colour channels
// moved, the texture missing, the quad drawn in part, a band covered at an
// edge of the window).

#include "ExpectedFrame.h"
#include "PixelMasks.h"

#include <string>

// Whether `got` is one of the colours the pixel may show, within the tolerance.
bool pixelAccepted(const PixelExpectation& expectation, const Rgb& got, const ChannelTolerance& tolerance);

// Lines of text, each indented by two spaces and ended by a newline: where
// the frame differs ("where: the top 4 rows, all 600 columns: ..."), what
// it shows there ("found there: ..."), and for each fault that explains it
// a line "looks like: ...". "" when no pixel differs. Rows are counted from
// the top of the window, as a person looks at it.
std::string describeDifference(const Image& got, const ChannelTolerance& tolerance, Picture picture);
