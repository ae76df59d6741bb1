/*
 * Passes the page's token on to the backend module, which holds the active one; the command itself
 * keeps no copy.
 */
#include "commands/backend_commands.h"

#include <optional>
#include <string>

#include "backend/active_user_token.h"

namespace vantrel::commands {

void register_backend_commands(CommandDispatcher& dispatcher) {
    // A missing or null token clears the active one.
    dispatcher.add<std::optional<std::string>>("set_active_user_token", CommandKind::Sync, {"token"},
                                               [](std::optional<std::string> token) -> CommandReply {
                                                   backend::set_active_user_token(std::move(token));
                                                   // The reply is null whether a token was set or
                                                   // cleared, so the page cannot tell the two apart
                                                   // from it.
                                                   return nullptr;
                                               });
}

}  // namespace vantrel::commands
