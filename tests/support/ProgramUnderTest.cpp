// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#include "ProgramUnderTest.h"

#include "Files.h"
#include "Poll.h"
#include "PrivateSession.h"

#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <utility>

namespace {

std::vector<std::string> commandLine(const Launcher& launcher, const std::vector<std::string>& arguments)
{
    std::vector<std::string> line = launcher.command;
    line.push_back(launcher.program.empty() ? proctexBinary() : launcher.program);
    line.insert(line.end(), arguments.begin(), arguments.end());
    return line;
}

// The picture's part of a whole output's image, or nothing.
std::optional<Image> cropped(const std::optional<Image>& whole, const ProgramWindow& picture)
{
    // The loops below do no bounds check of their own, so a picture lying even partly outside the
    // output is refused here. Touching the edge is allowed: on an output 700 wide, a picture 600
    // wide fits at left 100 but not at 101.
    if (!whole || picture.left < 0 || picture.top < 0 || picture.left + picture.width > whole->width
        || picture.top + picture.height > whole->height) {
        return std::nullopt;
    }
    Image part(picture.width, picture.height);
    // Both count rows from the bottom; the picture's top is counted from the top.
    const int bottom = whole->height - picture.top - picture.height;
    // With an output 800 high and a picture 300 high at top 100, bottom is 400: row 0 of the part
    // is row 400 of the output, and row 299 is row 699, which is row 100 counted from the top.
    for (int y = 0; y < part.height; ++y) {
        for (int x = 0; x < part.width; ++x) {
            part.at(x, y) = whole->at(picture.left + x, bottom + y);
        }
    }
    return part;
}

// LD_PRELOAD splits at spaces, and the build tree may lie under a folder
// whose name has one: the library is preloaded from a copy in the test
// process's runtime folder under /tmp. Nothing where it is not built.
std::optional<std::string> inputLogLibrary()
{
#ifdef PROCTEX_INPUT_LOG_LIBRARY
    // The copy is tried once per test process and its outcome kept, a failure included, so every
    // later call gives the same answer without touching the file again.
    static const std::optional<std::string> copy = []() -> std::optional<std::string> {
        const std::string path = privateRuntimeFolder() + "/libproctex_input_log.so";
        std::error_code error;
        std::filesystem::copy_file(PROCTEX_INPUT_LOG_LIBRARY, path, std::filesystem::copy_options::overwrite_existing,
                                   error);
        return error ? std::nullopt : std::optional<std::string>(path);
    }();
    return copy;
#else
    return std::nullopt;
#endif
}

// The input log's file for a program of this name, emptied; "" where the
// log cannot be kept: the library is not there, or the launcher preloads
// one of its own.
std::string inputLogFor(const std::string& name, const DisplayAccess& access)
{
    // Only the name is compared, so an LD_PRELOAD entry that carries no value turns the log off
    // too.
    const bool preloadsItsOwn =
        std::any_of(access.environment.begin(), access.environment.end(),
                    [](const EnvironmentChange& change) { return change.first == "LD_PRELOAD"; });
    if (preloadsItsOwn || !inputLogLibrary()) {
        return {};
    }
    const std::string log = artifactPath(name + ".input");
    // What an earlier run left under this name must not be read as this program's keys.
    std::remove(log.c_str());
    return log;
}

std::vector<EnvironmentChange> environmentFor(const DisplayAccess& access, const std::string& inputLog)
{
    std::vector<EnvironmentChange> environment = privateDisplayEnvironment(access.display);
    // A non-empty log name also means that inputLogFor() found the library, and that answer is
    // fixed for the process; this is what allows inputLogLibrary() to be dereferenced below
    // without a check.
    if (!inputLog.empty()) {
        // Beside what the suite itself runs under (faketime, in the
        // reproducibility check's build).
        const std::string library = *inputLogLibrary();
        const char* inherited = std::getenv("LD_PRELOAD");
        // Entries are joined with a colon, the log's library first: an inherited "other.so" gives
        // LIBRARY:other.so. An inherited value that is empty counts as unset, so no stray colon is
        // left at the end.
        environment.emplace_back("LD_PRELOAD",
                                 inherited != nullptr && *inherited != '\0' ? library + ":" + inherited : library);
        environment.emplace_back("PROCTEX_INPUT_LOG", inputLog);
    }
    environment.insert(environment.end(), access.environment.begin(), access.environment.end());
    return environment;
}

} // namespace

ProgramUnderTest::ProgramUnderTest(const XvfbServer& server, const std::string& name,
                                   const std::vector<std::string>& arguments, Launcher launcher)
    : ProgramUnderTest(DisplayAccess{server.display(), {}, KeyFocus::Requested, {}}, name, arguments,
                       std::move(launcher))
{
}

