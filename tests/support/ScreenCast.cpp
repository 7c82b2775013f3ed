// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#include "ScreenCast.h"

#include "PixelMasks.h"
#include "Poll.h"
#include "PrivateSession.h"
#include "TimeBounds.h"

#include <gio/gio.h>
#include <linux/input-event-codes.h>
#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <X11/keysym.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace {

constexpr const char* kRemoteDesktopService = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* kRemoteDesktopSession = "org.gnome.Mutter.RemoteDesktop.Session";
constexpr const char* kScreenCastService = "org.gnome.Mutter.ScreenCast";
constexpr const char* kScreenCastSession = "org.gnome.Mutter.ScreenCast.Session";
constexpr const char* kScreenCastStream = "org.gnome.Mutter.ScreenCast.Stream";
// RecordMonitor's cursor modes: the cursor is left out of the picture, as
// if the pointer were elsewhere.
constexpr guint32 kCursorHidden = 0;
// The primary monitor, which is the headless compositor's one virtual monitor.
constexpr const char* kPrimaryMonitor = "";

int milliseconds(std::chrono::milliseconds bound)
{
    return static_cast<int>(bound.count());
}

} // namespace

std::vector<EnvironmentChange> MediaServices::environment()
{
    return {
        // Only the desktop's runtime folder says where PipeWire is.
        {"PIPEWIRE_REMOTE", std::nullopt},
        {"PIPEWIRE_RUNTIME_DIR", std::nullopt},
        // No system services (real-time scheduling, logins, Bluetooth):
        // a system bus address where none listens.
        {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + privateRuntimeFolder() + "/no-system-bus"},
    };
}

MediaServices::MediaServices(const std::string& runtimeFolder, const std::string& busAddress, const std::string& tag)
    : socketPath(runtimeFolder + "/pipewire-0")
{
    std::vector<EnvironmentChange> session = privateSessionEnvironment();
    session.emplace_back("XDG_RUNTIME_DIR", runtimeFolder);
    session.emplace_back("DBUS_SESSION_BUS_ADDRESS", busAddress);
    const std::vector<EnvironmentChange> own = environment();
    session.insert(session.end(), own.begin(), own.end());
    pipewire.emplace(std::vector<std::string>{"pipewire"}, session, tag + "-pipewire");
    const bool up = pollUntil(bounds::kMediaServerReady, [this] {
        return pipewire->poll().has_value() || ::access(socketPath.c_str(), F_OK) == 0;
    });
    if (!up || pipewire->poll()) {
        failure = "PipeWire did not come up within " + std::to_string(bounds::kMediaServerReady.count())
            + " ms; stderr: " + pipewire->standardError();
        return;
    }
    // The policy profile links streams and monitors no hardware.
    sessionManager.emplace(std::vector<std::string>{"wireplumber", "--profile=policy"}, session, tag + "-wireplumber");
}

MediaServices::~MediaServices()
{
    if (sessionManager) {
        sessionManager->stop(bounds::kHelperStop);
    }
    if (pipewire) {
        pipewire->stop(bounds::kHelperStop);
    }
}

// The connection to the desktop's session bus, with the signals it has
// seen dispatched on a main context of its own: mutter ends a session as
// soon as the client that made it leaves the bus, so it lives as long as
// the cast.
struct ScreenCast::Bus {
    GMainContext* context = g_main_context_new();
    GDBusConnection* connection = nullptr;
    guint subscription = 0;
    std::string remoteDesktopSession;
    std::string stream;
    std::atomic<guint32> node{SPA_ID_INVALID};

    ~Bus()
    {
        if (connection != nullptr) {
            if (!remoteDesktopSession.empty()) {
                // Stops the linked screen cast too.
                if (GVariant* reply =
                        call(remoteDesktopSession.c_str(), kRemoteDesktopSession, "Stop", nullptr, nullptr)) {
                    g_variant_unref(reply);
                }
            }
            if (subscription != 0) {
                g_dbus_connection_signal_unsubscribe(connection, subscription);
            }
            g_dbus_connection_close_sync(connection, nullptr, nullptr);
            g_object_unref(connection);
        }
        // Lets any pending callback's data go before the context does.
        while (g_main_context_iteration(context, FALSE)) { }
        g_main_context_unref(context);
    }
    Bus() = default;
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;
    Bus(Bus&&) = delete;
    Bus& operator=(Bus&&) = delete;

