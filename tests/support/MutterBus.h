// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#pragma once

// The test's connection to the desktop's session bus, through GIO, for
// mutter's remote desktop and screen cast (ScreenCast.h), with the signals
// it has seen dispatched on a main context of its own. Mutter ends a
// session as soon as the client that made it leaves the bus, so it lives
// as long as the cast; going, it stops the remote-desktop session, which
// stops the linked cast.

#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

// Mutter's services and the interfaces of their objects.
constexpr const char* kRemoteDesktopService = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* kRemoteDesktopSession = "org.gnome.Mutter.RemoteDesktop.Session";
constexpr const char* kScreenCastService = "org.gnome.Mutter.ScreenCast";
constexpr const char* kScreenCastSession = "org.gnome.Mutter.ScreenCast.Session";
constexpr const char* kScreenCastStream = "org.gnome.Mutter.ScreenCast.Stream";

class MutterBus {
public:
    MutterBus();
    ~MutterBus();
    MutterBus(const MutterBus&) = delete;
    MutterBus& operator=(const MutterBus&) = delete;
    MutterBus(MutterBus&&) = delete;
    MutterBus& operator=(MutterBus&&) = delete;

    // Connects to the bus at `address`; "" or what failed.
    std::string connect(const std::string& address);

    // Calls a method of mutter's (the service is the interface's); the
    // reply, or nothing with `error` set.
    GVariant* call(const char* object, const char* interface, const char* method, GVariant* arguments,
                   std::string* error, const GVariantType* replyType = nullptr);
    // A call whose reply is one object path, or "" with `error` set.
    std::string callForPath(const char* object, const char* interface, const char* method, GVariant* arguments,
                            std::string* error);
    // Injects one input event into the remote-desktop session; a failure
    // shows as the input having no effect.
    void notify(const char* method, GVariant* arguments);

    // Listens for the cast's PipeWire node, which mutter announces once the
    // session has started; then waits for it under `bound`.
    void listenForStreamNode();
    bool waitForStreamNode(std::chrono::milliseconds bound);
    [[nodiscard]] std::uint32_t streamNode() const { return node; }

    std::string remoteDesktopSession; // its object path, once made
    std::string stream; // the cast's stream's object path, once recorded

private:
    GMainContext* context = g_main_context_new();
    GDBusConnection* connection = nullptr;
    guint subscription = 0;
    std::atomic<std::uint32_t> node;
};
