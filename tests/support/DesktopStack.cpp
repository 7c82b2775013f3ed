// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#include "DesktopStack.h"

#include "Deadline.h"
#include "ExpectedFrame.h"
#include "PrivateSession.h"
#include "TimeBounds.h"

#include <csignal>
#include <regex>
#include <unistd.h>

namespace {

// Weston's frame for X clients publishes no extents; its theme draws a
// 27-pixel title bar and 6-pixel borders.
constexpr FrameExtents kWestonFrame{6, 6, 27, 6};

} // namespace

std::string desktopName(Desktop desktop)
{
    switch (desktop) {
    case Desktop::Openbox:
        return "openbox";
    case Desktop::Xfwm4Compositing:
        return "xfwm4_compositing";
    case Desktop::Mutter:
        return "mutter";
    case Desktop::WestonXwayland:
        return "weston_xwayland";
    }
    return "unknown";
}

DesktopStack::DesktopStack(Desktop desktop)
    : kind(desktop)
{
    const std::string name = desktopName(desktop);
    if (desktop == Desktop::WestonXwayland) {
        // Weston picks a free X display for Xwayland and says which in its log.
        const std::string log = artifactPath("weston-" + std::to_string(getpid()) + ".log");
        std::remove(log.c_str());
        manager.emplace(std::vector<std::string>{"weston", "--backend=headless-backend.so", "--xwayland",
                                                 "--socket=proctex-" + std::to_string(getpid()), "--width=1024",
                                                 "--height=768", "--idle-time=0", "--log=" + log},
                        privateSessionEnvironment(), "desktop-" + name + "-manager");
        const std::regex listening("listening on display (:[0-9]+)");
        std::smatch match;
        pollUntil(bounds::kXServerReady, [&] {
            const std::string text = readFile(log);
            return manager->poll().has_value() || std::regex_search(text, match, listening);
        });
        const std::string text = readFile(log);
        if (!std::regex_search(text, match, listening)) {
            failure = "weston gave no X display within " + std::to_string(bounds::kXServerReady.count())
                + " ms (are the weston and xwayland packages installed?); its log: " + log;
            return;
        }
        displayName = match[1];
    } else {
        xServer.emplace();
        if (!xServer->ready()) {
            failure = xServer->error();
            return;
        }
        displayName = xServer->display();
        std::vector<std::string> command;
        if (desktop == Desktop::Openbox) {
            command = {"openbox"};
        } else if (desktop == Desktop::Xfwm4Compositing) {
            command = {"xfwm4", "--compositor=on"};
        } else {
            command = {"mutter", "--x11", "--replace"};
        }
        std::vector<EnvironmentChange> environment = privateDisplayEnvironment(displayName);
        // xfwm4 and mutter keep their settings and state on a session bus.
        if (desktop != Desktop::Openbox) {
            if (!startBus()) {
                return;
            }
            environment.emplace_back("DBUS_SESSION_BUS_ADDRESS", busAddress);
        }
        manager.emplace(command, environment, "desktop-" + name + "-manager");
    }
    waitForWindowManager();
}

DesktopStack::~DesktopStack()
{
    stop(manager);
    stop(bus);
}

bool DesktopStack::startBus()
{
    bus.emplace(std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--print-address=1"},
                privateSessionEnvironment(), "desktop-" + desktopName(kind) + "-bus");
    pollUntil(bounds::kXServerReady,
              [this] { return bus->poll().has_value() || bus->standardOutput().find('\n') != std::string::npos; });
    const std::string output = bus->standardOutput();
    if (output.find('\n') == std::string::npos) {
        failure = "no private session bus (is the dbus-daemon package installed?): " + bus->standardError();
        return false;
    }
    busAddress = output.substr(0, output.find('\n'));
    return true;
}

bool DesktopStack::waitForWindowManager()
{
    // Connecting also starts weston's Xwayland, which it launches on demand.
    XClient client(displayName);
    const bool running = client.connected()
        && pollUntil(bounds::kXServerReady,
                     [&] { return manager->poll().has_value() || client.windowManagerRunning(); })
        && !manager->poll();
    if (!running) {
        failure = desktopName(kind) + " is not managing " + displayName + " after "
            + std::to_string(bounds::kXServerReady.count()) + " ms"
            + (manager->poll() ? " (it ended: " + toString(*manager->poll()) + ")" : "")
            + "; stderr: " + manager->standardError();
    }
    return running;
}

void DesktopStack::stop(std::optional<ChildProcess>& helper)
{
    if (helper && helper->started()) {
        helper->sendSignal(SIGTERM);
        helper->waitForExit(bounds::kHelperStop);
    }
    helper.reset();
}

std::optional<FrameExtents> DesktopStack::frameExtents(XClient& client, const ProgramWindow& window) const
{
    if (kind == Desktop::WestonXwayland) {
        return kWestonFrame;
    }
    return client.publishedFrameExtents(window);
}
