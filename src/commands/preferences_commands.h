#pragma once
// The page's commands over the desktop preferences record (both synchronous):
//   get_desktop_preferences, set_desktop_preferences {preferences}

#include "app/preferences.h"
#include "commands/dispatcher.h"

namespace vantrel::commands {

// A `DesktopPreferences` argument is read by the record's own rules
// (unknown keys skipped, missing keys filled, an array in field order).
template <>
struct ArgDecoder<app::DesktopPreferences> {
    static constexpr ArgType type = ArgType::Preferences;
    static std::expected<app::DesktopPreferences, std::string> decode(const Json& value) {
        return app::read_preferences(value);
    }
};

void register_preferences_commands(CommandDispatcher& dispatcher);

}  // namespace vantrel::commands
