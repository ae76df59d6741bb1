#pragma once
// The commands of the sign-in listener, the image cache, start at login,
// the microphone permission and the settings pages.

#include <memory>

#include "commands/dispatcher.h"
#include "desktop/image_cache.h"
#include "desktop/oauth_listener.h"

namespace vantrel::commands {

struct SystemIntegrationServices {
    // Loaded at start-up (or not: then the first store starts it empty).
    std::shared_ptr<desktop::ImageCache> image_cache;
    desktop::OAuthListenerSettings oauth;
};

// start_oauth_listener, image_cache_get, image_cache_put, image_cache_clear,
// image_cache_stats, get_autostart_enabled, set_autostart_enabled,
// request_mic_permission, open_system_settings.
void register_system_integration_commands(CommandDispatcher& dispatcher, SystemIntegrationServices services);

}  // namespace vantrel::commands
