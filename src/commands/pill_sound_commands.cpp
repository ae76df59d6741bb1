/*
 * Reads and writes the pill's sound setting through the desktop preferences. No copy is kept here,
 * so each read asks the desktop layer again.
 */
#include "commands/pill_sound_commands.h"

#include "desktop/floating_pill.h"

namespace vantrel::commands {

void register_pill_sound_commands(CommandDispatcher& dispatcher) {
    dispatcher.add<bool>("set_floating_pill_sounds", CommandKind::Sync, {"enabled"}, [](bool enabled) -> CommandReply {
        auto saved = desktop::set_floating_pill_sounds(desktop::PreferencesAccess::desktop(), enabled);
        // A setting that could not be saved rejects, so a null reply means it was stored.
        if (!saved) return std::unexpected(std::move(saved.error()));
        return nullptr;
    });
    dispatcher.add<>("get_floating_pill_sounds", CommandKind::Sync, {}, []() -> CommandReply {
        return desktop::get_floating_pill_sounds(desktop::PreferencesAccess::desktop());
    });
}

}  // namespace vantrel::commands