    // Calls a method of mutter's; the reply, or nothing with `error` set.
    GVariant* call(const char* object, const char* interface, const char* method, GVariant* arguments,
                   std::string* error, const GVariantType* replyType = nullptr)
    {
        const char* service = std::strncmp(interface, kScreenCastService, std::strlen(kScreenCastService)) == 0
            ? kScreenCastService
            : kRemoteDesktopService;
        GError* failure = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(connection, service, object, interface, method, arguments,
                                                      replyType, G_DBUS_CALL_FLAGS_NONE,
                                                      milliseconds(bounds::kScreenCastReady), nullptr, &failure);
        if (reply == nullptr) {
            if (error != nullptr) {
                *error = std::string(method) + ": " + (failure != nullptr ? failure->message : "no reply");
            }
            g_clear_error(&failure);
        }
        return reply;
    }

    // A call whose reply is one object path, or "" with `error` set.
    std::string callForPath(const char* object, const char* interface, const char* method, GVariant* arguments,
                            std::string* error)
    {
        GVariant* reply = call(object, interface, method, arguments, error, G_VARIANT_TYPE("(o)"));
        if (reply == nullptr) {
            return {};
        }
        const gchar* path = nullptr;
        g_variant_get(reply, "(&o)", &path);
        std::string result = path;
        g_variant_unref(reply);
        return result;
    }

    // Injects one input event into the remote-desktop session; a failure
    // shows as the input having no effect.
    void notify(const char* method, GVariant* arguments)
    {
        if (GVariant* reply = call(remoteDesktopSession.c_str(), kRemoteDesktopSession, method, arguments, nullptr)) {
            g_variant_unref(reply);
        }
    }
};

// The cast's PipeWire stream, on a thread of its own: each frame's buffer
// is copied as it comes, and converted only when the test asks for it.
struct ScreenCast::Stream {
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
    std::string state; // the stream's last error, for a report

    Stream()
    {
        static std::once_flag initialised;
        std::call_once(initialised, [] { pw_init(nullptr, nullptr); });
        loop = pw_thread_loop_new("proctex-cast", nullptr);
    }
    ~Stream()
    {
        if (loop == nullptr) {
            return;
        }
        pw_thread_loop_lock(loop);
        if (stream != nullptr) {
            pw_stream_destroy(stream);
        }
        if (core != nullptr) {
            pw_core_disconnect(core);
        }
        pw_thread_loop_unlock(loop);
        pw_thread_loop_stop(loop);
        if (context != nullptr) {
            pw_context_destroy(context);
        }
        pw_thread_loop_destroy(loop);
    }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    Stream(Stream&&) = delete;
    Stream& operator=(Stream&&) = delete;

    // Connects to the cast's node through the desktop's PipeWire; "" or what failed.
    std::string connect(const std::string& socket, guint32 node)
    {
        if (loop == nullptr) {
            return "no PipeWire loop";
        }
        context = pw_context_new(pw_thread_loop_get_loop(loop), nullptr, 0);
        if (context == nullptr || pw_thread_loop_start(loop) < 0) {
            return "no PipeWire context";
        }
        pw_thread_loop_lock(loop);
        const std::string error = connectLocked(socket, node);
        pw_thread_loop_unlock(loop);
        return error;
    }

