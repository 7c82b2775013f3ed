// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#include "StartupXErrors.h"

#include <X11/Xlib.h>

namespace {

// Room for any of Xlib's error descriptions.
constexpr int kDescriptionCapacity = 128;

XErrorHandler previousHandler = nullptr;
bool caught = false;
char description[kDescriptionCapacity] = {};

extern "C" int keepError(Display* display, XErrorEvent* error)
{
    if (!caught) {
        caught = true;
        XGetErrorText(display, error->error_code, description, kDescriptionCapacity);
    }
    return 0;
}

} // namespace

StartupXErrors::StartupXErrors()
{
    caught = false;
    description[0] = '\0';
    previousHandler = XSetErrorHandler(keepError);
}

StartupXErrors::~StartupXErrors()
{
    XSetErrorHandler(previousHandler);
}

// cppcheck-suppress functionStatic
bool StartupXErrors::caughtAny() const
{
    return caught;
}

// cppcheck-suppress functionStatic
const char* StartupXErrors::firstDescription() const
{
    return description;
}
