/*
 * Loads and saves the desktop preferences record for the page. The argument is already decoded
 * into a record when the body runs, through the ArgDecoder in the header.
 */
#include "commands/preferences_commands.h"

namespace vantrel::commands {

void register_preferences_commands(CommandDispatcher& dispatcher) {
    dispatcher.add<>("get_desktop_preferences", CommandKind::Sync, {},
                     []() -> CommandReply { return app::to_json(app::load_desktop_preferences()); });
    dispatcher.add<app::DesktopPreferences>("set_desktop_preferences", CommandKind::Sync, {"preferences"},
                                            [](app::DesktopPreferences preferences) -> CommandReply {
                                                // The record is saved as received: nothing here
                                                // merges it with the one stored before.
                                                auto saved = app::save_desktop_preferences(preferences);
                                                if (!saved) return std::unexpected(std::move(saved.error()));
                                                return nullptr;
                                            });
}

}  // namespace vantrel::commands
