#pragma once
// A private D-Bus session bus and a stand-in for the desktop's notification
// service on it, recording every notification it is sent.
//
// - PrivateBus: dbus-daemon on a socket in a scratch folder, with no service
//   files (nothing is ever started on demand); address() is what
//   DBUS_SESSION_BUS_ADDRESS takes.
// - FakeNotificationService: owns org.freedesktop.Notifications on a bus, on
//   a thread with its own main loop.
// - VANTREL_REQUIRE_DBUS_DAEMON(): skips the test without dbus-daemon, or
//   fails it when the fixtures are required.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/audio_fixture.h"
#include "support/backend_stub.h"
#include "support/scratch_folder.h"

#define VANTREL_REQUIRE_DBUS_DAEMON()                                                        \
    do {                                                                                     \
        if (::access("/usr/bin/dbus-daemon", X_OK) != 0) {                                   \
            if (::vantrel::testing::fixtures_required()) FAIL() << "dbus-daemon is missing";  \
            GTEST_SKIP() << "dbus-daemon is missing";                                       \
        }                                                                                    \
    } while (0)

namespace vantrel::testing {

inline constexpr const char* kNotificationsIntrospection = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
  </interface>
</node>)";

// A private bus: dbus-daemon listening on a socket in a scratch folder, with
// no service files (nothing is ever started on demand).
class PrivateBus {
public:
    PrivateBus() : folder_("vantrel-bus-") {
        {
            std::ofstream config(folder_.path() / "bus.conf");
            config << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=)" << (folder_.path() / "bus").string() << R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow receive_sender="*"/><allow own="*"/></policy>
</busconfig>
)";
        }
        daemon_.emplace(std::vector<std::string>{"/usr/bin/dbus-daemon", "--nofork",
                                                 "--config-file=" + (folder_.path() / "bus.conf").string()});
        for (int i = 0; i < 200 && !std::filesystem::exists(folder_.path() / "bus"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::string address() const { return "unix:path=" + (folder_.path() / "bus").string(); }
    bool ready() const { return std::filesystem::exists(folder_.path() / "bus"); }

private:
    ScratchFolder folder_;
    std::optional<detail::ChildProcess> daemon_;
};

// The notification service's stand-in, on a thread with its own main loop.
class FakeNotificationService {
public:
    explicit FakeNotificationService(const std::string& address) : address_(address) {
        thread_ = std::thread([this] { run(); });
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(10), [&] { return state_ != State::Starting; });
    }
    ~FakeNotificationService() {
        if (context_ != nullptr)
            g_main_context_invoke(context_, [](gpointer loop) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            }, loop_);
        thread_.join();
    }
    bool serving() {
        std::lock_guard lock(mutex_);
        return state_ == State::Serving;
    }
    // The (title, body) pairs received, once `count` have arrived or after 5 s.
    std::vector<std::pair<std::string, std::string>> received(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(5), [&] { return received_.size() >= count; });
        return received_;
    }
    // Whether a notification with this title arrived within 5 s.
    bool received_title(const std::string& title) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(5), [&] {
            for (const auto& r : received_)
                if (r.first == title) return true;
            return false;
        });
    }

private:
    enum class State { Starting, Serving, Failed };

    void set_state(State state) {
        {
            std::lock_guard lock(mutex_);
            state_ = state;
        }
        changed_.notify_all();
    }

    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self_pointer) {
        auto* self = static_cast<FakeNotificationService*>(self_pointer);
        const gchar *app = nullptr, *icon = nullptr, *title = nullptr, *body = nullptr;
        guint32 replaces = 0;
        if (std::string(method) == "Notify") {
            g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &title, &body, nullptr, nullptr,
                          nullptr);
            {
                std::lock_guard lock(self->mutex_);
                self->received_.emplace_back(title, body);
            }
            self->changed_.notify_all();
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 1u));
    }

    void run() {
        context_ = g_main_context_new();
        g_main_context_push_thread_default(context_);
        loop_ = g_main_loop_new(context_, FALSE);
        auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                       G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
        GDBusConnection* connection = g_dbus_connection_new_for_address_sync(address_.c_str(), flags, nullptr, nullptr, nullptr);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kNotificationsIntrospection, nullptr);
        if (connection == nullptr || node == nullptr) {
            set_state(State::Failed);
        } else {
            static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
            g_dbus_connection_register_object(connection, "/org/freedesktop/Notifications", node->interfaces[0], &vtable,
                                              this, nullptr, nullptr);
            GVariant* reply = g_dbus_connection_call_sync(
                connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                g_variant_new("(su)", "org.freedesktop.Notifications", 0u), G_VARIANT_TYPE("(u)"),
                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
            set_state(reply != nullptr ? State::Serving : State::Failed);
            if (reply != nullptr) g_variant_unref(reply);
            g_main_loop_run(loop_);
        }
        if (node != nullptr) g_dbus_node_info_unref(node);
        if (connection != nullptr) g_object_unref(connection);
        g_main_context_pop_thread_default(context_);
        g_main_loop_unref(loop_);
    }

    std::string address_;
    std::thread thread_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::mutex mutex_;
    std::condition_variable changed_;
    State state_ = State::Starting;
    std::vector<std::pair<std::string, std::string>> received_;
};

}  // namespace vantrel::testing
