/*
 * Shows a path in the file manager, with the desktop's opener as the second choice. The path is
 * checked, made absolute, then offered to the file manager service; only if that fails is a folder
 * opened instead. The command replies null when either way worked.
 */
#include "commands/open_path_command.h"

#include <filesystem>

#include "app/console.h"
#include "platform/file_manager.h"
#include "platform/files.h"
#include "platform/spawn.h"

namespace vantrel::commands {

std::expected<void, std::string> open_path_in_finder(const std::string& path) {
    if (path.empty() || !platform::file_status(path)) return std::unexpected("Chemin introuvable : " + path);
    std::error_code error;
    // Works on the text of the path without following links: /music/./old/../b.wav becomes
    // /music/b.wav. `error` is looked at before the result is used.
    const auto absolute = std::filesystem::absolute(path, error).lexically_normal();
    if (error) return std::unexpected(error.message());
    auto shown = platform::show_item_in_file_manager(absolute);
    if (shown) return {};
    app::print_err("[FILE-MANAGER] FileManager1.ShowItems indisponible: " + shown.error());
    // The folder that holds it. The path
    // is an argument of its own, absolute, so never taken for an option.
    auto folder = absolute.has_parent_path() ? absolute.parent_path() : absolute;
    // Only a failure to start the opener is reported; what it does afterwards is not waited for.
    if (auto started = platform::spawn_detached({"xdg-open", folder.string()}); !started)
        return std::unexpected(started.error());
    return {};
}

void register_open_path_command(CommandDispatcher& dispatcher) {
    dispatcher.add<std::string>("open_path_in_finder", CommandKind::Serial, {"path"},
                                [](std::string path) -> CommandReply {
                                    if (auto opened = open_path_in_finder(path); !opened)
                                        return std::unexpected(std::move(opened.error()));
                                    return nullptr;
                                });
}

}  // namespace vantrel::commands
