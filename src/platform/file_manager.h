#pragma once
// Showing a file in the desktop's file manager.

#include <expected>
#include <filesystem>
#include <string>

namespace vantrel::platform {

// Asks the file manager of the session (org.freedesktop.FileManager1
// ShowItems on the session bus) to open the file's folder with the file
// selected. Blocks for the call, at most a few seconds: never on the GTK
// thread. The bus's or the service's text when it cannot.
std::expected<void, std::string> show_item_in_file_manager(const std::filesystem::path& absolute_path);

}  // namespace vantrel::platform
