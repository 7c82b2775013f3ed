// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#include "ExpectedFrame.h"

#include "Deadline.h"

#include <cstdlib>
#include <sstream>
#include <sys/stat.h>

namespace {

constexpr int kFullChannel = 255;
constexpr int kMismatchesListed = 10;
constexpr int kBitsPerByte = 8;

// The texel indices whose area contains a pixel centre. The centre of pixel p
// lies at p + 1/2, so within a quad that starts at `first` and spans `span`
// pixels the texel coordinate is (2p + 1 - 2 first) * size / (2 span): exact in
// integers. Where it is a whole number the centre is on a boundary, and
// nearest sampling may pick either side.
struct TexelSpan {
    int first = 0;
    int last = 0;
};

TexelSpan texelsAtPixel(int pixel, int quadFirst, int quadEnd)
{
    const int numerator = (2 * pixel + 1 - 2 * quadFirst) * kExpectedTextureSize;
    const int denominator = 2 * (quadEnd - quadFirst);
    const int index = numerator / denominator;
    if (numerator % denominator == 0) {
        return {index - 1, index};
    }
    return {index, index};
}

bool insideQuad(int x, int y)
{
    return x >= kQuadFirstX && x < kQuadEndX && y >= kQuadFirstY && y < kQuadEndY;
}

bool within(int got, int expected, int tolerance)
{
    return std::abs(got - expected) <= tolerance;
}

bool accepts(const PixelExpectation& expectation, const Rgb& got, const ChannelTolerance& tolerance)
{
    for (int index = 0; index < expectation.count; ++index) {
        const Rgb& colour = expectation.colours[index];
        if (within(got.red, colour.red, tolerance.red) && within(got.green, colour.green, tolerance.green)
            && within(got.blue, colour.blue, tolerance.blue)) {
            return true;
        }
    }
    return false;
}

std::string describe(const PixelExpectation& expectation)
{
    std::string text = toString(expectation.colours[0]);
    for (int index = 1; index < expectation.count; ++index) {
        text += " or " + toString(expectation.colours[index]);
    }
    return text;
}

int stepForBits(int bits)
{
    if (bits >= kBitsPerByte) {
        return 0;
    }
    const int levels = (1 << bits) - 1;
    return (kFullChannel + levels - 1) / levels;
}

} // namespace

Rgb referenceTexel(int row, int column)
{
    return {static_cast<std::uint8_t>(row * column % 255), static_cast<std::uint8_t>(row * 4 % 255),
            static_cast<std::uint8_t>(column * 4 % 255)};
}

PixelExpectation expectedPixel(int x, int y, Picture picture)
{
    PixelExpectation expectation;
    if (picture == Picture::Black || !insideQuad(x, y)) {
        expectation.colours[0] = Rgb{};
        expectation.count = 1;
        return expectation;
    }
    const TexelSpan columns = texelsAtPixel(x, kQuadFirstX, kQuadEndX);
    const TexelSpan rows = texelsAtPixel(y, kQuadFirstY, kQuadEndY);
    for (int row = rows.first; row <= rows.last; ++row) {
        for (int column = columns.first; column <= columns.last; ++column) {
            expectation.colours[expectation.count++] = referenceTexel(row, column);
        }
    }
    return expectation;
}

Frame expectedFrame(Picture picture)
{
    Frame frame(kExpectedWindowWidth, kExpectedWindowHeight);
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            frame.at(x, y) = expectedPixel(x, y, picture).colours[0];
        }
    }
    return frame;
}

ChannelTolerance toleranceForBits(int redBits, int greenBits, int blueBits)
{
    return {stepForBits(redBits), stepForBits(greenBits), stepForBits(blueBits)};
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
    const auto frame = source();
    return frame ? checkFrame(*frame, tolerance, name, picture) : FrameVerdict{false, "the frame cannot be read"};
}

std::string artifactPath(const std::string& fileName)
{
    const std::string folder = PROCTEX_TEST_ARTIFACT_DIR;
    mkdir(folder.c_str(), S_IRWXU | S_IRWXG | S_IROTH | S_IXOTH);
    return folder + "/" + fileName;
}

FrameVerdict checkFrame(const Frame& got, const ChannelTolerance& tolerance, const std::optional<std::string>& name,
                        Picture picture)
{
    std::ostringstream report;
    if (got.width != kExpectedWindowWidth || got.height != kExpectedWindowHeight) {
        report << "frame is " << got.width << " x " << got.height << ", expected " << kExpectedWindowWidth << " x "
               << kExpectedWindowHeight;
        return {false, report.str()};
    }

    Frame difference(got.width, got.height);
    int mismatches = 0;
    for (int y = 0; y < got.height; ++y) {
        for (int x = 0; x < got.width; ++x) {
            const PixelExpectation expectation = expectedPixel(x, y, picture);
            if (accepts(expectation, got.at(x, y), tolerance)) {
                continue;
            }
            if (mismatches < kMismatchesListed) {
                report << "  pixel (" << x << ", " << y << ") from bottom-left: got " << toString(got.at(x, y))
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
            << tolerance.red << "/" << tolerance.green << "/" << tolerance.blue << "); first ones:\n"
            << report.str();
    if (name) {
        const std::string gotPath = artifactPath(*name + "-got.png");
        const std::string expectedPath = artifactPath(*name + "-expected.png");
        const std::string differencePath = artifactPath(*name + "-diff.png");
        writePng(got, gotPath);
        writePng(expectedFrame(picture), expectedPath);
        writePng(difference, differencePath);
        verdict << "  got:        " << gotPath << "\n  expected:   " << expectedPath
                << "\n  difference: " << differencePath << " (white where pixels differ)";
    }
    return {false, verdict.str()};
}
