// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#pragma once

// The PipeWire stream a screen cast's frames come on (ScreenCast.h), on a
// thread of its own: each frame's buffer is copied as it comes, and
// converted only when the test asks for it.

#include "Image.h"
#include "PixelMasks.h"

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class CastStream {
public:
    CastStream();
    ~CastStream();
    CastStream(const CastStream&) = delete;
    CastStream& operator=(const CastStream&) = delete;
    CastStream(CastStream&&) = delete;
    CastStream& operator=(CastStream&&) = delete;

    // Connects to the cast's node through the desktop's PipeWire; "" or what failed.
    std::string connect(const std::string& socket, std::uint32_t node);

    // The last frame in RGB, or nothing before the first.
    [[nodiscard]] std::optional<Image> image() const;
    // One pixel of it, counted from its top-left corner, or nothing.
    [[nodiscard]] std::optional<Rgb> pixel(int x, int row) const;
    [[nodiscard]] unsigned long framesReceived() const { return frames; }
    // The stream's last error, for a report, or "".
    [[nodiscard]] std::string lastError() const;

private:
    std::string connectLocked(const std::string& socket, std::uint32_t node);
    void takeFormat(const spa_pod* param);
    void takeFrame();
    // The pixel at (x, row) of the last frame; the lock is held.
    [[nodiscard]] Rgb pixelLocked(int x, int row) const;

    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_stream* stream = nullptr;
    spa_hook listener{};
    pw_stream_events events{};

    mutable std::mutex latestLock;
    std::vector<std::uint8_t> latest; // the last frame's pixels, row by row from the top
    int width = 0;
    int height = 0;
    int stride = 0;
    PixelMasks masks;
    spa_video_info_raw format{};
    std::atomic<unsigned long> frames{0};
    std::string state; // the stream's last error, written on the stream's thread
};
