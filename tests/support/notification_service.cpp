/*
 * Starts a dbus-daemon on a socket of its own and answers the desktop notification calls on it
 * from a background thread. The constructor of the service launches run(), which connects,
 * registers the object, claims the bus name and then stays in a GLib main loop. That loop
 * dispatches each call to on_call(), which stores what it got under mutex_ and signals changed_.
 * The test's thread waits on the same pair to read the records. The bus must be up before the
 * service is constructed, since run() tries to connect just once.
 */
#include "support/notification_service.h"

#include <chrono>
#include <filesystem>
#include <fstream>

namespace vantrel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// GIO checks incoming calls against this description before on_call() runs, so the argument types
// there can be relied on, and a method not listed here is refused without reaching it.
constexpr const char* kIntrospection = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  </interface>
</node>)";

}  // namespace

PrivateBus::PrivateBus() : folder_("vantrel-bus-") {
    {
        // The inner block closes the stream, so the whole configuration is on disk before the
        // daemon reads it.
        std::ofstream config(folder_.path() / "bus.conf");
        config << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=)"
               << (folder_.path() / "bus").string() << R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow receive_sender="*"/><allow own="*"/></policy>
</busconfig>
)";
    }
    // --nofork keeps the daemon as the direct child that daemon_ holds. daemon_ is declared after
    // folder_, so it is destroyed before the folder is removed.
    daemon_.emplace(std::vector<std::string>{"/usr/bin/dbus-daemon", "--nofork",
                                             "--config-file=" + (folder_.path() / "bus.conf").string()});
    // Waits for the socket to appear, at most 200 times 10 ms, about 2 s. Running out of time is
    // not reported here; ready() tells.
    for (int i = 0; i < 200 && !fs::exists(folder_.path() / "bus"); ++i) std::this_thread::sleep_for(10ms);
}

std::string PrivateBus::address() const { return "unix:path=" + (folder_.path() / "bus").string(); }
bool PrivateBus::ready() const { return fs::exists(folder_.path() / "bus"); }

FakeNotificationService::FakeNotificationService(const std::string& address, std::vector<std::string> capabilities)
    : address_(address), capabilities_(std::move(capabilities)) {
    // Started in the body because run() uses mutex_, changed_ and state_, which are declared after
    // thread_ and would not yet exist in the initialiser list.
    thread_ = std::thread([this] { run(); });
    std::unique_lock lock(mutex_);
    // Returns on success, on failure or after 10 s, so a caller has to ask serving() which it was.
    changed_.wait_for(lock, 10s, [&] { return state_ != State::Starting; });
}

FakeNotificationService::~FakeNotificationService() {
    if (context_ != nullptr)
        g_main_context_invoke(
            context_,
            [](gpointer loop) -> gboolean {
                // While the loop runs, its thread owns the context, so this executes there and
                // lets run() go on to its cleanup.
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            loop_);
    thread_.join();
}

bool FakeNotificationService::serving() {
    std::lock_guard lock(mutex_);
    return state_ == State::Serving;
}

std::vector<std::pair<std::string, std::string>> FakeNotificationService::received(std::size_t count,
                                                                                   std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    // The result may hold more or fewer than count: with 3 stored, asking for 2 gives all 3, and
    // after a time-out it gives what there is.
    changed_.wait_for(lock, wait, [&] { return received_.size() >= count; });
    return received_;
}

std::vector<FakeNotificationService::Sender> FakeNotificationService::senders() {
    std::lock_guard lock(mutex_);
    return senders_;
}

bool FakeNotificationService::received_title(const std::string& title) {
    std::unique_lock lock(mutex_);
    // Titles stored before the call count too, as the condition is tested once before any waiting.
    return changed_.wait_for(lock, 5s, [&] {
        for (const auto& r : received_)
            if (r.first == title) return true;
        return false;
    });
}

void FakeNotificationService::set_state(State state) {
    {
        // Changing the state under the lock keeps the constructor from missing the signal between
        // its test and its sleep.
        std::lock_guard lock(mutex_);
        state_ = state;
    }
    changed_.notify_all();
}

void FakeNotificationService::on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self_pointer) {
    auto* self = static_cast<FakeNotificationService*>(self_pointer);
    const gchar *app = nullptr, *icon = nullptr, *title = nullptr, *body = nullptr;
    guint32 replaces = 0;
    if (std::string(method) == "Notify") {
        GVariant* hints = nullptr;
        // The & formats lend pointers into parameters, so the strings are copied when stored. A
        // nullptr skips the actions and the time-out, while @a{sv} hands over a reference that is
        // released below.
        g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &title, &body, nullptr, &hints,
                      nullptr);
        const gchar* entry = nullptr;
        // A missing hint, or one that is not a string, becomes an empty entry.
        if (!g_variant_lookup(hints, "desktop-entry", "&s", &entry)) entry = "";
        {
            // Both lists grow under one lock, so the same index in received_ and senders_ means
            // the same notification.
            std::lock_guard lock(self->mutex_);
            self->received_.emplace_back(title, body);
            self->senders_.push_back({app, icon, entry});
        }
        g_variant_unref(hints);
        self->changed_.notify_all();
    }
    if (std::string(method) == "GetCapabilities") {
        GVariantBuilder names;
        g_variant_builder_init(&names, G_VARIANT_TYPE("as"));
        for (const std::string& capability : self->capabilities_)
            g_variant_builder_add(&names, "s", capability.c_str());
        // Building the tuple consumes the builder, so it needs no clearing.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &names));
        return;
    }
    // Answers Notify, with id 1 for each notification; the record is already stored when the
    // caller gets this reply.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 1u));
}

void FakeNotificationService::run() {
    context_ = g_main_context_new();
    // Must precede the registration below, because GIO delivers an object's calls to the context
    // that was the thread's default when it was registered.
    g_main_context_push_thread_default(context_);
    loop_ = g_main_loop_new(context_, FALSE);
    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(address_.c_str(), flags, nullptr, nullptr,
                                                                         nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    if (connection == nullptr || node == nullptr) {
        set_state(State::Failed);
    } else {
        static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
        // Registered before the name is requested, so a client that finds the name owned also
        // finds the object.
        g_dbus_connection_register_object(connection, "/org/freedesktop/Notifications", node->interfaces[0], &vtable,
                                          this, nullptr, nullptr);
        GVariant* reply = g_dbus_connection_call_sync(
            connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.freedesktop.Notifications", 0u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
            5000, nullptr, nullptr);
        // Releases the waiting constructor before the loop starts; a call arriving in between
        // stays queued in the context until then.
        set_state(reply != nullptr ? State::Serving : State::Failed);
        if (reply != nullptr) g_variant_unref(reply);
        g_main_loop_run(loop_);
    }
    if (node != nullptr) g_dbus_node_info_unref(node);
    if (connection != nullptr) g_object_unref(connection);
    g_main_context_pop_thread_default(context_);
    g_main_loop_unref(loop_);
}

}  // namespace vantrel::testing
