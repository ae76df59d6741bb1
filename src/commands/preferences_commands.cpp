#include "commands/preferences_commands.h"

#include "app/secure_store.h"
#include "backend/dropped_audio_file.h"

namespace vantrel::commands {

namespace {

CommandReply bytes_as_numbers(backend::OpenedDroppedFile& opened) {
    Json bytes = Json::array();
    auto& numbers = bytes.get_ref<Json::array_t&>();
    backend::DroppedFileSink sink{
        [&](std::uint64_t size) { numbers.reserve(static_cast<std::size_t>(size)); },
        [&](std::span<const std::uint8_t> piece) {
            for (std::uint8_t byte : piece) numbers.emplace_back(byte);
        },
    };
    auto read = backend::read_opened_dropped_file(opened, sink);
    if (!read) return std::unexpected(std::move(read.error()));
    return bytes;
}

}  // namespace

CommandReply dropped_audio_file_reply(const std::string& path) { return dropped_audio_file_reply(CallContext{}, path); }

CommandReply dropped_audio_file_reply(const CallContext& call, const std::string& path) {
    auto opened = backend::open_dropped_audio_file(path);
    if (!opened) return std::unexpected(std::move(opened.error()));
    if (call.send_file) return call.send_file(FileBytes{std::move(opened->file), opened->size});
    return bytes_as_numbers(*opened);
}

void register_preferences_commands(CommandDispatcher& dispatcher) {
    register_preferences_commands(dispatcher, app::credential_store());
}

void register_preferences_commands(CommandDispatcher& dispatcher, platform::SecretStore& secrets) {
    dispatcher.add<>("get_desktop_preferences", CommandKind::Sync, {}, []() -> CommandReply {
        return app::to_json(app::load_desktop_preferences());
    });
    dispatcher.add<app::DesktopPreferences>(
        "set_desktop_preferences", CommandKind::Sync, {"preferences"},
        [](app::DesktopPreferences preferences) -> CommandReply {
            auto saved = app::save_desktop_preferences(preferences);
            if (!saved) return std::unexpected(std::move(saved.error()));
            return nullptr;
        });

    dispatcher.add<std::string>("secure_get", CommandKind::Sync, {"key"}, [&secrets](std::string key) -> CommandReply {
        auto secret = app::secure_get(secrets, key);
        if (!secret) return std::unexpected(std::move(secret.error()));
        if (!*secret) return nullptr;
        return Json(std::move(**secret));
    });
    dispatcher.add<std::string, std::string>(
        "secure_set", CommandKind::Sync, {"key", "value"}, [&secrets](std::string key, std::string value) -> CommandReply {
            auto stored = app::secure_set(secrets, key, value);
            if (!stored) return std::unexpected(std::move(stored.error()));
            return nullptr;
        });
    dispatcher.add<std::string>("secure_delete", CommandKind::Sync, {"key"}, [&secrets](std::string key) -> CommandReply {
        auto removed = app::secure_delete(secrets, key);
        if (!removed) return std::unexpected(std::move(removed.error()));
        return nullptr;
    });

    // Up to 500 MiB from the disk: never on the calling (GTK) thread.
    dispatcher.add<std::string>("read_dropped_audio_file", CommandKind::Serial, {"path"},
                                [](const CallContext& call, std::string path) {
                                    return dropped_audio_file_reply(call, path);
                                });
}

}  // namespace vantrel::commands