// The initialisers read the members launch and reach, as the parameters have been moved from by
// then. Members are initialised in the order the class declares them, so these two must stay
// declared ahead of inputLog and child, and inputLog ahead of child: the old log has to be gone
// before the child is made.
ProgramUnderTest::ProgramUnderTest(DisplayAccess access, const std::string& name,
                                   const std::vector<std::string>& arguments, Launcher launcher)
    : launch(std::move(launcher)),
      reach(std::move(access)),
      frameName(name),
      inputLog(inputLogFor(name, reach)),
      child(commandLine(launch, arguments), environmentFor(reach, inputLog), name),
      client(reach.display)
{
}

bool ProgramUnderTest::waitForExpectedFrame()
{
    const auto timeout = bound(bounds::kWindowWithExpectedFrame);
    if (!client.connected()) {
        lastReport = "cannot connect to the private X server";
        return false;
    }
    // This report stands for as long as no poll finds a picture or an ended program.
    lastReport = "no 600 x 300 window appeared within " + std::to_string(timeout.count()) + " ms";
    const bool shown = pollUntil(timeout, [this] {
        // Returning true here merely stops the wait early; the check of child.poll() after the
        // loop turns it into a failure.
        if (child.poll()) {
            lastReport = "proctex ended first: " + toString(*child.poll()) + "; stderr: " + child.standardError();
            return true;
        }
        // Looked up afresh each time: a window manager may frame, resize or
        // replace the window while it comes up.
        const auto found = findPicture();
        if (!found) {
            return false;
        }
        // Kept for the methods that focus, scribble on, crop or capture the picture: they use this
        // position and do not search again, so this wait has to come before them.
        programWindow = *found;
        const FrameVerdict verdict = compareCurrentFrame(std::nullopt);
        lastReport = verdict.report;
        return verdict.matches;
    });
    // A program that has ended is a failure even if its last frame matched.
    if (child.poll()) {
        return false;
    }
    // A non-zero content means a picture was found but never matched. It is compared once more,
    // this time under the frame's name instead of without a dump, and that verdict becomes the
    // report.
    if (!shown && programWindow.content != 0) {
        lastReport = checkCurrentFrame().report;
    } else if (!shown) {
        // Where it waits, and what its libraries said while it came up.
        lastReport += "; " + describeRunning();
    }
    return shown;
}

std::string ProgramUnderTest::describeRunning()
{
    std::string description = client.describeTopLevels();
    // Through a compositor's Xwayland the program's windows are on that
    // display, not on the one the test looks at.
    for (const auto& [variable, value] : reach.environment) {
        // An entry that unsets DISPLAY, or names the display already described, adds nothing.
        if (variable == "DISPLAY" && value && *value != reach.display) {
            description += "; on the program's display " + *value + ": " + XClient(*value).describeTopLevels();
        }
    }
    if (const std::string keys = describeKeysHandedOut(); !keys.empty()) {
        description += "; " + keys;
    }
    description += "; the program's threads: " + child.threadStates();
    if (const std::string said = child.standardError(); !said.empty()) {
        description += "; stderr: " + said;
    }
    return description;
}

// Nothing means that no log is kept; an empty string means that there is a log with no event in
// it. describeKeysHandedOut() relies on the difference.
std::optional<std::string> ProgramUnderTest::keysHandedOut() const
{
    return inputLog.empty() ? std::nullopt : std::optional<std::string>(readFile(inputLog));
}

std::string ProgramUnderTest::describeKeysHandedOut() const
{
    const auto keys = keysHandedOut();
    if (!keys) {
        return {};
    }
    if (keys->empty()) {
        return "SDL handed the program no key event";
    }
    // The final newlines are cut before the rest become commas, so "a\nb\n" reads "a,b" with no
    // comma at the end. With nothing but newlines, npos + 1 wraps to 0 and the text is empty.
    std::string lines = keys->substr(0, keys->find_last_not_of('\n') + 1);
    std::replace(lines.begin(), lines.end(), '\n', ',');
    return "the key events SDL handed the program: " + lines;
}

bool ProgramUnderTest::waitForExpectedFrameOnScreen()
{
    // The "-screen" name keeps this dump apart from that of checkCurrentFrame(). The window is the
    // one waitForExpectedFrame() stored.
    const FrameVerdict verdict =
        waitForFrame([this] { return client.captureOnScreen(programWindow); }, client.tolerance(programWindow.content),
                     bound(bounds::kRedraw), frameName + "-screen", launch.picture);
    if (!verdict.matches) {
        lastReport = "on screen: " + verdict.report;
    }
    return verdict.matches;
}

