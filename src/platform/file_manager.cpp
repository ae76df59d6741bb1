/*
 * Turns a path into a file URI and sends it to the session's file manager in one blocking GLib
 * D-Bus call. The URI travels in a null-terminated, one-element array, and a failure at any step
 * ends the call with GLib's error text in the result.
 */
#include "platform/file_manager.h"

#include <gio/gio.h>

namespace vantrel::platform {
namespace {

constexpr int kCallTimeoutMs = 5000;

// Takes over the error: its text is copied before it is freed, so the caller must not touch its
// own pointer afterwards.
std::string take_error_text(GError* error) {
    std::string text = error != nullptr && error->message != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    return text;
}

}  // namespace

std::expected<void, std::string> show_item_in_file_manager(const std::filesystem::path& absolute_path) {
    GError* error = nullptr;
    // A relative path fails here, because a file URI needs an absolute one.
    gchar* uri = g_filename_to_uri(absolute_path.c_str(), nullptr, &error);
    if (!uri) return std::unexpected(take_error_text(error));
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_free(uri);
        return std::unexpected(take_error_text(error));
    }
    const gchar* uris[] = {uri, nullptr};
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                  "org.freedesktop.FileManager1", "ShowItems",
                                                  g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                  kCallTimeoutMs, nullptr, &error);
    g_free(uri);
    g_object_unref(bus);
    if (!reply) return std::unexpected(take_error_text(error));
    g_variant_unref(reply);
    return {};
}

}  // namespace vantrel::platform
