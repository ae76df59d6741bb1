/*
 * Reads, stores and deletes secrets in the desktop's Secret Service through libsecret's blocking
 * calls. Each operation starts with connect and identifies the entry by the same two attributes.
 * read and remove go through find_items, which reports an item that is still locked as an error,
 * while write stores directly. Library objects are held by the unique_ptr aliases, and library
 * errors leave as text.
 */
#include <libsecret/secret.h>

#include <fmt/format.h>

#include <memory>

#include "platform/glib_handles.h"
#include "platform/secret_store.h"

namespace vantrel::platform {
namespace {

// Items are found by their two attributes whoever stored them (the schema's
// name is not matched), and other clients find ours the same way.
const SecretSchema kSchema = {
    "com.vantrel.desktop",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

struct HashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
// Drops the reference on each item and frees the list nodes. An empty GList is a null pointer, for
// which unique_ptr does not call the deleter.
struct ItemListFree {
    void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};

using Error = std::unique_ptr<GError, GErrorFree>;
using Service = std::unique_ptr<SecretService, GObjectUnref>;
using Attributes = std::unique_ptr<GHashTable, HashTableUnref>;
using Value = std::unique_ptr<SecretValue, ValueUnref>;
using Items = std::unique_ptr<GList, ItemListFree>;

std::string text_of(const GError* error) { return error && error->message ? error->message : "unknown error"; }

// The table gets no destroy functions, so releasing it frees neither keys nor values. The entry
// must stay unchanged while the table is in use.
Attributes attributes_of(const SecretEntry& entry) {
    Attributes attributes(g_hash_table_new(g_str_hash, g_str_equal));
    // The table borrows the strings: the entry outlives it.
    g_hash_table_insert(attributes.get(), const_cast<char*>("service"), const_cast<char*>(entry.service.c_str()));
    g_hash_table_insert(attributes.get(), const_cast<char*>("account"), const_cast<char*>(entry.account.c_str()));
    return attributes;
}

std::expected<Service, std::string> connect() {
    GError* raw = nullptr;
    // Secrets travel over a session, and asking for it here makes a failure to open one show up as
    // a connect error.
    Service service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw));
    Error error(raw);
    if (!service) return std::unexpected("no Secret Service on the session bus (" + text_of(error.get()) + ")");
    return service;
}

// Every item of the entry, unlocked when the store can unlock it.
std::expected<Items, std::string> find_items(SecretService* service, const SecretEntry& entry, bool load_secrets) {
    // Without SECRET_SEARCH_ALL only one match would come back, and remove could leave duplicates
    // behind. Secrets are loaded for read alone; deleting does not need them.
    auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK |
                                                (load_secrets ? SECRET_SEARCH_LOAD_SECRETS : 0));
    GError* raw = nullptr;
    Items items(secret_service_search_sync(service, &kSchema, attributes_of(entry).get(), flags, nullptr, &raw));
    Error error(raw);
    // A search without matches also yields a null list, so the error, not the list, tells failure
    // from "nothing found".
    if (error) return std::unexpected(text_of(error.get()));
    // An unlock can be declined and the search still succeed. One locked item fails the whole
    // call, so remove deletes nothing in that case.
    for (GList* node = items.get(); node != nullptr; node = node->next) {
        if (secret_item_get_locked(SECRET_ITEM(node->data)))
            return std::unexpected(std::string("the keyring is locked and was not unlocked"));
    }
    return items;
}

class SecretServiceStore final : public SecretStore {
public:
    std::expected<std::optional<std::string>, std::string> read(const SecretEntry& entry) override {
        auto service = connect();
        if (!service) return std::unexpected(service.error());
        auto items = find_items(service->get(), entry, true);
        if (!items) return std::unexpected(items.error());
        // No match is a success without a value, distinct from the errors above.
        if (*items == nullptr) return std::nullopt;
        // With several matches the first in the list is used. The secret is there only because the
        // search was told to load it.
        Value value(secret_item_get_secret(SECRET_ITEM(items->get()->data)));
        if (!value) return std::unexpected(std::string("the entry's secret could not be loaded"));
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.get(), &length);
        // Given an explicit length, the check also rejects NUL bytes inside the secret.
        if (!g_utf8_validate(bytes, static_cast<gssize>(length), nullptr))
            return std::unexpected(std::string("the stored secret is not UTF-8 text"));
        return std::string(bytes, length);
    }

    std::expected<void, std::string> write(const SecretEntry& entry, std::string_view secret) override {
        auto service = connect();
        if (!service) return std::unexpected(service.error());
        // The length is passed because a string_view need not end in NUL.
        Value value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
        // The label is for display in keyring programs and plays no part in the search: account
        // KEY and service com.vantrel.desktop give "KEY (com.vantrel.desktop)".
        const std::string label = fmt::format("{} ({})", entry.account, entry.service);
        GError* raw = nullptr;
        gboolean stored = secret_service_store_sync(service->get(), &kSchema, attributes_of(entry).get(),
                                                    SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(), nullptr,
                                                    &raw);
        Error error(raw);
        if (!stored) return std::unexpected(text_of(error.get()));
        return {};
    }

    std::expected<void, std::string> remove(const SecretEntry& entry) override {
        auto service = connect();
        if (!service) return std::unexpected(service.error());
        auto items = find_items(service->get(), entry, false);
        if (!items) return std::unexpected(items.error());
        // An empty list skips the loop and succeeds. The first failed deletion ends it, with the
        // items before it already gone; calling again takes up what is left.
        for (GList* node = items->get(); node != nullptr; node = node->next) {
            GError* raw = nullptr;
            gboolean deleted = secret_item_delete_sync(SECRET_ITEM(node->data), nullptr, &raw);
            Error error(raw);
            if (!deleted) return std::unexpected(text_of(error.get()));
        }
        return {};
    }
};

// attributes_of passes these texts on as C strings, which end at the first NUL: "a", NUL, "b"
// would otherwise name the same entry as "a".
bool usable_attribute(std::string_view text) {
    return text.find('\0') == std::string_view::npos &&
           g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

}  // namespace

std::expected<SecretEntry, std::string> SecretEntry::make(std::string_view service, std::string_view account) {
    if (!usable_attribute(service))
        return std::unexpected(std::string("invalid service name: NUL character or not UTF-8"));
    if (!usable_attribute(account)) return std::unexpected(std::string("invalid key: NUL character or not UTF-8"));
    return SecretEntry{std::string(service), std::string(account)};
}

std::unique_ptr<SecretStore> make_secret_service_store() { return std::make_unique<SecretServiceStore>(); }

}  // namespace vantrel::platform
