// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#pragma once

// A session of its own for every process the tests start, so that running
// the suite leaves nothing behind in the session of whoever runs it.

#include "Environment.h"

#include <string>
#include <vector>

// The variable, set in every process the suite starts, by which the
// leftover check finds any of them still running; its value names the build
// tree, so two suites running side by side do not see each other's.
constexpr const char* kSessionMarkerVariable = "PROCTEX_TEST_SESSION";
std::string sessionMarker();

// Where the suite's programs make their folders under /tmp (a socket's path
// must stay short, so not in the build tree): names that start with this
// prefix, which names the build tree too, so that the leftover check finds
// this suite's folders alone.
std::string sessionTemporaryPrefix();

// HOME and the XDG base directories point into the build tree (Mesa keeps
// its shader cache there, a window manager its settings), the runtime folder
// is private (mode 0700, under /tmp, one per test process), and D-Bus is given a session bus address that
// refuses at once: with no address at all, SDL's D-Bus support forks and
// execs `dbus-launch --autolaunch`, which starts a bus daemon that outlives
// the suite.
std::vector<EnvironmentChange> privateSessionEnvironment();

// The environment for a program that must use `display` and nothing else: X
// through DISPLAY, no Wayland compositor, SDL's own driver choice left alone,
// in the private session above.
std::vector<EnvironmentChange> privateDisplayEnvironment(const std::string& display);

// The private home folder and runtime folder themselves.
std::string privateHome();
std::string privateRuntimeFolder();
