// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

// Takes the README's picture: runs the built proctex on a private X server,
// waits for its first exact frame and writes the window's pixels as a PNG.
// Usage: proctex_screenshot OUTPUT.png

#include "ProgramUnderTest.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return EXIT_FAILURE;
    }
    const XvfbServer server;
    if (!server.ready()) {
        std::fprintf(stderr, "screenshot: %s\n", server.error().c_str());
        return EXIT_FAILURE;
    }
    ProgramUnderTest proctex(server, "screenshot");
    if (!proctex.waitForExpectedFrame()) {
        std::fprintf(stderr, "screenshot: %s\n", proctex.report().c_str());
        return EXIT_FAILURE;
    }
    const auto frame = proctex.x().capture(proctex.window().content);
    if (!frame || !writePng(*frame, argv[1])) {
        std::fprintf(stderr, "screenshot: cannot write %s\n", argv[1]);
        return EXIT_FAILURE;
    }
    const auto status = proctex.pressEscapeAndWait();
    return status && status->exited && status->code == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
