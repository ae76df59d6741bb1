#pragma once
// The desktop's way to this program for links of its scheme: a per-user
// desktop entry ($XDG_DATA_HOME/applications/vantrel.desktop) declaring
// x-scheme-handler/vantrel, set as that scheme's default handler. Opening a
// "vantrel://…" link then starts the program with the link as its argument.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel::desktop {

inline constexpr const char* kDeepLinkEntryName = "vantrel.desktop";
inline constexpr const char* kDeepLinkMimeType = "x-scheme-handler/vantrel";

// The entry's path; nothing without a home folder.
std::optional<std::filesystem::path> deep_link_entry_path();

// The program as the first word of an Exec value: as it is when it needs
// no quoting by the Desktop Entry rules (simple openers, xdg-open's own,
// do not unquote), else quoted and escaped; "%" doubled either way.
std::string exec_program_word(std::string_view program);

// The whole entry for `program`: Exec is the program and "%u".
std::string deep_link_entry_text(std::string_view program);

enum class EntryChange { AlreadyCurrent, Written };

// Writes the entry for the running executable when it is missing or says
// something else, and then makes it the scheme's default handler with
// xdg-mime (started with an argument vector, not waited for). A failure is
// the system's text.
std::expected<EntryChange, std::string> register_deep_link_handler();

}  // namespace vantrel::desktop
