// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

// What the report says of a frame that differs: each kind of fault made
// from the expected frame by hand, the words that must name it, and the
// pictures kept where autopkgtest keeps a failing test's files.

#include "FrameDifference.h"
#include "Environment.h"
#include "ExpectedFrame.h"
#include "FrameCheck.h"
#include "PrivateSession.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

// Builds wrong window frames in memory and checks the text that describeDifference() and
// checkFrame() give for them; no window is opened. Each frame starts in madeFrom(), which hands a
// lambda the expected picture from sampledTheOtherWay() and lets it choose every pixel. The
// lambdas of the fault table go through one loop that looks for fixed phrases in the description.
// The last test sends one of those faults through checkFrame() instead and looks at the files it
// writes. Coordinates have y = 0 at the bottom row, while the reports count rows from the top.
constexpr int kWidth = 600;
constexpr int kHeight = 300;
// The three channels differ, so finding "(8, 7, 6)" in a report also proves the order in which
// they are printed.
const Rgb kTitleColour{8, 7, 6};
const Rgb kWhite{255, 255, 255};

// The expected frame as a renderer may sample it: where a pixel centre
// lies on a texel boundary, the texel that expectedFrame() does not pick.
Image sampledTheOtherWay()
{
    Image frame(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const PixelExpectation expectation = expectedPixel(x, y);
            // The last of the `count` colours accepted for this pixel; with a count of 1 it is
            // colours[0], the only choice. The index needs a count of at least 1.
            frame.at(x, y) = expectation.colours[expectation.count - 1];
        }
    }
    return frame;
}

// That frame with every pixel taken from `source(x, y)`, which gives its
// colour at another place or a colour of its own.
Image madeFrom(const std::function<Rgb(const Image& expected, int x, int y)>& source)
{
    // Kept apart from the frame being filled, so a source that reads another place, as the shifted
    // and mirrored cases do, never meets a pixel already replaced.
    const Image expected = sampledTheOtherWay();
    Image frame(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            frame.at(x, y) = source(expected, x, y);
        }
    }
    return frame;
}

// The expected colour, or Rgb{} for a place outside the window. The shifted case needs this: for
// columns 0 to 4 it asks for x - 5, which is -5 to -1.
Rgb at(const Image& expected, int x, int y)
{
    return x >= 0 && x < kWidth && y >= 0 && y < kHeight ? expected.at(x, y) : Rgb{};
}

// The expected quad, 300 x 150 in the middle of the window: columns 150 to 449 and y 75 to 224,
// the upper ends excluded.
bool onQuad(int x, int y)
{
    return x >= 150 && x < 450 && y >= 75 && y < 225;
}

struct FaultCase {
    const char* name;
    std::function<Rgb(const Image& expected, int x, int y)> frame;
    // Matched as exact substrings, so a change of wording in the report has to be made here too.
    std::vector<std::string> said; // every one in the description
    bool namesAFault = true; // a "looks like" line
};

