// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#include "MutterBus.h"

#include "Poll.h"
#include "TimeBounds.h"

#include <spa/utils/defs.h>

#include <cstring>

namespace {

// Drives mutter with blocking D-Bus calls and picks up one signal by polling. connect must succeed
// first, since calls and the subscription use its connection. notify and the destructor address
// the session through remoteDesktopSession, which the owner of the object fills in. The signal
// handler stores the node id, and waitForStreamNode runs the private context until that id is no
// longer SPA_ID_INVALID.
int milliseconds(std::chrono::milliseconds bound)
{
    return static_cast<int>(bound.count());
}

} // namespace

MutterBus::MutterBus()
    : node(SPA_ID_INVALID)
{
}

MutterBus::~MutterBus()
{
    if (connection != nullptr) {
        if (!remoteDesktopSession.empty()) {
            // Stops the linked screen cast too.
            if (GVariant* reply = call(remoteDesktopSession.c_str(), kRemoteDesktopSession, "Stop", nullptr, nullptr)) {
                g_variant_unref(reply);
            }
        }
        // GIO's subscription ids are never 0, so 0 means none was made. The handler holds a bare
        // `this`, so it must not outlive the object.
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

std::string MutterBus::connect(const std::string& address)
{
    GError* error = nullptr;
    // A connection made by address is private, so closing it disturbs no other user of the bus.
    // The message bus flag makes GIO register with the bus and get a unique name.
    connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                                          | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (connection == nullptr) {
        std::string failure = "cannot reach the desktop's session bus: " + std::string(error->message);
        g_clear_error(&error);
        return failure;
    }
    return {};
}

GVariant* MutterBus::call(const char* object, const char* interface, const char* method, GVariant* arguments,
                          std::string* error, const GVariantType* replyType)
{
    // The interface's prefix picks the service: kScreenCastSession and kScreenCastStream both
    // begin with kScreenCastService, and whatever does not goes to kRemoteDesktopService.
    const char* service = std::strncmp(interface, kScreenCastService, std::strlen(kScreenCastService)) == 0
        ? kScreenCastService
        : kRemoteDesktopService;
    GError* failure = nullptr;
    // Floating arguments are taken over by this call. The reply belongs to the caller, who must
    // unref it.
    GVariant* reply =
        g_dbus_connection_call_sync(connection, service, object, interface, method, arguments, replyType,
                                    G_DBUS_CALL_FLAGS_NONE, milliseconds(bounds::kScreenCastReady), nullptr, &failure);
    if (reply == nullptr) {
        if (error != nullptr) {
            *error = std::string(method) + ": " + (failure != nullptr ? failure->message : "no reply");
        }
        g_clear_error(&failure);
    }
    return reply;
}

std::string MutterBus::callForPath(const char* object, const char* interface, const char* method, GVariant* arguments,
                                   std::string* error)
{
    // GIO turns a reply of another type into an error, so the unpacking below can rely on one
    // object path.
    GVariant* reply = call(object, interface, method, arguments, error, G_VARIANT_TYPE("(o)"));
    if (reply == nullptr) {
        return {};
    }
    const gchar* path = nullptr;
    // The & borrows the string from the reply, so it is copied before the unref.
    g_variant_get(reply, "(&o)", &path);
    std::string result = path;
    g_variant_unref(reply);
    return result;
}

void MutterBus::notify(const char* method, GVariant* arguments)
{
    if (GVariant* reply = call(remoteDesktopSession.c_str(), kRemoteDesktopSession, method, arguments, nullptr)) {
        g_variant_unref(reply);
    }
}

void MutterBus::listenForStreamNode()
{
    // GIO delivers a signal to the context that was the thread's default at subscription, so the
    // handler runs only when this context is iterated.
    g_main_context_push_thread_default(context);
    subscription = g_dbus_connection_signal_subscribe(
        connection, nullptr, kScreenCastStream, "PipeWireStreamAdded", nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection* /*connection*/, const gchar* /*sender*/, const gchar* /*path*/, const gchar* /*interface*/,
           const gchar* /*signal*/, GVariant* arguments, gpointer self) {
            guint32 announced = 0;
            g_variant_get(arguments, "(u)", &announced);
            static_cast<MutterBus*>(self)->node = announced;
        },
        this, nullptr);
    g_main_context_pop_thread_default(context);
}

bool MutterBus::waitForStreamNode(std::chrono::milliseconds bound)
{
    return pollUntil(bound, [this] {
        // FALSE keeps an iteration from blocking, so the loop handles what is pending and returns
        // to pollUntil, which keeps the time.
        while (g_main_context_iteration(context, FALSE)) { }
        return node != SPA_ID_INVALID;
    });
}