    std::string connectLocked(const std::string& socket, guint32 node)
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
                                                 PW_KEY_MEDIA_ROLE, "Screen", PW_KEY_TARGET_OBJECT,
                                                 std::to_string(node).c_str(), nullptr));
        if (stream == nullptr) {
            return "no PipeWire stream";
        }
        events.version = PW_VERSION_STREAM_EVENTS;
        events.state_changed = [](void* self, pw_stream_state /*old*/, pw_stream_state now, const char* error) {
            if (now == PW_STREAM_STATE_ERROR) {
                static_cast<Stream*>(self)->state = error != nullptr ? error : "stream error";
            }
        };
        events.param_changed = [](void* self, uint32_t id, const spa_pod* param) {
            if (id == SPA_PARAM_Format && param != nullptr) {
                static_cast<Stream*>(self)->takeFormat(param);
            }
        };
        events.process = [](void* self) { static_cast<Stream*>(self)->takeFrame(); };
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
        const int connected = pw_stream_connect(
            stream, PW_DIRECTION_INPUT, PW_ID_ANY,
            static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
        return connected < 0 ? "pw_stream_connect: " + std::string(std::strerror(-connected)) : std::string();
    }

    void takeFormat(const spa_pod* param)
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
        masks =
            blueFirst ? PixelMasks{kThirdByte, kSecondByte, kLowByte} : PixelMasks{kLowByte, kSecondByte, kThirdByte};
    }

    void takeFrame()
    {
        pw_buffer* newest = nullptr;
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
        const int rowBytes = data.chunk->stride > 0 ? data.chunk->stride : frameWidth * kBytesPerPixel;
        const std::size_t size = static_cast<std::size_t>(rowBytes) * frameHeight;
        const std::size_t offset = data.maxsize > 0 ? data.chunk->offset % data.maxsize : 0;
        // A buffer with no picture in it (a cursor-only update) is skipped.
        if (data.data != nullptr && frameWidth > 0 && data.chunk->size > 0 && offset + size <= data.maxsize) {
            const auto* bytes = static_cast<const std::uint8_t*>(data.data) + offset;
            const std::lock_guard<std::mutex> hold(latestLock);
            latest.assign(bytes, bytes + size);
            width = frameWidth;
            height = frameHeight;
            stride = rowBytes;
            ++frames;
        }
        pw_stream_queue_buffer(stream, newest);
    }

    // The pixel at (x, row) of the last frame, counted from its top-left
    // corner; the lock is held.
    Rgb pixelLocked(int x, int row) const
    {
        constexpr int kBytesPerPixel = 4;
        constexpr int kBitsPerByte = 8;
        const std::uint8_t* pixel =
            latest.data() + static_cast<std::size_t>(row) * stride + static_cast<std::size_t>(x) * kBytesPerPixel;
        unsigned long value = 0;
        for (int byte = kBytesPerPixel - 1; byte >= 0; --byte) {
            value = (value << kBitsPerByte) | pixel[byte];
        }
        return rgbOf(value, masks);
    }

    std::optional<Image> image() const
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

    std::optional<Rgb> pixel(int x, int row) const
    {
        const std::lock_guard<std::mutex> hold(latestLock);
        if (latest.empty() || x < 0 || row < 0 || x >= width || row >= height) {
            return std::nullopt;
        }
        return pixelLocked(x, row);
    }
};

