/*
 * Serves the bytes of a dropped audio file to the page, but only for paths of the last drop.
 * remember_dropped_paths replaces the shared list, and the command searches it through
 * is_dropped_path before anything is opened. The opened file then goes to the caller's send_file
 * or, without one, is read piece by piece into a JSON array.
 */
#include "commands/dropped_file_command.h"

#include <algorithm>
#include <mutex>

#include "backend/dropped_audio_file.h"

namespace vantrel::commands {

namespace {

// The paths of the last drop, for the life of the process.
struct LastDrop {
    // Held for every read and write of `paths`, since a drop may replace the list while a command
    // searches it.
    std::mutex mutex;
    std::vector<std::string> paths;
};

LastDrop& last_drop() {
    static LastDrop* drop = new LastDrop;  // never destroyed: drops may come while the process exits
    return *drop;
}

CommandReply bytes_as_numbers(backend::OpenedDroppedFile& opened) {
    Json bytes = Json::array();
    // The vector inside `bytes`, so the sink fills the reply in place: file bytes 00 7f ff end up
    // as [0,127,255].
    auto& numbers = bytes.get_ref<Json::array_t&>();
    backend::DroppedFileSink sink{
        [&](std::uint64_t size) { numbers.reserve(static_cast<std::size_t>(size)); },
        [&](std::span<const std::uint8_t> piece) {
            for (std::uint8_t byte : piece) numbers.emplace_back(byte);
        },
    };
    auto read = backend::read_opened_dropped_file(opened, sink);
    // A read that fails midway drops the numbers gathered so far; the reply is then only the
    // error.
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

void register_dropped_file_command(CommandDispatcher& dispatcher) {
    dispatcher.add<std::string>("read_dropped_audio_file", CommandKind::Serial, {"path"},
                                [](const CallContext& call, std::string path) -> CommandReply {
                                    // This comes before the open, so a refused path never reaches
                                    // the file system.
                                    if (!is_dropped_path(path))
                                        return std::unexpected("Fichier non déposé sur la fenêtre: " + path);
                                    return dropped_audio_file_reply(call, path);
                                });
}

void remember_dropped_paths(std::vector<std::string> paths) {
    LastDrop& drop = last_drop();
    std::lock_guard lock(drop.mutex);
    drop.paths = std::move(paths);
}

bool is_dropped_path(std::string_view path) {
    LastDrop& drop = last_drop();
    std::lock_guard lock(drop.mutex);
    return std::ranges::find(drop.paths, path) != drop.paths.end();
}

}  // namespace vantrel::commands
