// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

// Where a nested compositor's output window or a screen cast shows the
// picture and its decoration: finding the picture, reading a pixel, the
// hovered close click, and parking the pointer off the output.

#include "DesktopRows.h"

#include "Files.h"
#include "Poll.h"
#include "TimeBounds.h"

namespace {

// The picture's top-right pixel, counted from its top-left corner.
constexpr int kTopRightX = kQuadEndX - 1;
constexpr int kTopRightYFromTop = kExpectedWindowHeight - kQuadEndY;

// One pixel of the window, counted from its top-left corner.
std::optional<Rgb> pixelAt(XClient& client, XWindow window, int x, int y)
{
    const auto pixel = client.captureArea(window, x, y, 1, 1);
    return pixel ? std::optional<Rgb>(pixel->at(0, 0)) : std::nullopt;
}

// How far pixels that are black (or, with `black` false, that are not) go
// on from (x, y), counted from the image's top-left corner, one step
// (dx, dy) at a time, before the first other pixel or the image's edge.
int runOf(bool black, const Image& shown, int x, int y, int dx, int dy)
{
    constexpr Rgb kBlack{0, 0, 0};
    int run = 0;
    for (x += dx, y += dy; x >= 0 && y >= 0 && x < shown.width && y < shown.height
         && (shown.at(x, shown.height - 1 - y) == kBlack) == black;
         x += dx, y += dy) {
        ++run;
    }
    return run;
}

} // namespace

// Where the picture lies in an image of the whole output (counted from its
// top-left corner, in `where`'s content window): found by the
// top-right-most pixel of the picture's top-right colour, which the
// expected frame has nowhere above or right of that corner.
std::optional<ProgramWindow> pictureIn(const Image& shown, ProgramWindow where)
{
    static const Rgb topRight = expectedFrame().at(kTopRightX, kQuadEndY - 1);
    for (int row = shown.height - 1; row >= 0; --row) {
        for (int x = shown.width - 1; x >= 0; --x) {
            if (shown.at(x, row) == topRight) {
                where.width = kExpectedWindowWidth;
                where.height = kExpectedWindowHeight;
                where.left = x - kTopRightX;
                where.top = shown.height - 1 - row - kTopRightYFromTop;
                const bool inside = where.left >= 0 && where.top >= 0 && where.left + where.width <= shown.width
                    && where.top + where.height <= shown.height;
                return inside ? std::optional<ProgramWindow>(where) : std::nullopt;
            }
        }
    }
    return std::nullopt;
}

// Where a nested compositor shows the picture in its output window.
std::optional<ProgramWindow> pictureInNestedOutput(XClient& client)
{
    const auto output = client.findWindow(kNestedOutputWidth, kNestedOutputHeight);
    const auto shown = output ? client.capture(output->content) : std::nullopt;
    return shown ? pictureIn(*shown, *output) : std::nullopt;
}

std::optional<Image> DesktopStack::whatIsShown(XClient& client, const ProgramWindow& window) const
{
    if (cast) {
        return cast->image();
    }
    return nested() ? client.capture(window.content) : std::nullopt;
}

std::string DesktopStack::writeWhatIsShown(XClient& client, const ProgramWindow& window, const std::string& name) const
{
    const auto shown = whatIsShown(client, window);
    if (!shown) {
        return {};
    }
    const std::string path = reportPath(name + ".png");
    writePng(*shown, path);
    return path;
}

std::optional<ShownSize> DesktopStack::shownWindowSize(XClient& client, const ProgramWindow& window) const
{
    if (!nested() && !cast) {
        return ShownSize{window.width, window.height};
    }
    const auto shown = whatIsShown(client, window);
    if (!shown) {
        return std::nullopt;
    }
    // Along the picture's middle row and column, which cross the black
    // margin on every side of the quad. Black that runs into the output's
    // edge found no edge of the window (KWin draws no background, and
    // Breeze's outline cannot be told from black): the quad lies in the
    // window's middle, so that side lies as far out as the other one; where
    // neither side shows, the title bar's ends are the window's.
    const int middleX = window.left + window.width / 2;
    const int middleY = window.top + window.height / 2;
    const int right = window.left + window.width - 1;
    const int bottom = window.top + window.height - 1;
    int leftRun = runOf(true, *shown, window.left, middleY, -1, 0);
    int rightRun = runOf(true, *shown, right, middleY, 1, 0);
    const int topRun = runOf(true, *shown, middleX, window.top, 0, -1);
    int bottomRun = runOf(true, *shown, middleX, bottom, 0, 1);
    const bool leftSeen = window.left - leftRun > 0;
    const bool rightSeen = right + rightRun < shown->width - 1;
    if (!leftSeen && !rightSeen) {
        const int titleBarRow = window.top - topRun - 1;
        leftRun = runOf(false, *shown, middleX, titleBarRow, -1, 0) - (middleX - window.left);
        rightRun = runOf(false, *shown, middleX, titleBarRow, 1, 0) - (right - middleX);
    } else if (!leftSeen) {
        leftRun = rightRun;
    } else if (!rightSeen) {
        rightRun = leftRun;
    }
    if (bottom + bottomRun >= shown->height - 1) {
        bottomRun = topRun;
    }
    return ShownSize{window.width + leftRun + rightRun, window.height + topRun + bottomRun};
}

