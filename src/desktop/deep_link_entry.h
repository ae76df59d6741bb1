#pragma once
// The desktop's way to this program for links of its scheme: a per-user
// desktop entry ($XDG_DATA_HOME/applications/vantrel.desktop) declaring
// x-scheme-handler/vantrel, set as that scheme's default handler. Opening a
// "vantrel://…" link then starts the program with the link as its argument.

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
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

// The whole entry for `program`: Exec is the program and "%u"; Icon names
// the program's icon in the user's icon theme.
std::string deep_link_entry_text(std::string_view program);

// The program's icon at one of the icon theme's sizes, as a PNG file.
struct ProgramIconFile {
    int size = 0;  // pixels a side
    std::string png;
};

// Where the icon of `size` pixels goes:
// $XDG_DATA_HOME/icons/hicolor/<size>x<size>/apps/vantrel.png; nothing
// without a home folder.
std::optional<std::filesystem::path> program_icon_path(int size);

enum class EntryChange { AlreadyCurrent, Written };

// Installs `icons` into the user's icon theme folder (each file rewritten
// only when it differs), writes the entry for the running executable when it
// is missing or says something else, and then makes it the scheme's default
// handler with xdg-mime (started with an argument vector, not waited for).
// The answer is about the entry. A failure is the system's text.
std::expected<EntryChange, std::string> register_deep_link_handler(std::span<const ProgramIconFile> icons);

}  // namespace vantrel::desktop
