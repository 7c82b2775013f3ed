#include "ProctexUnderTest.h"

#include "Deadline.h"

namespace {

std::vector<std::string> commandLine(const std::vector<std::string>& arguments)
{
    std::vector<std::string> line{proctexBinary()};
    line.insert(line.end(), arguments.begin(), arguments.end());
    return line;
}

} // namespace

ProctexUnderTest::ProctexUnderTest(const XvfbServer& server, const std::string& name,
                                   const std::vector<std::string>& arguments)
    : frameName(name), child(commandLine(arguments), privateDisplayEnvironment(server.display()), name),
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
        if (child.poll()) {
            lastReport = "proctex ended first: " + toString(*child.poll()) + "; stderr: " + child.standardError();
            return true;
        }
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
