// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#include "CastStream.h"

#include <spa/pod/builder.h>

#include <cstdlib>
#include <cstring>

// Receives a screen cast from PipeWire and keeps a copy of its newest frame for a test to inspect.
// connect() starts a loop thread, on which the stream's callbacks then run: takeFormat() notes the
// agreed size and byte order, and takeFrame() uses them to copy pixels out of the stream's
// buffers. image(), pixel() and lastError() are called from the test's side and read only those
// copies, under latestLock. The PipeWire objects themselves are guarded by the loop's own lock
// instead.
CastStream::CastStream()
{
    static std::once_flag initialised;
    std::call_once(initialised, [] { pw_init(nullptr, nullptr); });
    // A null result is not reported here; connect() turns it into an error text, and the
    // destructor returns early on it.
    loop = pw_thread_loop_new("proctex-cast", nullptr);
}

// Tears down in the reverse order of connect(). The null checks matter because connect() can give
// up at any step and leave the later objects unmade.
CastStream::~CastStream()
{
    if (loop == nullptr) {
        return;
    }
    // The loop thread may be inside a callback, so stream and core go only while its lock is held.
    pw_thread_loop_lock(loop);
    if (stream != nullptr) {
        pw_stream_destroy(stream);
    }
    if (core != nullptr) {
        pw_core_disconnect(core);
    }
    // The lock has to be released before the stop, which waits for the thread to end; a thread
    // that still needs the lock would never get there. The context goes after that, when nothing
    // runs on its loop any more.
    pw_thread_loop_unlock(loop);
    pw_thread_loop_stop(loop);
    if (context != nullptr) {
        pw_context_destroy(context);
    }
    pw_thread_loop_destroy(loop);
}

// Returns an empty string on success and otherwise what failed. Success means only that the
// connection was requested: a stream that fails later reports it through lastError(), and frames
// arrive in their own time.
std::string CastStream::connect(const std::string& socket, std::uint32_t node)
{
    if (loop == nullptr) {
        return "no PipeWire loop";
    }
    // Made before the thread starts, so no lock is needed yet. From the start onwards, calls on
    // the loop's objects take the lock.
    context = pw_context_new(pw_thread_loop_get_loop(loop), nullptr, 0);
    if (context == nullptr || pw_thread_loop_start(loop) < 0) {
        return "no PipeWire context";
    }
    pw_thread_loop_lock(loop);
    const std::string error = connectLocked(socket, node);
    pw_thread_loop_unlock(loop);
    return error;
}

