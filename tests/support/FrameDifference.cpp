// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#include "FrameDifference.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

namespace {

// A fault explains a frame when what it predicts is wrong in at most one
// of this many of the pixels it predicts: enough for the pixels on texel
// boundaries that a scaled or moved quad samples either way.
constexpr long kExplainedWithin = 200;
constexpr std::size_t kColoursListed = 3;
constexpr int kFullChannel = 255;

// The limit itself is accepted: with a tolerance of 2, an expected 100 takes 98 to 102. The
// channels come in as int, so the subtraction can go below zero.
bool near(int got, int expected, int tolerance)
{
    return std::abs(got - expected) <= tolerance;
}

bool near(const Rgb& got, const Rgb& expected, const ChannelTolerance& tolerance)
{
    return near(got.red, expected.red, tolerance.red) && near(got.green, expected.green, tolerance.green)
        && near(got.blue, expected.blue, tolerance.blue);
}

// Wraps one colour as an expectation with a single candidate, so that a predicted flat colour goes
// through the same pixelAccepted as the texels do.
PixelExpectation only(const Rgb& colour)
{
    PixelExpectation expectation;
    expectation.colours[0] = colour;
    expectation.count = 1;
    return expectation;
}

// A rectangle of pixels in bottom-left coordinates, inclusive; empty until
// a pixel is added.
struct Box {
    // With right one less than left, a new box has width 0 and contains no pixel.
    int left = 0;
    int right = -1;
    int bottom = 0;
    int top = -1;

