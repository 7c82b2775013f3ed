// Entry point of the in-process test programs: every window they open goes to
// a private X server started here, never to the caller's display.

#include "XvfbServer.h"

#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    const XvfbServer server;
    if (!server.ready()) {
        std::fprintf(stderr, "FAIL: no private X server: %s\n", server.error().c_str());
        return 1;
    }
    applyEnvironment(privateDisplayEnvironment(server.display()));
    return RUN_ALL_TESTS();
}
