/*
 * Reads, writes and deletes text secrets in a credential store the caller passes in. The three
 * calls share one path: the key becomes an entry, the store is asked, and its error text is
 * wrapped with the operation and the key. credential_store() supplies the store for the process.
 */
#include "app/secure_store.h"

#include <memory>

#include <fmt/format.h>

namespace vantrel::app {
namespace {

constexpr const char* kStoreWord = "keyring";

// Failing here means the store was never asked, so the text names neither operation nor key.
std::expected<platform::SecretEntry, std::string> entry_for(std::string_view key) {
    auto entry = platform::SecretEntry::make(kCredentialService, key);
    if (!entry) return std::unexpected(fmt::format("{} entry init failed: {}", kStoreWord, entry.error()));
    return entry;
}

std::string failed(std::string_view operation, std::string_view key, std::string_view why) {
    return fmt::format("{} {} failed for '{}': {}", kStoreWord, operation, key, why);
}

}  // namespace

std::expected<std::optional<std::string>, std::string> secure_get(platform::SecretStore& store, std::string_view key) {
    auto entry = entry_for(key);
    if (!entry) return std::unexpected(entry.error());
    auto secret = store.read(*entry);
    if (!secret) return std::unexpected(failed("get", key, secret.error()));
    // A missing entry passes through as a success holding nothing, so callers can tell it from a
    // failed read.
    return secret;
}

std::expected<void, std::string> secure_set(platform::SecretStore& store, std::string_view key,
                                            std::string_view value) {
    // A bad key is reported before the value is looked at.
    auto entry = entry_for(key);
    if (!entry) return std::unexpected(entry.error());
    // The keyring keeps text up to its first NUL: such a value could never be
    // read back whole.
    if (value.find('\0') != std::string_view::npos)
        return std::unexpected(failed("set", key, "invalid value: NUL character"));
    auto written = store.write(*entry, value);
    if (!written) return std::unexpected(failed("set", key, written.error()));
    return {};
}

std::expected<void, std::string> secure_delete(platform::SecretStore& store, std::string_view key) {
    auto entry = entry_for(key);
    if (!entry) return std::unexpected(entry.error());
    auto removed = store.remove(*entry);
    if (!removed) return std::unexpected(failed("delete", key, removed.error()));
    return {};
}

platform::SecretStore& credential_store() {
    // Built by the first call; the language makes concurrent first calls wait for it.
    static const std::unique_ptr<platform::SecretStore> store = platform::make_secret_service_store();
    return *store;
}

}  // namespace vantrel::app