TEST(FrameDifference, NamesTheRegionTheColoursAndTheKindOfFault)
{
    // To turn y into a row from the top, take 299 - y: in the first case y >= 296 gives rows 0 to
    // 3, and 4 x 600 makes the 2400 pixels named.
    const FaultCase cases[] = {
        {"a title bar drawn 4 rows over the window's top",
         [](const Image& e, int x, int y) { return y >= 296 ? kTitleColour : at(e, x, y); },
         {"where: the top 4 rows, all 600 columns: 2400 pixels, every one of that region", "found there: all (8, 7, 6)",
          "looks like: the top 4 rows covered in one colour, (8, 7, 6), the picture right everywhere else: a "
          "decoration drawn over the window"}},
        {"a band at the left edge, not of one colour",
         [](const Image& e, int x, int y) {
             // Red runs from 1 to 7 and is never 0, so each pixel of the band differs from the
             // black background and the band has more than one colour.
             return x < 10 ? Rgb{static_cast<std::uint8_t>(y % 7 + 1), 0, 0} : at(e, x, y);
         },
         {"where: all 300 rows, the left 10 columns", "looks like: a band covered at the window's edge"}},
        {"the picture 3 pixels lower and 5 to the right, under a title bar of 20 rows",
         [](const Image& e, int x, int y) { return y >= 280 ? kTitleColour : at(e, x - 5, y + 3); },
         {"looks like: the picture shifted 3 pixels down and 5 pixels to the right, and the top 20 rows covered in "
          "one colour, (8, 7, 6)"}},
        {"the quad drawn 320 x 160",
         [](const Image&, int x, int y) {
             // Left, right, bottom and top edges: 460 - 140 = 320 wide, 230 - 70 = 160 high, the
             // top edge 300 - 230 = 70 rows down. It is computed afresh, with the first accepted
             // colour, because moving pixels of the expected frame cannot scale it.
             return expectedPixel(x, y, Picture::Textured, QuadPlacement{140, 460, 70, 230}).colours[0];
         },
         {"looks like: the quad scaled: drawn 320 x 160 from row 70 from the top, column 140, where 300 x 150 from "
          "row 75, column 150 is expected"}},
        {"mirrored",
         [](const Image& e, int x, int y) { return at(e, kWidth - 1 - x, y); },
         {"where: rows 75 to 224 from the top, columns 150 to 449", "looks like: the picture mirrored left to right"}},
        {"upside down",
         [](const Image& e, int x, int y) { return at(e, x, kHeight - 1 - y); },
         {"looks like: the picture upside down"}},
        {"turned",
         [](const Image& e, int x, int y) { return at(e, kWidth - 1 - x, kHeight - 1 - y); },
         {"looks like: the picture turned half a circle"}},
        {"read in the wrong byte order",
         [](const Image& e, int x, int y) {
             const Rgb colour = at(e, x, y);
             return Rgb{colour.green, colour.red, 0};
         },
         {"looks like: its colour channels moved: each pixel shows (G, R, 0) of the expected (R, G, B)"}},
        {"the red channel never written",
         [](const Image& e, int x, int y) {
             const Rgb colour = at(e, x, y);
             return Rgb{0, colour.green, colour.blue};
         },
         {"looks like: its colour channels moved: each pixel shows (0, G, B) of the expected (R, G, B)"}},
        {"red and blue swapped",
         [](const Image& e, int x, int y) {
             const Rgb colour = at(e, x, y);
             return Rgb{colour.blue, colour.green, colour.red};
         },
         {"(B, G, R) of the expected (R, G, B) (red and blue swapped)"}},
        {"no texture bound: the quad white",
         [](const Image& e, int x, int y) { return onQuad(x, y) ? kWhite : at(e, x, y); },
         {"found there: all (255, 255, 255)",
          "looks like: the texture missing: the quad drawn in one colour, (255, 255, 255)"}},
        {"the quad's right half not drawn",
         [](const Image& e, int x, int y) { return x >= 300 ? Rgb{} : at(e, x, y); },
         {"looks like: the quad drawn only in part: ", "show the background"}},
        {"nothing drawn",
         [](const Image&, int, int) { return Rgb{}; },
         {"looks like: nothing drawn: the window shows only the background"}},
        {"a few pixels of noise on the quad",
         [](const Image& e, int x, int y) {
             // Three columns by two rows make 6 pixels. Blue is the column number, so each of 200,
             // 201 and 202 turns up twice; y 100 and 101 are rows 199 and 198 from the top.
             return x >= 200 && x < 203 && y >= 100 && y < 102 ? Rgb{1, 2, static_cast<std::uint8_t>(x)} : at(e, x, y);
         },
         {"where: rows 198 to 199 from the top, columns 200 to 202: 6 pixels, every one of that region",
          "found there: (1, 2, 200) in 2, (1, 2, 201) in 2, (1, 2, 202) in 2"},
         false},
    };
    for (const FaultCase& fault : cases) {
        SCOPED_TRACE(fault.name);
        const std::string description = describeDifference(madeFrom(fault.frame), {}, Picture::Textured);
        for (const std::string& words : fault.said) {
            EXPECT_NE(description.find(words), std::string::npos) << "not said: " << words << "\nsaid:\n"
                                                                  << description;
        }
        // Checked both ways: a fault with a known shape must get a "looks like:" line, and the
        // noise, which has none, must not get one.
        EXPECT_EQ(description.find("looks like:") != std::string::npos, fault.namesAFault) << description;
    }
}

TEST(FrameDifference, SaysNothingOfTheExpectedFrame)
{
    EXPECT_EQ(describeDifference(expectedFrame(), {}, Picture::Textured), "");
    EXPECT_EQ(describeDifference(expectedFrame(Picture::Black), {}, Picture::Black), "");
}

// A failing case's pictures go where autopkgtest keeps them, and the report
// names them there; under plain ctest they stay in the build tree.
TEST(FrameDifference, PicturesGoWhereAutopkgtestKeepsThem)
{
    // The process number keeps test processes that run at the same time out of each other's
    // folder.
    const std::string kept = sessionTemporaryPrefix() + "artifacts-" + std::to_string(getpid());
    const Image titleBar = madeFrom([](const Image& e, int x, int y) { return y >= 296 ? kTitleColour : at(e, x, y); });
    struct Place {
        std::optional<std::string> artifacts;
        std::string folder;
    };
    // The first place sets the variable to the folder above; the second unsets it, and the folder
    // compiled in for the build tree is expected.
    const Place places[] = {{kept, kept}, {std::nullopt, PROCTEX_TEST_ARTIFACT_DIR}};
    for (const Place& place : places) {
        SCOPED_TRACE(place.folder);
        applyEnvironment({{"AUTOPKGTEST_ARTIFACTS", place.artifacts}});
        // The name given here becomes the start of the three file names looked for below, such as
        // title-bar-got.png.
        const FrameVerdict verdict = checkFrame(titleBar, {}, std::string("title-bar"), Picture::Textured);
        EXPECT_FALSE(verdict.matches);
        EXPECT_NE(verdict.report.find("looks like: the top 4 rows covered"), std::string::npos) << verdict.report;
        for (const char* picture : {"got", "expected", "diff"}) {
            const std::string path = place.folder + "/title-bar-" + picture + ".png";
            EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;
            EXPECT_NE(verdict.report.find(path), std::string::npos) << verdict.report;
        }
    }
    // This folder carries the suite's temporary prefix, so LeftoversTest would report it if it
    // stayed. The checks above are EXPECTs, which do not end the test, so a failed one still gets
    // here.
    std::filesystem::remove_all(kept);
}

} // namespace
