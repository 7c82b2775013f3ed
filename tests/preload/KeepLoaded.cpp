// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

// Preloaded into the sanitizer test runs only. Mesa unloads its driver when
// the display closes, long before the leak check at exit, which then cannot
// say which library a block it reports came from. With dlclose a no-op every
// library stays mapped, so the suppressions can name them.
extern "C" int dlclose(void* /*handle*/)
{
    return 0;
}
