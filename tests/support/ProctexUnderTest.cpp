/*
 * Runs the binary as a child process on the private X server and judges it from outside, through a
 * separate X connection that captures its window, paints over it and sends it keys.
 * waitForExpectedFrame has to come first: it finds the window and stores it in programWindow,
 * which the other checks read. Each capture is judged in compareCurrentFrame, and lastReport
 * carries what the frame waits last found.
 */
#include "ProctexUnderTest.h"

#include "Deadline.h"

#include <X11/keysym.h>

namespace {

// The launcher's words go in front of the binary: a, b with the argument c gives a, b, the binary,
// c. An empty launcher starts the binary directly.
std::vector<std::string> commandLine(const std::vector<std::string>& launcher,
                                     const std::vector<std::string>& arguments)
{
    std::vector<std::string> line = launcher;
    line.push_back(proctexBinary());
    line.insert(line.end(), arguments.begin(), arguments.end());
    return line;
}

} // namespace

ProctexUnderTest::ProctexUnderTest(const XvfbServer& server, const std::string& name,
                                   const std::vector<std::string>& arguments, const std::vector<std::string>& launcher)
    : frameName(name),
      child(commandLine(launcher, arguments), privateDisplayEnvironment(server.display()), name),
      client(server.display())
{
}

bool ProctexUnderTest::waitForExpectedFrame(std::chrono::milliseconds timeout)
{
    if (!client.connected()) {
        lastReport = "cannot connect to the private X server";
        return false;
    }
    lastReport = "no 600 x 300 window appeared";
    const bool shown = pollUntil(timeout, [this] {
        // An ended child also returns true, only to stop the polling early; the check after the
        // loop turns that into a failure.
        if (child.poll()) {
            lastReport = "proctex ended first: " + toString(*child.poll()) + "; stderr: " + child.standardError();
            return true;
        }
        // Zero means no window found yet; once there is one, later polls reuse it without
        // searching again.
        if (programWindow.content == 0) {
            const auto found = client.findWindow(kExpectedWindowWidth, kExpectedWindowHeight);
            if (!found) {
                return false;
            }
            programWindow = *found;
        }
        const FrameVerdict verdict = compareCurrentFrame(std::nullopt);
        lastReport = verdict.report;
        return verdict.matches;
    });
    if (child.poll()) {
        return false;
    }
    if (!shown && programWindow.content != 0) {
        lastReport = checkCurrentFrame().report;
    }
    return shown;
}

bool ProctexUnderTest::keepsDrawing(int rounds)
{
    for (int round = 1; round <= rounds; ++round) {
        // Spoils the picture already shown, so that a match afterwards has to come from new
        // drawing.
        client.scribble(programWindow.content);
        const bool redrawn = pollUntil(
            kRedrawTimeout, [this] { return child.poll().has_value() || compareCurrentFrame(std::nullopt).matches; });
        if (child.poll()) {
            lastReport = "proctex ended: " + toString(*child.poll()) + "; stderr: " + child.standardError();
            return false;
        }
        if (!redrawn) {
            lastReport = "no new frame within " + std::to_string(kRedrawTimeout.count()) + " ms (round "
                + std::to_string(round) + "): " + checkCurrentFrame().report;
            return false;
        }
    }
    return true;
}

std::optional<ExitStatus> ProctexUnderTest::pressEscapeAndWait(unsigned long modifierKeysym)
{
    client.focus(programWindow);
    if (modifierKeysym != 0) {
        client.pressKeyDown(modifierKeysym);
    }
    client.pressKeyDown(XK_Escape);
    const auto status = child.waitForExit(kQuitTimeout);
    // Released whether or not the program ended, because the server would otherwise go on holding
    // the keys down.
    client.releaseKey(XK_Escape);
    if (modifierKeysym != 0) {
        client.releaseKey(modifierKeysym);
    }
    client.sync();
    return status;
}

FrameVerdict ProctexUnderTest::checkCurrentFrame()
{
    return compareCurrentFrame(frameName);
}

FrameVerdict ProctexUnderTest::compareCurrentFrame(const std::optional<std::string>& dumpName)
{
    const auto frame = client.capture(programWindow.content);
    if (!frame) {
        return {false, "the window cannot be read"};
    }
    return checkFrame(*frame, client.tolerance(programWindow.content), dumpName);
}
