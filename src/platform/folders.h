#pragma once
// The per-user folders the desktop gives an application (XDG base directories).

#include <filesystem>
#include <optional>

namespace vantrel::platform {

// $XDG_DATA_HOME when absolute, else ~/.local/share; nothing without a home.
std::optional<std::filesystem::path> roaming_data_folder();
// $XDG_STATE_HOME when absolute, else ~/.local/state; nothing without a home.
std::optional<std::filesystem::path> local_data_folder();
// $XDG_CACHE_HOME when absolute, else ~/.cache; nothing without a home.
std::optional<std::filesystem::path> user_cache_folder();
// $XDG_CONFIG_HOME when absolute, else ~/.config; nothing without a home.
std::optional<std::filesystem::path> user_config_folder();

}  // namespace vantrel::platform
