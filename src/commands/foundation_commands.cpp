/*
 * Lets the page write log lines, set startup marks and read the startup profile. Each body makes
 * its call into the app layer and replies directly, with no state kept here.
 */
#include "commands/foundation_commands.h"

#include "app/logging.h"
#include "app/startup_timing.h"

namespace vantrel::commands {

void register_foundation_commands(CommandDispatcher& dispatcher) {
    dispatcher.add<std::string, std::string>("log_write", CommandKind::Sync, {"level", "message"},
                                             [](std::string level, std::string message) -> CommandReply {
                                                 // The reply is null whatever becomes of the line, so
                                                 // the page gets no word of a failed write.
                                                 app::write_log_line(level, message);
                                                 return nullptr;
                                             });
    dispatcher.add<std::string>("startup_mark", CommandKind::Sync, {"label"}, [](std::string label) -> CommandReply {
        app::startup_mark(label);
        return nullptr;
    });
    dispatcher.add<>("get_startup_profile", CommandKind::Sync, {},
                     []() -> CommandReply { return app::to_json(app::get_startup_profile()); });
}

}  // namespace vantrel::commands
