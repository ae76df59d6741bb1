/*
 * Hands the page the recovery summary by taking it out of the shared state, and replies null when
 * there is none to take.
 */
#include "commands/recovery_commands.h"

#include <optional>

namespace vantrel::commands {

void register_recovery_commands(CommandDispatcher& dispatcher, std::shared_ptr<flows::AppState> state) {
    dispatcher.add<>("take_recovery_summary", CommandKind::Task, {}, [state]() -> CommandReply {
        const std::optional<flows::RecoverySummary> summary = state->recovery_summary.take();
        if (!summary) return nlohmann::ordered_json(nullptr);
        return flows::to_json(*summary);
    });
}

}  // namespace vantrel::commands