ScreenCast::ScreenCast(const MediaServices& services, const std::string& busAddress)
    : bus(std::make_unique<Bus>()),
      stream(std::make_unique<Stream>())
{
    GError* error = nullptr;
    bus->connection = g_dbus_connection_new_for_address_sync(
        busAddress.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                                          | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (bus->connection == nullptr) {
        failure = "cannot reach the desktop's session bus: " + std::string(error->message);
        g_clear_error(&error);
        return;
    }
    // Mutter offers its remote desktop once it is up; until then the name has no owner.
    pollUntil(bounds::kScreenCastReady, [this] {
        bus->remoteDesktopSession = bus->callForPath("/org/gnome/Mutter/RemoteDesktop", kRemoteDesktopService,
                                                     "CreateSession", nullptr, &failure);
        return !bus->remoteDesktopSession.empty();
    });
    if (bus->remoteDesktopSession.empty()) {
        failure = "no remote-desktop session: " + failure;
        return;
    }
    failure.clear();
    GVariant* sessionId =
        bus->call(bus->remoteDesktopSession.c_str(), "org.freedesktop.DBus.Properties", "Get",
                  g_variant_new("(ss)", kRemoteDesktopSession, "SessionId"), &failure, G_VARIANT_TYPE("(v)"));
    if (sessionId == nullptr) {
        return;
    }
    GVariant* id = nullptr;
    g_variant_get(sessionId, "(v)", &id);
    GVariantBuilder castOptions;
    g_variant_builder_init(&castOptions, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&castOptions, "{sv}", "remote-desktop-session-id", id);
    g_variant_unref(id);
    g_variant_unref(sessionId);
    const std::string castSession = bus->callForPath("/org/gnome/Mutter/ScreenCast", kScreenCastService,
                                                     "CreateSession", g_variant_new("(a{sv})", &castOptions), &failure);
    if (castSession.empty()) {
        return;
    }

    // The stream's node comes in a signal once the session has started.
    g_main_context_push_thread_default(bus->context);
    bus->subscription = g_dbus_connection_signal_subscribe(
        bus->connection, nullptr, kScreenCastStream, "PipeWireStreamAdded", nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection* /*connection*/, const gchar* /*sender*/, const gchar* /*path*/, const gchar* /*interface*/,
           const gchar* /*signal*/, GVariant* arguments, gpointer self) {
            guint32 node = 0;
            g_variant_get(arguments, "(u)", &node);
            static_cast<Bus*>(self)->node = node;
        },
        bus.get(), nullptr);
    g_main_context_pop_thread_default(bus->context);

    GVariantBuilder recordOptions;
    g_variant_builder_init(&recordOptions, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&recordOptions, "{sv}", "cursor-mode", g_variant_new_uint32(kCursorHidden));
    bus->stream = bus->callForPath(castSession.c_str(), kScreenCastSession, "RecordMonitor",
                                   g_variant_new("(sa{sv})", kPrimaryMonitor, &recordOptions), &failure);
    if (bus->stream.empty()) {
        return;
    }
    GVariant* started = bus->call(bus->remoteDesktopSession.c_str(), kRemoteDesktopSession, "Start", nullptr, &failure);
    if (started == nullptr) {
        return;
    }
    g_variant_unref(started);
    const bool announced = pollUntil(bounds::kScreenCastReady, [this] {
        while (g_main_context_iteration(bus->context, FALSE)) { }
        return bus->node != SPA_ID_INVALID;
    });
    if (!announced) {
        failure =
            "mutter announced no PipeWire stream within " + std::to_string(bounds::kScreenCastReady.count()) + " ms";
        return;
    }
    failure = stream->connect(services.socket(), bus->node);
    if (!failure.empty()) {
        return;
    }
    if (!pollUntil(bounds::kScreenCastReady, [this] { return framesReceived() > 0; })) {
        failure = "no frame from the screen cast within " + std::to_string(bounds::kScreenCastReady.count()) + " ms"
            + (stream->state.empty() ? "" : ": " + stream->state);
        return;
    }
    // Mutter makes the session's virtual keyboard and pointer on their
    // first events, which then go nowhere: mutter 50 lost the first pointer
    // move now and then, and mutter 48 tells clients of the keyboard only
    // then. A tap of Shift and a move to the corner make them now, before
    // any program runs.
    key(XK_Shift_L, true);
    key(XK_Shift_L, false);
    movePointer(0, 0);
}

ScreenCast::~ScreenCast()
{
    // The stream goes first, then the sessions with the bus connection.
    stream.reset();
    bus.reset();
}

std::optional<Image> ScreenCast::image() const
{
    return stream->image();
}

std::optional<Rgb> ScreenCast::pixel(int x, int y) const
{
    return stream->pixel(x, y);
}

unsigned long ScreenCast::framesReceived() const
{
    return stream->frames;
}

void ScreenCast::movePointer(int x, int y) const
{
    bus->notify("NotifyPointerMotionAbsolute",
                g_variant_new("(sdd)", bus->stream.c_str(), static_cast<double>(x), static_cast<double>(y)));
}

void ScreenCast::click() const
{
    for (const bool pressed : {true, false}) {
        bus->notify("NotifyPointerButton", g_variant_new("(ib)", BTN_LEFT, static_cast<gboolean>(pressed)));
    }
}

void ScreenCast::key(unsigned long keysym, bool pressed) const
{
    // Mutter 48 drops key symbols (NotifyKeyboardKeysym) from a remote
    // desktop; a key is sent as a keyboard sends it, by its evdev code,
    // where the table has it.
    struct KeyOfSymbol {
        unsigned long keysym;
        guint32 evdevCode;
    };
    constexpr KeyOfSymbol kKeys[] = {
        {XK_Escape, KEY_ESC},          {XK_Shift_L, KEY_LEFTSHIFT}, {XK_Control_L, KEY_LEFTCTRL},
        {XK_Alt_L, KEY_LEFTALT},       {XK_Super_L, KEY_LEFTMETA},  {XK_Shift_R, KEY_RIGHTSHIFT},
        {XK_Control_R, KEY_RIGHTCTRL},
    };
    for (const KeyOfSymbol& known : kKeys) {
        if (known.keysym == keysym) {
            bus->notify("NotifyKeyboardKeycode",
                        g_variant_new("(ub)", known.evdevCode, static_cast<gboolean>(pressed)));
            return;
        }
    }
    bus->notify("NotifyKeyboardKeysym",
                g_variant_new("(ub)", static_cast<guint32>(keysym), static_cast<gboolean>(pressed)));
}