    bool empty() const { return right < left; }
    int width() const { return right - left + 1; }
    int height() const { return top - bottom + 1; }
    long area() const { return empty() ? 0 : static_cast<long>(width()) * height(); }
    bool contains(int x, int y) const { return x >= left && x <= right && y >= bottom && y <= top; }
    void add(int x, int y)
    {
        // The first pixel replaces the starting values. Merging with them would keep left and
        // bottom at 0: a lone pixel (200, 100) would give a box reaching back to the corner.
        if (empty()) {
            *this = {x, x, y, y};
            return;
        }
        left = std::min(left, x);
        right = std::max(right, x);
        bottom = std::min(bottom, y);
        top = std::max(top, y);
    }
};

// The expected quad's pixels.
Box expectedQuadBox()
{
    // A placement's ends are exclusive and a box's are inclusive, hence the - 1: columns 150 to
    // 449 and rows 75 to 224, an area of 300 x 150 = 45000 pixels.
    const QuadPlacement quad;
    return {quad.firstX, quad.endX - 1, quad.firstY, quad.endY - 1};
}

std::string plural(long count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// "the top 4 rows", "all 300 rows", "rows 10 to 19 from the top".
std::string rowsOf(const Box& box, int height)
{
    // Rows are stored from the bottom but reported from the top. In a frame 300 high, a box with
    // bottom 280 and top 289 has fromTop = 300 - 1 - 289 = 10 and count 10, which reads "rows 10
    // to 19 from the top".
    const int fromTop = height - 1 - box.top;
    const int count = box.height();
    // Must come before the edge cases, because a box of full height touches the top as well and
    // would be called "the top 300 rows".
    if (count == height) {
        return "all " + plural(count, "row", "rows");
    }
    if (fromTop == 0) {
        return count == 1 ? "the top row" : "the top " + plural(count, "row", "rows");
    }
    if (box.bottom == 0) {
        return count == 1 ? "the bottom row" : "the bottom " + plural(count, "row", "rows");
    }
    if (count == 1) {
        return "row " + std::to_string(fromTop) + " from the top";
    }
    return "rows " + std::to_string(fromTop) + " to " + std::to_string(fromTop + count - 1) + " from the top";
}

// Works as rowsOf does, but without the flip: x already counts from the left, so column numbers
// are reported as they are.
std::string columnsOf(const Box& box, int width)
{
    const int count = box.width();
    if (count == width) {
        return "all " + plural(count, "column", "columns");
    }
    if (box.left == 0) {
        return count == 1 ? "the left column" : "the left " + plural(count, "column", "columns");
    }
    if (box.right == width - 1) {
        return count == 1 ? "the right column" : "the right " + plural(count, "column", "columns");
    }
    if (count == 1) {
        return "column " + std::to_string(box.left);
    }
    return "columns " + std::to_string(box.left) + " to " + std::to_string(box.right);
}

std::string placeOf(const Box& box, const Image& frame)
{
    return rowsOf(box, frame.height) + ", " + columnsOf(box, frame.width);
}

// Packs a colour into one integer that a map can order by, a byte per channel: (1, 2, 3) becomes
// 0x010203. Different colours never share a key.
std::uint32_t keyOf(const Rgb& colour)
{
    constexpr int kBitsPerChannel = 8;
    return (static_cast<std::uint32_t>(colour.red) << (2 * kBitsPerChannel))
        | (static_cast<std::uint32_t>(colour.green) << kBitsPerChannel) | colour.blue;
}

// The colours most often found among `count` pixels, the commonest first.
std::string coloursFound(const std::map<std::uint32_t, std::pair<Rgb, long>>& found, long count)
{
    std::vector<std::pair<Rgb, long>> colours;
    colours.reserve(found.size());
    for (const auto& entry : found) {
        colours.push_back(entry.second);
    }
    // The map hands the colours over in key order and the stable sort keeps that order among equal
    // counts, so the same frame gives the same text each time.
    std::stable_sort(colours.begin(), colours.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    if (colours.size() == 1) {
        return "all " + toString(colours[0].first);
    }
    std::string text;
    long listed = 0;
    for (std::size_t index = 0; index < colours.size() && index < kColoursListed; ++index) {
        text +=
            (index == 0 ? "" : ", ") + toString(colours[index].first) + " in " + std::to_string(colours[index].second);
        listed += colours[index].second;
    }
    // Needs `count` to be the sum of the counts in `found`. Then something is left over only when
    // there are more than three colours, and the unsigned subtraction cannot wrap. With counts 50,
    // 30, 10, 6 and 4, the first three make 90 and the text ends in "2 other colours in 10".
    if (listed < count) {
        text += ", " + plural(static_cast<long>(colours.size() - kColoursListed), "other colour", "other colours")
            + " in " + std::to_string(count - listed);
    }
    return text;
}

// What a fault predicts each pixel shows; nothing where it predicts
// nothing (what a band covers, what a shift uncovers).
using Prediction = std::function<std::optional<PixelExpectation>(int x, int y)>;

// How well a prediction fits a frame. explains() multiplies instead of dividing, so nothing is
// rounded: 45000 predicted pixels allow 225 wrong ones, since 225 * 200 = 45000, and 226 are too
// many. A prediction that covers no pixel explains nothing, though it has no wrong pixel either.
struct Agreement {
    long predicted = 0;
    long wrong = 0;
    bool explains() const { return predicted > 0 && wrong * kExplainedWithin <= predicted; }
    std::string exceptions() const { return wrong == 0 ? "" : " (all but " + plural(wrong, "pixel", "pixels") + ")"; }
};

Agreement agreementOf(const Image& got, const ChannelTolerance& tolerance, const Prediction& predict)
{
    Agreement agreement;
    for (int y = 0; y < got.height; ++y) {
        for (int x = 0; x < got.width; ++x) {
            // Pixels without a prediction count neither for nor against, so a fault is judged only
            // on the part of the frame it speaks about.
            if (const auto expectation = predict(x, y)) {
                ++agreement.predicted;
                agreement.wrong += pixelAccepted(*expectation, got.at(x, y), tolerance) ? 0 : 1;
            }
        }
    }
    return agreement;
}

// The colour of a whole row or column when it is one colour, not black.
std::optional<Rgb> flatColour(const Image& got, const ChannelTolerance& tolerance, bool row, int index)
{
    const int length = row ? got.width : got.height;
    const auto pixel = [&](int at) { return row ? got.at(at, index) : got.at(index, at); };
    const Rgb first = pixel(0);
    // Black is the background. Without this test the empty rows and columns around the quad would
    // themselves count as bands.
    if (near(first, Rgb{}, tolerance)) {
        return std::nullopt;
    }
    for (int at = 1; at < length; ++at) {
        // Each pixel is compared with the first, not with its neighbour, so a slow gradient cannot
        // pass as one colour by small steps.
        if (!near(pixel(at), first, tolerance)) {
            return std::nullopt;
        }
    }
    return first;
}

// Rows or columns at one edge of the window covered in one flat colour.
struct Band {
    const char* edge;
    bool rows; // rows at the top or bottom, columns at the left or right
    int count = 0;
    Rgb colour;
};

// The band at one edge: `row` says whether it is made of rows, `step`
// whether it grows up (or right, +1) from the bottom (or left) edge or
// down (or left, -1) from the other.
Band bandAt(const Image& got, const ChannelTolerance& tolerance, const char* edge, bool row, int step)
{
    const int length = row ? got.height : got.width;
    Band band{edge, row, 0, {}};
    // Walks inwards from the edge and stops at the first line that is not flat or changes colour.
    // With 600 columns and step -1 it starts at 599; if 599 to 596 are flat in one colour and 595
    // is not, the count is 4.
    for (int index = step > 0 ? 0 : length - 1; index >= 0 && index < length && band.count < length; index += step) {
        const auto colour = flatColour(got, tolerance, row, index);
        if (!colour || (band.count > 0 && !near(*colour, band.colour, tolerance))) {
            break;
        }
        // Moves on with each line, so the next line is compared with the one just before it and
        // the band ends up with the colour of its innermost line.
        band.colour = *colour;
        ++band.count;
    }
    return band;
}

struct Bands {
    std::array<Band, 4> edges; // top, bottom, left, right
    Box inside; // what no band covers

    bool any() const
    {
        return std::any_of(edges.begin(), edges.end(), [](const Band& band) { return band.count > 0; });
    }
    std::string text() const
    {
        std::string text;
        for (const Band& band : edges) {
            if (band.count == 0) {
                continue;
            }
            text += std::string(text.empty() ? "" : " and ") + "the " + band.edge + " "
                + plural(band.count, band.rows ? "row" : "column", band.rows ? "rows" : "columns")
                + " covered in one colour, " + toString(band.colour);
        }
        return text;
    }
};

Bands bandsOf(const Image& got, const ChannelTolerance& tolerance)
{
    // The order top, bottom, left, right matters: the indices used for `inside` below rely on it.
    Bands bands{{bandAt(got, tolerance, "top", true, -1), bandAt(got, tolerance, "bottom", true, 1),
                 bandAt(got, tolerance, "left", false, 1), bandAt(got, tolerance, "right", false, -1)},
                {}};
    // Box takes left, right, bottom, top. With 4 rows covered at the top of a 600 x 300 frame and
    // nothing else, it becomes columns 0 to 599 and rows 0 to 295. Where bands cover the whole
    // frame it is empty, and predictions limited to it predict nothing.
    bands.inside = {bands.edges[2].count, got.width - 1 - bands.edges[3].count, bands.edges[1].count,
                    got.height - 1 - bands.edges[0].count};
    return bands;
}

// The expected frame with its quad placed at `quad`, nothing predicted
// outside `inside`.
Prediction placedAt(const QuadPlacement& quad, const Box& inside)
{
    // Captures copies, because the returned function outlives this call and must not depend on the
    // arguments still being there.
    return [quad, inside](int x, int y) -> std::optional<PixelExpectation> {
        if (!inside.contains(x, y)) {
            return std::nullopt;
        }
        return expectedPixel(x, y, Picture::Textured, quad);
    };
}

// Where the quad was drawn: the box of what is not black, away from the bands.
Box drawnBox(const Image& got, const ChannelTolerance& tolerance, const Box& inside)
{
    Box drawn;
    for (int y = std::max(inside.bottom, 0); y <= inside.top; ++y) {
        for (int x = std::max(inside.left, 0); x <= inside.right; ++x) {
            // Texel (0, 0) is black too, but the rest of texel row 0 shows blue and the rest of
            // column 0 shows green, so the box still reaches the quad's bottom and left edges.
            if (!near(got.at(x, y), Rgb{}, tolerance)) {
                drawn.add(x, y);
            }
        }
    }
    return drawn;
}

// "the picture shifted 3 pixels down and 5 pixels to the right".
std::string shiftText(int right, int up)
{
    std::vector<std::string> parts;
    if (up != 0) {
        parts.push_back(plural(std::abs(up), "pixel", "pixels") + (up > 0 ? " up" : " down"));
    }
    if (right != 0) {
        parts.push_back(plural(std::abs(right), "pixel", "pixels") + (right > 0 ? " to the right" : " to the left"));
    }
    // Needs at least one of the two shifts to be non-zero, or parts[0] would not exist.
    // movedOrScaled sees to that by returning early for a quad in its expected place and size.
    std::string text = "the picture shifted " + parts[0];
    return parts.size() > 1 ? text + " and " + parts[1] : text;
}

// A placement of the quad other than the expected one that explains the
// frame: the picture moved, or the quad drawn at another size.
std::optional<std::string> movedOrScaled(const Image& got, const ChannelTolerance& tolerance, const Box& inside)
{
    const Box drawn = drawnBox(got, tolerance, inside);
    const QuadPlacement expected;
    if (drawn.empty()) {
        return std::nullopt;
    }
    // Back to exclusive ends. The box is not empty here, so the quad spans at least one pixel each
    // way and expectedPixel does not divide by zero.
    const QuadPlacement quad{drawn.left, drawn.right + 1, drawn.bottom, drawn.top + 1};
    const bool sameSize = quad.endX - quad.firstX == expected.endX - expected.firstX
        && quad.endY - quad.firstY == expected.endY - expected.firstY;
    if (quad.firstX == expected.firstX && quad.firstY == expected.firstY && sameSize) {
        return std::nullopt;
    }
    // The box only suggests a placement; the texture drawn at that placement must also match. A
    // box of columns 155 to 454 and rows 72 to 221 is still 300 x 150, so if its texels agree the
    // result is "shifted 3 pixels down and 5 pixels to the right".
    const Agreement agreement = agreementOf(got, tolerance, placedAt(quad, inside));
    if (!agreement.explains()) {
        return std::nullopt;
    }
    if (sameSize) {
        return shiftText(quad.firstX - expected.firstX, quad.firstY - expected.firstY) + agreement.exceptions();
    }
    std::ostringstream text;
    text << "the quad scaled: drawn " << drawn.width() << " x " << drawn.height() << " from row "
         << got.height - 1 - drawn.top << " from the top, column " << drawn.left << ", where "
         << expected.endX - expected.firstX << " x " << expected.endY - expected.firstY << " from row "
         << got.height - expected.endY << ", column " << expected.firstX << " is expected" << agreement.exceptions();
    return text.str();
}

// The picture mirrored, upside down or both.
std::optional<std::string> turned(const Image& got, const ChannelTolerance& tolerance)
{
    struct Turn {
        bool mirrored;
        bool upsideDown;
        const char* text;
    };
    constexpr Turn kTurns[] = {{true, false, "the picture mirrored left to right"},
                               {false, true, "the picture upside down"},
                               {true, true, "the picture turned half a circle (mirrored and upside down)"}};
    for (const Turn& turn : kTurns) {
        // Asks for each pixel what its mirror image should show. The quad is centred, so it maps
        // onto itself (column 150 to 599 - 150 = 449) and only the texture inside it turns.
        const Agreement agreement = agreementOf(got, tolerance, [&](int x, int y) {
            return std::optional<PixelExpectation>(
                expectedPixel(turn.mirrored ? got.width - 1 - x : x, turn.upsideDown ? got.height - 1 - y : y));
        });
        if (agreement.explains()) {
            return turn.text + agreement.exceptions();
        }
    }
    return std::nullopt;
}

// Each channel found holding another channel of the expected colour, or
// none (0), or full (255), as where a pixel format is read in the wrong
// byte order: "(G, R, 0)".
std::optional<std::string> channelsMoved(const Image& got, const ChannelTolerance& tolerance)
{
    // Only the quad is examined: the black around it has all channels at 0 and cannot tell one
    // channel from another.
    const Box quad = expectedQuadBox();
    constexpr int kSources = 5; // red, green, blue, none, full
    const char* const kSourceNames[kSources] = {"R", "G", "B", "0", "255"};
    const char* const kChannelNames[3] = {"red", "green", "blue"};
    // Serves both sides of the comparison: indices 0 to 2 pick a channel of the colour that was
    // read, and 0 to 4 pick what that channel might hold instead.
    const auto source = [](const Rgb& colour, int which) {
        const int values[kSources] = {colour.red, colour.green, colour.blue, 0, kFullChannel};
        return values[which];
    };
    const int tolerances[3] = {tolerance.red, tolerance.green, tolerance.blue};
    std::array<int, 3> chosen{};
    std::array<long, 3> wrong{};
    for (int channel = 0; channel < 3; ++channel) {
        // Counts, for this channel, the pixels that each of the five possible sources fails to
        // account for. The source with the fewest misses is chosen.
        std::array<long, kSources> misses{};
        for (int y = quad.bottom; y <= quad.top; ++y) {
            for (int x = quad.left; x <= quad.right; ++x) {
                // Either texel where a pixel centre lies on a boundary.
                const PixelExpectation expectation = expectedPixel(x, y);
                const int value = source(got.at(x, y), channel);
                for (int which = 0; which < kSources; ++which) {
                    bool matched = false;
                    // A source matches if either texel at a boundary does. Column 187 is such a
                    // place: (2 * 187 + 1 - 300) * 64 / 600 is exactly 8, so texel 7 or texel 8
                    // may show.
                    for (int index = 0; index < expectation.count && !matched; ++index) {
                        matched = near(value, source(expectation.colours[index], which), tolerances[channel]);
                    }
                    misses[which] += matched ? 0 : 1;
                }
            }
        }
        // min_element gives the first of equal minima, so a tie goes to the lower index: red
        // before green, and a real channel before "0" or "255".
        chosen[channel] = static_cast<int>(std::min_element(misses.begin(), misses.end()) - misses.begin());
        wrong[channel] = misses[chosen[channel]];
    }
    // A quad of one colour is the texture missing, not channels moved.
    constexpr int kChannelSources = 3;
    const bool anyChannel =
        std::any_of(chosen.begin(), chosen.end(), [](int which) { return which < kChannelSources; });
    // The choice 0, 1, 2 means that each channel holds its own colour, so nothing has moved.
    if (chosen == std::array<int, 3>{0, 1, 2} || !anyChannel) {
        return std::nullopt;
    }
    // Misses are counted per channel, not per pixel, so the worst channel stands for the number of
    // wrong pixels. All three channels must then fit within the allowance.
    const long worst = *std::max_element(wrong.begin(), wrong.end());
    const Agreement agreement{quad.area(), worst};
    if (!agreement.explains()) {
        return std::nullopt;
    }
    std::string text = std::string("its colour channels moved: each pixel shows (") + kSourceNames[chosen[0]] + ", "
        + kSourceNames[chosen[1]] + ", " + kSourceNames[chosen[2]] + ") of the expected (R, G, B)";
    // Two channels that trade places, the third in its own.
    for (int a = 0; a < 3; ++a) {
        for (int b = a + 1; b < 3; ++b) {
            // The three indices add up to 3, so this is the remaining channel. For (B, G, R) the
            // choice is 2, 1, 0: a = 0 and b = 2 leave c = 1, and the text adds "red and blue
            // swapped". For (G, R, 0) blue is not in its own place, so no swap is named.
            const int c = 3 - a - b;
            if (chosen[a] == b && chosen[b] == a && chosen[c] == c) {
                text += std::string(" (") + kChannelNames[a] + " and " + kChannelNames[b] + " swapped)";
            }
        }
    }
    return text + agreement.exceptions();
}

// The quad drawn in one colour where the texture should be.
std::optional<std::string> textureMissing(const Image& got, const ChannelTolerance& tolerance)
{
    const Box quad = expectedQuadBox();
    // One pixel is enough as a sample: if the quad has a single colour, each of its pixels shows
    // it. The check that follows covers the whole frame, so the area around the quad must be right
    // as well.
    const Rgb colour = got.at(quad.left, quad.bottom);
    const Agreement agreement = agreementOf(got, tolerance, [&](int x, int y) {
        return std::optional<PixelExpectation>(quad.contains(x, y) ? only(colour) : expectedPixel(x, y));
    });
    if (!agreement.explains()) {
        return std::nullopt;
    }
    return "the texture missing: the quad drawn in one colour, " + toString(colour) + agreement.exceptions();
}

} // namespace

// One candidate has to fit in all three channels. Red from one texel with green from another is
// not accepted, and an expectation with no candidates accepts nothing.
bool pixelAccepted(const PixelExpectation& expectation, const Rgb& got, const ChannelTolerance& tolerance)
{
    for (int index = 0; index < expectation.count; ++index) {
        if (near(got, expectation.colours[index], tolerance)) {
            return true;
        }
    }
    return false;
}

// Gathers the facts in one pass over the frame (where it differs, how many pixels, which colours),
// then tries the known faults one after another. Each fault is tested by predicting the frame it
// would give, and more than one can end up in the text. The band at the end is a fallback, used
// only when no other fault was found.
std::string describeDifference(const Image& got, const ChannelTolerance& tolerance, Picture picture)
{
    Box differing;
    long count = 0;
    long backgroundOnQuad = 0; // differing pixels on the quad that show black
    std::map<std::uint32_t, std::pair<Rgb, long>> found;
    const Box quadBox = expectedQuadBox();
    for (int y = 0; y < got.height; ++y) {
        for (int x = 0; x < got.width; ++x) {
            const Rgb& colour = got.at(x, y);
            if (pixelAccepted(expectedPixel(x, y, picture), colour, tolerance)) {
                continue;
            }
            ++count;
            differing.add(x, y);
            // A colour met for the first time gets an entry whose count starts at 0, so the
            // increment below needs no special case.
            auto& entry = found[keyOf(colour)];
            entry.first = colour;
            ++entry.second;
            if (picture == Picture::Textured && quadBox.contains(x, y) && near(colour, Rgb{}, tolerance)) {
                ++backgroundOnQuad;
            }
        }
    }
    if (count == 0) {
        return {};
    }

    std::ostringstream text;
    text << "  where: " << placeOf(differing, got) << ": " << plural(count, "pixel", "pixels");
    // The box is the smallest one around the differing pixels, so equal numbers mean a solid
    // rectangle. A smaller count means matching pixels lie in between.
    text << (count == differing.area() ? ", every one of that region"
                                       : " of that region's " + std::to_string(differing.area()))
         << "\n";
    text << "  found there: " << coloursFound(found, count) << "\n";

    std::vector<std::string> faults;
    const Bands bands = bandsOf(got, tolerance);
    if (bands.any()) {
        // A band is reported as the fault only if the picture it leaves uncovered is right. Bands
        // that cover the whole frame leave nothing to predict, so they are not reported here.
        const Agreement rest = agreementOf(got, tolerance, [&](int x, int y) {
            return bands.inside.contains(x, y) ? std::optional<PixelExpectation>(expectedPixel(x, y, picture))
                                               : std::nullopt;
        });
        if (rest.explains()) {
            faults.push_back(bands.text() + ", the picture right everywhere else" + rest.exceptions()
                             + ": a decoration drawn over the window");
        }
    }
    if (picture == Picture::Textured) {
        // Looks only inside the bands; otherwise a coloured bar at the top would stretch the
        // measured quad up to the window's edge and hide a plain shift.
        if (auto moved = movedOrScaled(got, tolerance, bands.inside)) {
            faults.push_back(*moved + (bands.any() ? ", and " + bands.text() : ""));
        }
        for (const auto& fault : {turned(got, tolerance), channelsMoved(got, tolerance)}) {
            if (fault) {
                faults.push_back(*fault);
            }
        }
        const Box whole{0, got.width - 1, 0, got.height - 1};
        // True when every difference is a quad pixel showing black. It is tested before
        // textureMissing, which would otherwise describe an undrawn quad as one drawn in black.
        if (backgroundOnQuad == count) {
            faults.push_back(drawnBox(got, tolerance, whole).empty()
                                 ? std::string("nothing drawn: the window shows only the background")
                                 : "the quad drawn only in part: " + plural(count, "pixel", "pixels") + " of its "
                                     + std::to_string(quadBox.area()) + " show the background");
        } else if (auto missing = textureMissing(got, tolerance)) {
            faults.push_back(*missing);
        }
    }
    // What differs lies along a whole edge, and nothing else explains it.
    const bool acrossTheWidth = differing.width() == got.width;
    const bool acrossTheHeight = differing.height() == got.height;
    const bool atAnEdge = (acrossTheWidth && (differing.top == got.height - 1 || differing.bottom == 0))
        || (acrossTheHeight && (differing.left == 0 || differing.right == got.width - 1));
    // Catches what bandsOf cannot, such as a bar of several colours: 20 rows that differ across
    // the full width at the top are named here. Every pixel outside the differing box has matched,
    // so the rest of the picture is right. A box spanning both full width and full height points
    // to no edge and is left out.
    if (faults.empty() && atAnEdge && !(acrossTheWidth && acrossTheHeight)) {
        faults.push_back("a band covered at the window's edge (" + placeOf(differing, got)
                         + "), the picture right everywhere else");
    }
    for (const std::string& fault : faults) {
        text << "  looks like: " << fault << "\n";
    }
    return text.str();
}
