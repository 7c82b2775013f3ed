// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

// The screen cast where the tests were built without PipeWire's and GIO's
// libraries: the desktops seen only through it skip, naming what to
// install (DesktopStart.cpp asks `ScreenCast::missing()` first).

#include "ScreenCast.h"

class MutterBus { };
class CastStream { };

namespace {

constexpr const char* kNotBuilt = "the tests were built without the screen cast (Debian's packages: "
                                  "libpipewire-0.3-dev libglib2.0-dev; then configure the build anew)";

} // namespace

const char* ScreenCast::missing()
{
    return kNotBuilt;
}

std::vector<EnvironmentChange> MediaServices::environment()
{
    return {};
}

MediaServices::MediaServices(const std::string& /*runtimeFolder*/, const std::string& /*busAddress*/,
                             const std::string& /*tag*/)
    : failure(kNotBuilt)
{
}

MediaServices::~MediaServices() = default;

ScreenCast::ScreenCast(const MediaServices& /*services*/, const std::string& /*busAddress*/)
    : failure(kNotBuilt)
{
}

ScreenCast::~ScreenCast() = default;

std::optional<Image> ScreenCast::image() const
{
    return std::nullopt;
}

std::optional<Rgb> ScreenCast::pixel(int /*x*/, int /*y*/) const
{
    return std::nullopt;
}

unsigned long ScreenCast::framesReceived() const
{
    return 0;
}

void ScreenCast::movePointer(int /*x*/, int /*y*/) const
{
}

void ScreenCast::click() const
{
}

void ScreenCast::key(unsigned long /*keysym*/, bool /*pressed*/) const
{
}