bool ProgramUnderTest::keepsDrawing(int rounds)
{
    const auto timeout = bound(bounds::kRedraw);
    for (int round = 1; round <= rounds; ++round) {
        // Nothing can paint over a picture seen through a screen cast, but
        // on a still desktop a new frame of the cast means a client drew.
        const unsigned long castFrames = reach.screenCast ? reach.screenCast->framesReceived() : 0;
        if (!reach.screenCast) {
            // Spoiling the picture first is what gives a match its meaning: without it, the frame
            // already there would pass for a new one.
            client.scribble(programWindow);
        }
        const auto drawnAgain = [&] {
            // The old frame of a cast still matches, so the count has to grow first: from 40, a
            // matching picture counts only at 41 or more. Until then the comparison is skipped.
            return (!reach.screenCast || reach.screenCast->framesReceived() > castFrames)
                && compareCurrentFrame(std::nullopt).matches;
        };
        const bool redrawn = pollUntil(timeout, [&] { return child.poll().has_value() || drawnAgain(); });
        // Must come before the test of redrawn, which is also true when the program's end stopped
        // the wait.
        if (child.poll()) {
            lastReport = "proctex ended: " + toString(*child.poll()) + "; stderr: " + child.standardError();
            return false;
        }
        if (!redrawn) {
            lastReport = "no new frame within " + std::to_string(timeout.count()) + " ms (round "
                + std::to_string(round) + "): " + checkCurrentFrame().report;
            return false;
        }
    }
    return true;
}

void ProgramUnderTest::giveKeyboardFocus()
{
    // With a screen cast the focus comes from a click in the middle of the picture, whatever
    // keyFocus says: a picture 600 x 300 at 100, 50 is clicked at 400, 200.
    if (reach.screenCast) {
        reach.screenCast->movePointer(programWindow.left + programWindow.width / 2,
                                      programWindow.top + programWindow.height / 2);
        reach.screenCast->click();
        return;
    }
    if (reach.keyFocus == KeyFocus::Requested) {
        client.focus(programWindow);
        return;
    }
    // Any mode other than Requested needs the pointer over the window; only ClickInside presses a
    // button as well.
    client.pointAt(programWindow);
    if (reach.keyFocus == KeyFocus::ClickInside) {
        client.click();
    }
}

std::optional<ProgramWindow> ProgramUnderTest::findPicture()
{
    return reach.findPicture ? reach.findPicture(client)
                             : client.findWindow(kExpectedWindowWidth, kExpectedWindowHeight);
}

bool ProgramUnderTest::waitForWindowGone()
{
    // The picture is looked up afresh at each poll, so this also holds at once if there never was
    // a window.
    return pollUntil(bounds::kWindowGone, [this] { return !findPicture(); });
}

// The modifier goes down before Escape and comes up after it, so it is held for the whole press.
// Both keys stay down during the wait, so the program has to end on the press alone, and they are
// released even when the wait runs out, leaving no key stuck for what follows.
std::optional<ExitStatus> ProgramUnderTest::pressEscapeAndWait(unsigned long modifierKeysym)
{
    giveKeyboardFocus();
    if (modifierKeysym != 0) {
        keyDown(modifierKeysym);
    }
    keyDown(XK_Escape);
    const auto status = waitForExit(bounds::kExitAfterEscape);
    keyUp(XK_Escape);
    if (modifierKeysym != 0) {
        keyUp(modifierKeysym);
    }
    client.sync();
    return status;
}

// Press and release choose their route by the same test, so a key pressed through the cast is also
// released through it.
void ProgramUnderTest::keyDown(unsigned long keysym)
{
    if (reach.screenCast) {
        reach.screenCast->key(keysym, true);
    } else {
        client.pressKeyDown(keysym);
    }
}

void ProgramUnderTest::keyUp(unsigned long keysym)
{
    if (reach.screenCast) {
        reach.screenCast->key(keysym, false);
    } else {
        client.releaseKey(keysym);
    }
}

std::optional<ExitStatus> ProgramUnderTest::waitForExit(std::chrono::milliseconds plainBound)
{
    return child.waitForExit(bound(plainBound));
}

bool ProgramUnderTest::waitsIn(const std::string& waitChannel, std::chrono::milliseconds plainBound)
{
    // The channel is matched as a part of the name: "futex" is found in "futex_wait_queue". The
    // program's end also stops the wait, and the return below makes that false.
    const bool reached = pollUntil(bound(plainBound), [&] {
        return child.poll().has_value() || child.mainThreadWaitChannel().find(waitChannel) != std::string::npos;
    });
    return reached && !child.poll();
}

FrameVerdict ProgramUnderTest::checkCurrentFrame()
{
    return compareCurrentFrame(frameName);
}

FrameVerdict ProgramUnderTest::compareCurrentFrame(const std::optional<std::string>& dumpName)
{
    if (reach.screenCast) {
        // The cast's pixels are 8 bits a channel: exact.
        const auto frame = cropped(reach.screenCast->image(), programWindow);
        // cropped() gives nothing both when the cast has no image and when the picture lies partly
        // outside it; either way this is a plain mismatch, so a polling caller simply tries again.
        return frame ? checkFrame(*frame, {}, dumpName, launch.picture)
                     : FrameVerdict{false, "the screen cast shows no picture"};
    }
    const auto frame = client.capturePicture(programWindow);
    if (!frame) {
        return {false, "the window cannot be read"};
    }
    return checkFrame(*frame, client.tolerance(programWindow.content), dumpName, launch.picture);
}
