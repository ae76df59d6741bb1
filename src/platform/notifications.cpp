#include "platform/notifications.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include <cstdlib>
#include <string_view>

#include "app/console.h"
#include "platform/glib_handles.h"

namespace vantrel::platform {
namespace {

constexpr int kNotifyCallTimeoutMs = 2000;
constexpr int kConnectTimeoutMs = 2000;
constexpr std::size_t kMaxQueued = 16;

using BusConnection = std::unique_ptr<GDBusConnection, GObjectUnref>;

using Error = std::unique_ptr<GError, GErrorFree>;

// Connects to the bus at `address`, giving up after kConnectTimeoutMs: a bus
// that accepts the connection but never answers its authentication would
// otherwise hold the sender for good. GIO connects and authenticates on its
// own worker thread while this thread waits on a private main context; at
// the time-out the attempt is cancelled, which ends it at once.
BusConnection connect_bus(const std::string& address, std::string& failure) {
    struct Attempt {
        GDBusConnection* connection = nullptr;
        GError* error = nullptr;
        bool done = false;
        bool timed_out = false;
        GCancellable* cancellable = nullptr;
    } attempt;
    attempt.cancellable = g_cancellable_new();
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);

    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    g_dbus_connection_new_for_address(
        address.c_str(), flags, nullptr, attempt.cancellable,
        [](GObject*, GAsyncResult* result, gpointer data) {
            auto* self = static_cast<Attempt*>(data);
            self->connection = g_dbus_connection_new_for_address_finish(result, &self->error);
            self->done = true;
        },
        &attempt);
    GSource* timeout = g_timeout_source_new(kConnectTimeoutMs);
    g_source_set_callback(
        timeout,
        [](gpointer data) -> gboolean {
            auto* self = static_cast<Attempt*>(data);
            self->timed_out = true;
            g_cancellable_cancel(self->cancellable);
            return G_SOURCE_REMOVE;
        },
        &attempt, nullptr);
    g_source_attach(timeout, context);
    // The cancelled attempt still reports back, with its error.
    while (!attempt.done) g_main_context_iteration(context, TRUE);

    g_source_destroy(timeout);
    g_source_unref(timeout);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    g_object_unref(attempt.cancellable);

    Error error(attempt.error);
    if (attempt.connection == nullptr) {
        if (attempt.timed_out) failure = fmt::format("pas de réponse du bus de session en {} ms", kConnectTimeoutMs);
        else failure = error ? error->message : "cannot connect to the session bus";
    }
    return BusConnection(attempt.connection);
}

// Whether the service reads markup in bodies (its "body-markup"
// capability); a service that cannot say counts as reading none.
bool service_reads_body_markup(GDBusConnection* connection) {
    GError* raw = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.Notifications",
                                                  "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                                  "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
                                                  G_DBUS_CALL_FLAGS_NONE, kNotifyCallTimeoutMs, nullptr, &raw);
    Error error(raw);
    if (reply == nullptr) return false;
    GVariantIter* capabilities = nullptr;
    g_variant_get(reply, "(as)", &capabilities);
    bool markup = false;
    const gchar* capability = nullptr;
    while (g_variant_iter_next(capabilities, "&s", &capability))
        if (std::string_view(capability) == "body-markup") markup = true;
    g_variant_iter_free(capabilities);
    g_variant_unref(reply);
    return markup;
}

// The body as the service shows it: texts that reach a notification may come
// from outside (a recording's title), so a service that reads markup gets
// them escaped and shows them as written.
std::string body_for_service(const std::string& body, bool reads_markup) {
    if (!reads_markup) return body;
    gchar* escaped = g_markup_escape_text(body.c_str(), static_cast<gssize>(body.size()));
    std::string text(escaped);
    g_free(escaped);
    return text;
}

// Calls Notify; false with the bus's text when the call failed.
bool send_notification(GDBusConnection* connection, const std::string& title, const std::string& body,
                       std::string& failure) {
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(kProgramDesktopEntry));
    GVariant* arguments = g_variant_new("(susssasa{sv}i)", "Vantrel", 0u, kProgramIconName, title.c_str(), body.c_str(),
                                        &actions, &hints, -1);
    GError* raw = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        connection, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
        "Notify", arguments, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kNotifyCallTimeoutMs, nullptr, &raw);
    Error error(raw);
    if (reply == nullptr) {
        failure = error ? error->message : "no reply";
        return false;
    }
    g_variant_unref(reply);
    return true;
}

}  // namespace

std::optional<std::string> session_bus_address() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address != nullptr && *address != '\0')
        return std::string(address);
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0') {
        std::string socket = std::string(runtime) + "/bus";
        struct stat info {};
        if (::stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) return "unix:path=" + socket;
    }
    return std::nullopt;
}

DesktopNotifier::DesktopNotifier(std::optional<std::string> bus_address) : bus_address_(std::move(bus_address)) {
    sender_.emplace("notifications", [this](std::stop_token stop) { run(stop); });
}

DesktopNotifier::~DesktopNotifier() {
    if (sender_) {
        sender_->request_stop();
        (void)sender_->join();
    }
}

void DesktopNotifier::notify(const std::string& title, const std::string& body) {
    {
        std::lock_guard lock(mutex_);
        if (queue_.size() >= kMaxQueued) return;
        queue_.push_back({title, body});
    }
    queued_.notify_one();
}

void DesktopNotifier::run(std::stop_token stop) {
    BusConnection connection;
    while (true) {
        Message message;
        {
            std::unique_lock lock(mutex_);
            queued_.wait(lock, stop, [&] { return !queue_.empty(); });
            if (queue_.empty()) return;  // stop requested and nothing left
            message = std::move(queue_.front());
            queue_.pop_front();
        }
        std::string failure;
        if (!connection || g_dbus_connection_is_closed(connection.get())) {
            auto address = bus_address_ ? bus_address_ : session_bus_address();
            if (!address) {
                app::print_err(
                    fmt::format("[NOTIFY] pas de bus de session — notification ignorée : {}", message.title));
                continue;
            }
            connection = connect_bus(*address, failure);
        }
        // Asked each time: the service may have changed since the last one.
        if (connection &&
            send_notification(connection.get(), message.title,
                              body_for_service(message.body, service_reads_body_markup(connection.get())), failure))
            continue;
        app::print_err(fmt::format("[NOTIFY] notification non affichée ({}) : {}", message.title, failure));
    }
}

}  // namespace vantrel::platform
