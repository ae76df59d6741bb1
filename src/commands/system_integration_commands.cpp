/*
 * Registers page commands as thin synchronous handlers over the desktop layer and turns each
 * outcome into a reply. An error text becomes a failed reply, while a success without a value, or
 * a cached image that is not there, becomes null. The listeners and the image cache are captured
 * by shared pointer, so they live as long as a handler that uses them is kept.
 */
#include "commands/system_integration_commands.h"

#include "desktop/autostart.h"
#include "desktop/microphone_consent.h"
#include "desktop/settings_pages.h"

namespace vantrel::commands {
namespace {

// For calls that yield no value: success becomes null, and a failure's text is moved into the
// reply as its error.
CommandReply null_or_error(std::expected<void, std::string> done) {
    if (!done) return std::unexpected(std::move(done.error()));
    return nullptr;
}

void register_oauth_listener_command(CommandDispatcher& dispatcher, desktop::OAuthListenerSettings settings) {
    // Made once at registration and shared by later calls, so each call works on the same
    // listeners instead of starting from a new object.
    auto listeners = std::make_shared<desktop::OAuthListeners>(std::move(settings));
    dispatcher.add<>("start_oauth_listener", CommandKind::Sync, {}, [listeners]() -> CommandReply {
        auto port = listeners->start_oauth_listener();
        if (!port) return std::unexpected(std::move(port.error()));
        return Json(*port);
    });
}

void register_image_cache_commands(CommandDispatcher& dispatcher, std::shared_ptr<desktop::ImageCache> cache) {
    dispatcher.add<std::string>("image_cache_get", CommandKind::Sync, {"url"},
                                [cache](std::string url) -> CommandReply {
                                    // The folder is looked up on every call, so a failure here
                                    // fails this one command and leaves the registration intact.
                                    auto folder = desktop::image_cache_dir();
                                    if (!folder) return std::unexpected(std::move(folder.error()));
                                    auto image = cache->read_cached_image(*folder, url);
                                    if (!image) return nullptr;
                                    return desktop::to_json(*image);
                                });
    // The names follow the order of the handler's parameters. All three are strings, so two names
    // swapped by mistake would still compile.
    dispatcher.add<std::string, std::string, std::string>(
        "image_cache_put", CommandKind::Sync, {"url", "dataBase64", "mime"},
        [cache](std::string url, std::string data_base64, std::string mime) -> CommandReply {
            auto folder = desktop::image_cache_dir();
            if (!folder) return std::unexpected(std::move(folder.error()));
            return null_or_error(cache->store_cached_image(*folder, url, data_base64, mime));
        });
    dispatcher.add<>("image_cache_clear", CommandKind::Sync, {}, [cache]() -> CommandReply {
        auto folder = desktop::image_cache_dir();
        // A folder that cannot be named is the one failure this command reports; after the
        // clearing it replies null.
        if (!folder) return std::unexpected(std::move(folder.error()));
        cache->clear_image_cache(*folder);
        return nullptr;
    });
    // Needs no folder, unlike the other cache commands: the figures come from the cache object
    // itself.
    dispatcher.add<>("image_cache_stats", CommandKind::Sync, {},
                     [cache]() -> CommandReply { return desktop::to_json(cache->image_cache_stats()); });
}

// These handlers capture nothing and ask the desktop layer at each call, so no reply is a value
// remembered from registration.
void register_permission_commands(CommandDispatcher& dispatcher) {
    dispatcher.add<>("get_autostart_enabled", CommandKind::Sync, {},
                     []() -> CommandReply { return desktop::get_autostart_enabled(); });
    dispatcher.add<bool>("set_autostart_enabled", CommandKind::Sync, {"enabled"}, [](bool enabled) -> CommandReply {
        return null_or_error(desktop::set_autostart_enabled(enabled));
    });
    dispatcher.add<>("request_mic_permission", CommandKind::Sync, {},
                     []() -> CommandReply { return desktop::microphone_consent_status(); });
    dispatcher.add<std::string>(
        "open_system_settings", CommandKind::Sync, {"kind"},
        [](std::string kind) -> CommandReply { return null_or_error(desktop::open_system_settings(kind)); });
}

}  // namespace

void register_system_integration_commands(CommandDispatcher& dispatcher, SystemIntegrationServices services) {
    // Each part is moved into the one group that uses it, so `services.oauth` and
    // `services.image_cache` must not be read after these calls.
    register_oauth_listener_command(dispatcher, std::move(services.oauth));
    register_image_cache_commands(dispatcher, std::move(services.image_cache));
    register_permission_commands(dispatcher);
}

}  // namespace vantrel::commands