std::string CastStream::connectLocked(const std::string& socket, std::uint32_t node)
{
    // PipeWire takes PIPEWIRE_REMOTE over the socket named here: set
    // where the suite runs, it would connect the test to the user's.
    unsetenv("PIPEWIRE_REMOTE");
    core = pw_context_connect(context, pw_properties_new(PW_KEY_REMOTE_NAME, socket.c_str(), nullptr), 0);
    if (core == nullptr) {
        return "cannot connect to PipeWire at " + socket;
    }
    stream = pw_stream_new(core, "proctex-test",
                           pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                             PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    if (stream == nullptr) {
        return "no PipeWire stream";
    }
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = [](void* self, pw_stream_state /*old*/, pw_stream_state now, const char* error) {
        if (now == PW_STREAM_STATE_ERROR) {
            auto* cast = static_cast<CastStream*>(self);
            const std::lock_guard<std::mutex> hold(cast->latestLock);
            cast->state = error != nullptr ? error : "stream error";
        }
    };
    events.param_changed = [](void* self, uint32_t id, const spa_pod* param) {
        if (id == SPA_PARAM_Format && param != nullptr) {
            static_cast<CastStream*>(self)->takeFormat(param);
        }
    };
    events.process = [](void* self) { static_cast<CastStream*>(self)->takeFrame(); };
    pw_stream_add_listener(stream, &listener, &events, this);

    // Raw 32-bit RGB, in either byte order, with or without alpha: no
    // DMA-BUF modifiers are offered, so mutter fills buffers in memory.
    std::uint8_t podMemory[1024];
    spa_pod_builder builder{};
    spa_pod_builder_init(&builder, podMemory, sizeof(podMemory));
    spa_pod_frame object{};
    spa_pod_frame choice{};
    spa_pod_builder_push_object(&builder, &object, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
    spa_pod_builder_prop(&builder, SPA_FORMAT_mediaType, 0);
    spa_pod_builder_id(&builder, SPA_MEDIA_TYPE_video);
    spa_pod_builder_prop(&builder, SPA_FORMAT_mediaSubtype, 0);
    spa_pod_builder_id(&builder, SPA_MEDIA_SUBTYPE_raw);
    spa_pod_builder_prop(&builder, SPA_FORMAT_VIDEO_format, 0);
    spa_pod_builder_push_choice(&builder, &choice, SPA_CHOICE_Enum, 0);
    for (const spa_video_format offered : {SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA,
                                           SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA}) {
        spa_pod_builder_id(&builder, offered);
    }
    spa_pod_builder_pop(&builder, &choice);
    const spa_pod* params[] = {static_cast<const spa_pod*>(spa_pod_builder_pop(&builder, &object))};
    // Mutter names its stream by node id. WirePlumber matches a target
    // given as "target.object" against the nodes' serials, not their ids,
    // and the two agree only by chance (as root, often; as a normal user,
    // not), so no target would be found. The id given here becomes the stream's
    // "node.target", which it matches against ids, as the clients of the
    // screen-sharing portal connect.
    const int connected = pw_stream_connect(
        stream, PW_DIRECTION_INPUT, node,
        static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
    return connected < 0 ? "pw_stream_connect: " + std::string(std::strerror(-connected)) : std::string();
}

// Runs on the loop thread. The lock is for pixelLocked(), which uses the masks on the reader's
// thread. A format that does not parse as raw video changes nothing.
void CastStream::takeFormat(const spa_pod* param)
{
    spa_video_info_raw raw{};
    if (spa_format_video_raw_parse(param, &raw) < 0) {
        return;
    }
    constexpr unsigned long kLowByte = 0xff;
    constexpr unsigned long kSecondByte = 0xff00;
    constexpr unsigned long kThirdByte = 0xff0000;
    const bool blueFirst = raw.format == SPA_VIDEO_FORMAT_BGRx || raw.format == SPA_VIDEO_FORMAT_BGRA;
    const std::lock_guard<std::mutex> hold(latestLock);
    format = raw;
    // Pixel values are read byte by byte, first byte lowest, so the
    // masks hold on either host byte order.
    masks = blueFirst ? PixelMasks{kThirdByte, kSecondByte, kLowByte} : PixelMasks{kLowByte, kSecondByte, kThirdByte};
}

// Runs on the loop thread, as takeFormat() does, so it can read the format without latestLock.
void CastStream::takeFrame()
{
    pw_buffer* newest = nullptr;
    // Drains the queue and keeps the last buffer. Each older one is handed back at once, because
    // the stream has a limited number and would run dry if they were kept.
    while (pw_buffer* next = pw_stream_dequeue_buffer(stream)) {
        if (newest != nullptr) {
            pw_stream_queue_buffer(stream, newest);
        }
        newest = next;
    }
    if (newest == nullptr) {
        return;
    }
    const spa_data& data = newest->buffer->datas[0];
    constexpr int kBytesPerPixel = 4;
    const int frameWidth = static_cast<int>(format.size.width);
    const int frameHeight = static_cast<int>(format.size.height);
    // A stride that is not positive is taken as tightly packed rows: at a width of 600, 600 x 4 =
    // 2400 bytes.
    const int rowBytes = data.chunk->stride > 0 ? data.chunk->stride : frameWidth * kBytesPerPixel;
    const std::size_t size = static_cast<std::size_t>(rowBytes) * frameHeight;
    const std::size_t offset = data.maxsize > 0 ? data.chunk->offset % data.maxsize : 0;
    // A buffer with no picture in it (a cursor-only update) is skipped.
    if (data.data != nullptr && frameWidth > 0 && data.chunk->size > 0 && offset + size <= data.maxsize) {
        const auto* bytes = static_cast<const std::uint8_t*>(data.data) + offset;
        // Pixels and geometry change together under the lock, so a reader cannot pair one frame's
        // bytes with another's size.
        const std::lock_guard<std::mutex> hold(latestLock);
        latest.assign(bytes, bytes + size);
        width = frameWidth;
        height = frameHeight;
        stride = rowBytes;
        ++frames;
    }
    // Handed back only after the copy, and also when the frame was skipped; from here on its
    // memory may be filled again.
    pw_stream_queue_buffer(stream, newest);
}

// The caller holds latestLock and has checked that x and row are within the frame. With a stride
// of 2400, x = 2 in row 1 starts at byte 2400 + 8 = 2408.
Rgb CastStream::pixelLocked(int x, int row) const
{
    constexpr int kBytesPerPixel = 4;
    constexpr int kBitsPerByte = 8;
    const std::uint8_t* pixel =
        latest.data() + static_cast<std::size_t>(row) * stride + static_cast<std::size_t>(x) * kBytesPerPixel;
    unsigned long value = 0;
    // Goes from the last byte to the first, so the first ends up lowest: bytes 10 20 30 00 (hex)
    // become 0x00302010, where the blue-first masks find red 30, green 20 and blue 10.
    for (int byte = kBytesPerPixel - 1; byte >= 0; --byte) {
        value = (value << kBitsPerByte) | pixel[byte];
    }
    return rgbOf(value, masks);
}

// Holds the lock for the whole conversion, so the image comes from a single frame; a frame
// arriving meanwhile waits in takeFrame().
std::optional<Image> CastStream::image() const
{
    const std::lock_guard<std::mutex> hold(latestLock);
    if (latest.empty()) {
        return std::nullopt;
    }
    Image frame(width, height);
    for (int row = 0; row < height; ++row) {
        for (int x = 0; x < width; ++x) {
            // The stream counts rows from the top, the frame from the bottom.
            frame.at(x, height - 1 - row) = pixelLocked(x, row);
        }
    }
    return frame;
}

// Here row counts from the top, as in the stream, unlike the y of the Image that image() returns.
// A position outside the frame gives no value, as does having no frame yet.
std::optional<Rgb> CastStream::pixel(int x, int row) const
{
    const std::lock_guard<std::mutex> hold(latestLock);
    if (latest.empty() || x < 0 || row < 0 || x >= width || row >= height) {
        return std::nullopt;
    }
    return pixelLocked(x, row);
}

// Covers errors the stream reports while running; those of connect() are only in its return value.
std::string CastStream::lastError() const
{
    const std::lock_guard<std::mutex> hold(latestLock);
    return state;
}
