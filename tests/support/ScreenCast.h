// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#pragma once

// How the test sees and drives a desktop whose screen is on no X server (a
// headless mutter): through GNOME's screen cast and remote desktop, the
// interfaces screen sharing and remote desktop tools use. Mutter streams
// its monitor as PipeWire video, and injects pointer motion, buttons and
// keys on the remote-desktop session the cast is linked to.

#include "Image.h"
#include "MediaServices.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class CastStream;
class MutterBus;

// A remote-desktop session of mutter's with a linked screen cast of its
// monitor, the cursor left out of the picture. Ended, with everything it
// opened, by the destructor.
class ScreenCast {
public:
    ScreenCast(const MediaServices& services, const std::string& busAddress);
    ~ScreenCast();
    ScreenCast(const ScreenCast&) = delete;
    ScreenCast& operator=(const ScreenCast&) = delete;
    ScreenCast(ScreenCast&&) = delete;
    ScreenCast& operator=(ScreenCast&&) = delete;

    // Why the tests were built without it (no PipeWire or GIO libraries),
    // with the packages that bring them; nullptr where they have it.
    static const char* missing();

    [[nodiscard]] bool ready() const { return failure.empty(); }
    [[nodiscard]] const std::string& error() const { return failure; }

    // The monitor as last streamed, in RGB (converted by the rule X images
    // go through), or nothing before the first frame.
    [[nodiscard]] std::optional<Image> image() const;
    // One pixel of it, (x, y) counted from its top-left corner, or nothing
    // outside it or before the first frame: without converting the rest.
    [[nodiscard]] std::optional<Rgb> pixel(int x, int y) const;
    // How many frames have come so far. Mutter streams a frame when it has
    // repainted the monitor: on a still desktop, only when a client drew.
    [[nodiscard]] unsigned long framesReceived() const;

    // The pointer to (x, y) on the monitor, counted from its top-left corner.
    void movePointer(int x, int y) const;
    // Presses and releases the left button where the pointer is.
    void click() const;
    // A key, by its key symbol, pressed or released.
    void key(unsigned long keysym, bool pressed) const;

private:
    std::string failure;
    std::unique_ptr<MutterBus> bus; // the D-Bus connection and the sessions opened on it
    std::unique_ptr<CastStream> stream; // the PipeWire stream the frames come on
};
