// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#include "FrameCheck.h"

#include "Files.h"
#include "FrameDifference.h"
#include "Poll.h"

#include <sstream>

namespace {

// Judges a frame pixel by pixel against what expectedPixel allows and turns the mismatches into a
// report. While it polls, waitForFrame calls checkFrame without a name; after a timeout it calls
// it once more with the name, which is what makes checkFrame describe the difference and write the
// image files. A verdict carries a report only when the frame does not match. Coordinates count
// from the bottom-left corner throughout.
constexpr int kFullChannel = 255;
constexpr int kMismatchesListed = 10;

std::string describe(const PixelExpectation& expectation)
{
    std::string text = toString(expectation.colours[0]);
    for (int index = 1; index < expectation.count; ++index) {
        text += " or " + toString(expectation.colours[index]);
    }
    return text;
}

} // namespace

std::optional<std::string> whyFramesCannotBeReadBack()
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return std::string("on big-endian, frames read back from the X server show (G, R, 0) of what was drawn: ")
        + "the X server's GLX visuals (xserver-xorg-core, xvfb) describe other bits than Mesa's software "
        + "renderer (libgl1-mesa-dri) writes, and Mesa presents to a little-endian server in the client's "
        + "byte order (docs/releases.md)";
#else
    return std::nullopt;
#endif
}

FrameVerdict waitForFrame(const FrameSource& source, const ChannelTolerance& tolerance,
                          std::chrono::milliseconds timeout, const std::string& name, Picture picture)
{
    const bool shown = pollUntil(timeout, [&] {
        const auto frame = source();
        return frame && checkFrame(*frame, tolerance, std::nullopt, picture).matches;
    });
    if (shown) {
        return {true, {}};
    }
    // Reads a fresh frame after the timeout, so the verdict and its images belong to the same
    // frame. Should that frame match after all, the verdict is a match.
    const auto frame = source();
    return frame ? checkFrame(*frame, tolerance, name, picture) : FrameVerdict{false, "the frame cannot be read"};
}

FrameVerdict checkFrame(const Image& got, const ChannelTolerance& tolerance, const std::optional<std::string>& name,
                        Picture picture)
{
    std::ostringstream report;
    // The size comes first because the expected geometry holds for this one size: in a frame of
    // another size each pixel would be compared with the wrong place.
    if (got.width != kExpectedWindowWidth || got.height != kExpectedWindowHeight) {
        report << "frame is " << got.width << " x " << got.height << ", expected " << kExpectedWindowWidth << " x "
               << kExpectedWindowHeight;
        return {false, report.str()};
    }

    Image difference(got.width, got.height);
    int mismatches = 0;
    for (int y = 0; y < got.height; ++y) {
        for (int x = 0; x < got.width; ++x) {
            const PixelExpectation expectation = expectedPixel(x, y, picture);
            if (pixelAccepted(expectation, got.at(x, y), tolerance)) {
                continue;
            }
            // Limits the listing alone; the count below goes on, so the verdict still gives the
            // full number. The scan starts at y = 0, so the pixels listed are the lowest ones in
            // the window.
            if (mismatches < kMismatchesListed) {
                report << "    pixel (" << x << ", " << y << ") from bottom-left: got " << toString(got.at(x, y))
                       << ", expected " << describe(expectation) << "\n";
            }
            ++mismatches;
            difference.at(x, y) = {kFullChannel, kFullChannel, kFullChannel};
        }
    }
    if (mismatches == 0) {
        return {true, {}};
    }

    std::ostringstream verdict;
    verdict << mismatches << " of " << got.width * got.height << " pixels differ (tolerance per channel "
            << tolerance.red << "/" << tolerance.green << "/" << tolerance.blue << ")\n";
    // Described only for a final verdict: a caller that polls throws the
    // others away.
    if (name) {
        verdict << describeDifference(got, tolerance, picture);
    }
    verdict << "  first ones:\n" << report.str();
    if (name) {
        const std::string gotPath = reportPath(*name + "-got.png");
        const std::string expectedPath = reportPath(*name + "-expected.png");
        const std::string differencePath = reportPath(*name + "-diff.png");
        writePng(got, gotPath);
        // This picture holds one texel per pixel, the lower one where two meet, so an accepted
        // pixel can look different in it. The difference image shows which pixels really failed.
        writePng(expectedFrame(picture), expectedPath);
        writePng(difference, differencePath);
        verdict << "  got:        " << gotPath << "\n  expected:   " << expectedPath
                << "\n  difference: " << differencePath << " (white where pixels differ)";
    }
    return {false, verdict.str()};
}
