#pragma once
// Start at login: a desktop entry in the user's autostart folder
// ($XDG_CONFIG_HOME/autostart/vantrel.desktop) that starts this program.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel::desktop {

// The entry's path; nothing without a home folder.
std::optional<std::filesystem::path> autostart_entry_path();

// An Exec value that starts `program` with no arguments, quoted and escaped
// by the Desktop Entry rules whatever the path holds (blanks, quotes, "$",
// "%", backslashes).
std::string desktop_exec_value(std::string_view program);

// The whole entry for `program`.
std::string autostart_entry_text(std::string_view program);

// True when the entry exists and does not say Hidden=true.
bool get_autostart_enabled();

// On: writes the entry for the running executable (atomically, replacing
// an earlier one). Off: removes it; an entry already absent is success.
// A failure is the system's text.
std::expected<void, std::string> set_autostart_enabled(bool enabled);

// Writes the entry for `program` (after an update: the program the install
// folder's `current` link starts).
std::expected<void, std::string> set_autostart_program(const std::string& program);

}  // namespace vantrel::desktop
