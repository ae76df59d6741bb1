#pragma once
// The desktop's credential store: the Secret Service of the session bus
// (GNOME Keyring, KWallet, KeePassXC) reached through libsecret. Each entry
// is an item with the attributes service = the application identifier and
// account = the key, so other Secret Service clients see it too:
//   secret-tool lookup service com.vantrel.desktop account KEY
// Secrets are UTF-8 text. Nothing is cached and nothing ever falls back to a
// file: without a Secret Service, every call fails.
//
// The calls block on D-Bus (and may wait for an unlock prompt): they are
// safe from any thread and belong on a worker, not on the window's thread.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel::platform {

// What names one entry. make() refuses what the store cannot hold as an
// attribute (a NUL character, text that is not UTF-8).
struct SecretEntry {
    std::string service;
    std::string account;

    static std::expected<SecretEntry, std::string> make(std::string_view service, std::string_view account);
};

class SecretStore {
public:
    virtual ~SecretStore() = default;
    // The secret, or nothing when the store has no entry; the error is the
    // store's text.
    virtual std::expected<std::optional<std::string>, std::string> read(const SecretEntry& entry) = 0;
    // Creates the entry or replaces its secret.
    virtual std::expected<void, std::string> write(const SecretEntry& entry, std::string_view secret) = 0;
    // Succeeds also when there was no entry.
    virtual std::expected<void, std::string> remove(const SecretEntry& entry) = 0;
};

// The Secret Service of the session bus, the collection behind its
// "default" alias for new entries.
std::unique_ptr<SecretStore> make_secret_service_store();

}  // namespace vantrel::platform
