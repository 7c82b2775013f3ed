// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

// The sessions of a screen cast: mutter's remote-desktop session with a
// cast of its monitor linked to it, and the input given through it.

#include "ScreenCast.h"

#include "CastStream.h"
#include "MutterBus.h"
#include "Poll.h"
#include "TimeBounds.h"

#include <linux/input-event-codes.h>
#include <X11/keysym.h>

namespace {

// RecordMonitor's cursor modes: the cursor is left out of the picture, as
// if the pointer were elsewhere.
constexpr guint32 kCursorHidden = 0;
// The primary monitor, which is the headless compositor's one virtual monitor.
constexpr const char* kPrimaryMonitor = "";

} // namespace

const char* ScreenCast::missing()
{
    return nullptr;
}

ScreenCast::ScreenCast(const MediaServices& services, const std::string& busAddress)
    : bus(std::make_unique<MutterBus>()),
      stream(std::make_unique<CastStream>())
{
    failure = bus->connect(busAddress);
    if (!failure.empty()) {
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
    bus->listenForStreamNode();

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
    if (!bus->waitForStreamNode(bounds::kScreenCastReady)) {
        failure =
            "mutter announced no PipeWire stream within " + std::to_string(bounds::kScreenCastReady.count()) + " ms";
        return;
    }
    failure = stream->connect(services.socket(), bus->streamNode());
    if (!failure.empty()) {
        return;
    }
    if (!pollUntil(bounds::kScreenCastReady, [this] { return framesReceived() > 0; })) {
        failure = "no frame from the screen cast within " + std::to_string(bounds::kScreenCastReady.count()) + " ms"
            + (stream->lastError().empty() ? "" : ": " + stream->lastError());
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
    return stream->framesReceived();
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