std::optional<Rgb> DesktopStack::pixelOf(XClient& client, const ProgramWindow& window, int x, int y) const
{
    if (!cast) {
        return pixelAt(client, window.content, x, y);
    }
    return cast->pixel(x, y);
}

void DesktopStack::pointerTo(XClient& client, const ProgramWindow& window, int x, int y) const
{
    if (cast) {
        cast->movePointer(x, y);
    } else {
        client.movePointerInto(window.content, x, y);
    }
}

void DesktopStack::clickHere(XClient& client) const
{
    if (cast) {
        cast->click();
    } else {
        client.click();
    }
}

bool DesktopStack::decorates(XClient& client, const ProgramWindow& window) const
{
    if (!nested() && !cast) {
        return client.isManagedAndDecorated(window);
    }
    // The title bar lies right above the picture: there the output shows
    // something other than the compositor's background, which fills its
    // top-left corner.
    const long titleBarHeight = rowOf(kind).themeDecoration->top;
    if (window.top < titleBarHeight) {
        return false;
    }
    const auto background = pixelOf(client, window, 0, 0);
    const auto titleBar =
        pixelOf(client, window, window.left + window.width / 2, window.top - static_cast<int>(titleBarHeight) / 2);
    return background && titleBar && !(*titleBar == *background);
}

bool DesktopStack::clickCloseButton(XClient& client, const ProgramWindow& window,
                                    const DecorationExtents& extents) const
{
    if (!nested() && !cast) {
        client.clickCloseButton(window, extents);
        return true;
    }
    // Whoever draws the title bar (libdecor, in a surface of the program's
    // own, or the compositor) lights the button up once the pointer event
    // has reached it: the click waits for that, so that it does not go
    // where nothing listens.
    const auto [x, y] = XClient::closeButtonMiddle(window, extents);
    // The compositor draws its cursor into the output, down and right of
    // the pointer's hot spot: the button is watched a little to the left
    // of the pointer, where the cursor cannot change it but the button's
    // highlight does.
    constexpr int kProbeLeftOfPointer = 6;
    const auto probe = [&, x = x, y = y] { return pixelOf(client, window, x - kProbeLeftOfPointer, y); };
    const auto unlit = probe();
    pointerTo(client, window, x, y);
    std::optional<Rgb> lit;
    const bool hovered = unlit && pollUntil(bounds::kButtonHighlight, [&] {
                             lit = probe();
                             return lit && !(*lit == *unlit);
                         });
    if (!hovered) {
        writeWhatIsShown(client, window, desktopName(kind) + "-close-button-unlit");
        return false;
    }
    clickHere(client);
    // Mutter's frames drop a click whose pointer has left the button
    // before they handled the release. The pointer moves along the title
    // bar, and stays there until the button's highlight goes out (or the
    // window goes): the events before that leave, the click's among them,
    // have then been handled.
    pointerTo(client, window, window.left + window.width / 2, window.top - static_cast<int>(extents.top) / 2);
    pollUntil(bounds::kButtonHighlight, [&] {
        const auto now = probe();
        return !now || !(*now == *lit);
    });
    return true;
}

bool DesktopStack::closeAsItsUserWould(XClient& client, const ProgramWindow& window,
                                       const DecorationExtents& extents) const
{
    const std::vector<unsigned long>& keys = rowOf(kind).closeKeys;
    if (keys.empty()) {
        return clickCloseButton(client, window, extents);
    }
    // The X server sends keys to the window under the pointer (the output
    // window), and the compositor to the window last clicked.
    pointerTo(client, window, window.left + window.width / 2, window.top + window.height / 2);
    clickHere(client);
    for (const unsigned long key : keys) {
        client.pressKeyDown(key);
    }
    for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
        client.releaseKey(*key);
    }
    return true;
}

void DesktopStack::parkPointer(XClient& client) const
{
    if (nested()) {
        if (const auto output = client.findWindow(kNestedOutputWidth, kNestedOutputHeight)) {
            // Newer weston (Debian 13 on) goes on drawing the cursor where
            // the pointer last was inside its output. It leaves from the
            // output's top-left corner, which only a title bar can cover:
            // weston keeps windows inside the output, and the picture lies
            // below the title bar.
            client.movePointerInto(output->content, 0, 0);
            client.movePointerInto(output->content, 1, kNestedOutputHeight + kParkedPointerBelowOutput);
        }
    } else if (cast) {
        cast->movePointer(0, 0);
    }
}

void DesktopStack::restPointerOnPicture(XClient& client, const ProgramWindow& window) const
{
    pointerTo(client, window, window.left + window.width / 2, window.top + window.height / 2);
}

void DesktopStack::restPointerOnTitleBar(XClient& client, const ProgramWindow& window) const
{
    const auto& theme = rowOf(kind).themeDecoration;
    const int titleBarHeight = theme ? static_cast<int>(theme->top) : 0;
    pointerTo(client, window, window.left + window.width / 2, window.top - titleBarHeight / 2);
}

std::optional<DecorationExtents> DesktopStack::decorationExtents(XClient& client, const ProgramWindow& window) const
{
    const auto& theme = rowOf(kind).themeDecoration;
    return theme && !headless ? theme : client.publishedDecorationExtents(window);
}
