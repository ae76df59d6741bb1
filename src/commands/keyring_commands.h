#pragma once
// The page's commands over the user's keyring (all synchronous):
//   secure_get {key}, secure_set {key, value}, secure_delete {key}

#include "commands/dispatcher.h"
#include "platform/secret_store.h"

namespace vantrel::commands {

// The commands use `secrets` (the process's credential store when not given).
void register_keyring_commands(CommandDispatcher& dispatcher);
void register_keyring_commands(CommandDispatcher& dispatcher, platform::SecretStore& secrets);

}  // namespace vantrel::commands
