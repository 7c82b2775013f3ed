// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#pragma once

// The X displays a test program starts are its own. An X client reaches a
// display ":N" through the abstract socket "@/tmp/.X11-unix/XN" first,
// which belongs to the network namespace, and then through the socket file
// of that name: two programs that share either can reach each other's
// servers. A testbed or root with a /tmp of its own but the machine's
// network namespace (autopkgtest's unshare testbed) takes a number another
// suite's server listens on, and its clients then reach that server.
//
// So every test program runs in a network namespace of its own, and with a
// socket folder of its own (a tmpfs on /tmp/.X11-unix in a mount namespace
// of its own), entered before it starts anything. Display numbers are still
// claimed through the lock files in /tmp, which compositors honour for
// their Xwayland, and the leftover checks still read them there.

#include <string>

// Makes /tmp/.X11-unix where no X server has made it yet, with the mode X
// servers give it (mutter 48 checks it; the umask would take part away).
void makeDisplaySocketFolder();

// Enters the namespaces; "" when done, otherwise why not (a kernel or a
// container that grants no user namespace, a process already running
// threads, as under qemu-user): the program then shares the machine's
// displays, as programs outside the suite do. Call it before any thread starts.
std::string enterPrivateDisplayNamespace();

// Whether the namespaces were entered: false where the program shares the
// machine's displays.
bool displaysAreOwn();
