/*
 * Gives the page read, write and delete access to stored secrets by key. The three bodies share
 * one store, forward to the app layer's functions and turn a failure into a rejection with its
 * text.
 */
#include "commands/keyring_commands.h"

#include <string>

#include "app/secure_store.h"

namespace vantrel::commands {

void register_keyring_commands(CommandDispatcher& dispatcher) {
    register_keyring_commands(dispatcher, app::credential_store());
}

// The bodies keep a reference to `secrets`, not a copy, so the store must outlive the dispatcher's
// use of these commands.
void register_keyring_commands(CommandDispatcher& dispatcher, platform::SecretStore& secrets) {
    dispatcher.add<std::string>("secure_get", CommandKind::Sync, {"key"}, [&secrets](std::string key) -> CommandReply {
        auto secret = app::secure_get(secrets, key);
        if (!secret) return std::unexpected(std::move(secret.error()));
        // Two levels are unpacked here: the outer one failed or succeeded, the inner one holds a
        // secret or nothing. Nothing stored is a null reply, which the page can tell from a failed
        // read.
        if (!*secret) return nullptr;
        return Json(std::move(**secret));
    });
    dispatcher.add<std::string, std::string>("secure_set", CommandKind::Sync, {"key", "value"},
                                             [&secrets](std::string key, std::string value) -> CommandReply {
                                                 auto stored = app::secure_set(secrets, key, value);
                                                 if (!stored) return std::unexpected(std::move(stored.error()));
                                                 return nullptr;
                                             });
    dispatcher.add<std::string>("secure_delete", CommandKind::Sync, {"key"},
                                [&secrets](std::string key) -> CommandReply {
                                    auto removed = app::secure_delete(secrets, key);
                                    if (!removed) return std::unexpected(std::move(removed.error()));
                                    return nullptr;
                                });
}

}  // namespace vantrel::commands
