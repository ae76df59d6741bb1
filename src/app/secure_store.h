#pragma once
// The page's store for secrets (the session token): a key-value store over
// the desktop's credential store, under the application identifier as
// service and the key as account. No encryption, cache or key list of our
// own: each call goes straight to the store. Nothing is logged or printed,
// and a secret never appears in an error text.
//
// Errors, "keyring" naming the credential store:
//   "keyring entry init failed: {}"          the key cannot name an entry
//   "keyring get failed for '{key}': {}"     (and set, delete) the store's text,
//                                            e.g. when no Secret Service runs
//
// The calls block until the store answers (see platform/secret_store.h).

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/secret_store.h"

namespace vantrel::app {

inline constexpr const char* kCredentialService = "com.vantrel.desktop";

// The stored text, or nothing when there is no entry for the key.
std::expected<std::optional<std::string>, std::string> secure_get(platform::SecretStore& store, std::string_view key);
// Creates the entry or replaces its value.
std::expected<void, std::string> secure_set(platform::SecretStore& store, std::string_view key, std::string_view value);
// Also succeeds when there was no entry.
std::expected<void, std::string> secure_delete(platform::SecretStore& store, std::string_view key);

// The process's credential store: the Secret Service of the session bus.
platform::SecretStore& credential_store();

}  // namespace vantrel::app
