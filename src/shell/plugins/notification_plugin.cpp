/*
 * Answers the page's permission questions, passes its notifications to the Notifier, and tells it
 * the program's version. Only the permission check works in steps: it opens a bus connection, asks
 * whether the notification service's name has an owner, and replies from the last callback. A
 * PendingCheck carries the reply from step to step. A missing address, a failed connection and a
 * failed call all answer false.
 */
#include "shell/plugins/notification_plugin.h"

#include <gio/gio.h>

#include "app/json_reading.h"
#include "config/app_context.h"

namespace vantrel::shell {
namespace {

constexpr const char* kNotificationsName = "org.freedesktop.Notifications";
// Limits the name query alone; opening the connection is given no time limit here.
constexpr int kBusCallTimeoutMs = 2000;

// The pending reply of one permission check, carried through the bus calls.
struct PendingCheck {
    commands::ReplyFn reply;
};

// The last step of the check. An owner means that some process holds the name at this moment, so a
// service the bus could start on demand but has not started yet reads as false.
void on_name_has_owner(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<PendingCheck> pending(static_cast<PendingCheck*>(data));
    try {
        GError* error = nullptr;
        GVariant* value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (!value) {
            g_error_free(error);
            return pending->reply(false);
        }
        // g_variant_get writes a gboolean, which is an int and wider than a bool, so the variable
        // must have that type.
        gboolean owned = FALSE;
        g_variant_get(value, "(b)", &owned);
        g_variant_unref(value);
        pending->reply(owned == TRUE);
    } catch (...) {
    }
}

// The middle step. The connection was opened as a message bus connection, so the greeting the bus
// demands is already done and a method call can go out at once.
void on_bus_connected(GObject*, GAsyncResult* result, gpointer data) {
    // Takes the check back from the raw pointer, so an early return frees it. release() below
    // hands it on to on_name_has_owner.
    std::unique_ptr<PendingCheck> pending(static_cast<PendingCheck*>(data));
    try {
        GError* error = nullptr;
        GDBusConnection* bus = g_dbus_connection_new_for_address_finish(result, &error);
        if (!bus) {
            g_error_free(error);
            return pending->reply(false);
        }
        // The call holds the connection until it is answered; it closes then.
        g_dbus_connection_call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "NameHasOwner", g_variant_new("(s)", kNotificationsName), G_VARIANT_TYPE("(b)"),
                               G_DBUS_CALL_FLAGS_NONE, kBusCallTimeoutMs, nullptr, on_name_has_owner,
                               pending.release());
        g_object_unref(bus);
    } catch (...) {
    }
}

}  // namespace

void add_notification_plugin(PluginCommands& plugins, std::shared_ptr<platform::Notifier> notifier,
                             std::optional<std::string> bus_address) {
    plugins.add("plugin:notification|is_permission_granted", [bus_address](const commands::Json&, const PluginCall&,
                                                                           commands::ReplyFn reply) {
        // An address given at registration wins; otherwise the session's address is looked up anew
        // for each check.
        const std::optional<std::string> address = bus_address ? bus_address : platform::session_bus_address();
        if (!address) return reply(false);
        // A connection of its own, made and asked without waiting.
        g_dbus_connection_new_for_address(
            address->c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, on_bus_connected, new PendingCheck{std::move(reply)});
    });
    plugins.add("plugin:notification|request_permission",
                [](const commands::Json&, const PluginCall&, commands::ReplyFn reply) { reply("granted"); });
    plugins.add(
        "plugin:notification|notify",
        [notifier = std::move(notifier)](const commands::Json& args, const PluginCall&, commands::ReplyFn reply) {
            const auto options = args.is_object() ? args.find("options") : args.end();
            // The test against end has to come before options is dereferenced.
            if (!args.is_object() || options == args.end() || !options->is_object())
                return reply(std::unexpected(std::string(
                    "invalid args `options` for command `plugin:notification|notify`: expected an object")));
            // A missing title reads as empty text and is refused below, while a missing body is
            // allowed and becomes empty.
            const std::string title = app::text_member(*options, "title").value_or("");
            if (title.empty())
                return reply(std::unexpected(std::string(
                    "invalid args `options` for command `plugin:notification|notify`: a notification needs a title")));
            // The null reply says only that the notification was handed on; no result of notify is
            // looked at.
            notifier->notify(title, app::text_member(*options, "body").value_or(""));
            reply(nullptr);
        });
}

void add_app_plugin(PluginCommands& plugins) {
    plugins.add("plugin:app|version", [](const commands::Json&, const PluginCall&, commands::ReplyFn reply) {
        reply(std::string(config::kAppVersion));
    });
}

}  // namespace vantrel::shell
