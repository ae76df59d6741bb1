/*
 * Makes this program the desktop's handler for its link type by installing icons and a desktop
 * entry in the user's data folder, then asking xdg-mime to make that entry the default.
 * register_deep_link_handler runs these steps in order and stops at the first failure, leaving
 * what was already written in place. Files whose bytes already match are not rewritten, and an
 * entry that matches ends the call before xdg-mime is started, so repeated calls cost little.
 */
#include "desktop/deep_link_entry.h"

#include <fmt/format.h>

#include "app/console.h"
#include "app/utf8_text.h"
#include "desktop/desktop_entry_exec.h"
#include "platform/executable_path.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/notifications.h"
#include "platform/spawn.h"

namespace vantrel::desktop {
namespace {

constexpr std::size_t kDeepLinkEntryReadLimit = 1 << 20;

// A file that is missing or cannot be read counts as different and is written, its folders being
// made first.
std::expected<void, std::string> write_when_different(const std::filesystem::path& path, const std::string& bytes) {
    if (auto current = platform::read_whole_file(path, kEntryReadLimit); current && *current == bytes) return {};
    if (auto made = platform::create_private_dirs(path.parent_path()); !made)
        return std::unexpected(made.error().text());
    if (auto written = platform::replace_file_atomically(path, bytes); !written)
        return std::unexpected(written.error().text());
    return {};
}

}  // namespace

std::optional<std::filesystem::path> program_icon_path(int size) {
    auto data = platform::roaming_data_folder();
    if (!data) return std::nullopt;
    // The size fills both halves of the folder name: 48 gives icons/hicolor/48x48/apps.
    return *data / "icons" / "hicolor" / fmt::format("{0}x{0}", size) / "apps" /
           (std::string(platform::kProgramIconName) + ".png");
}

std::optional<std::filesystem::path> deep_link_entry_path() {
    auto data = platform::roaming_data_folder();
    if (!data) return std::nullopt;
    return *data / "applications" / kDeepLinkEntryName;
}

std::string exec_program_word(std::string_view program) { return exec_program_value(program, ExecQuoting::WhenNeeded); }

// The %u stays outside the program word, since a field code inside quotes would not be expanded;
// the launcher puts the clicked link there as one argument. MimeType is a list, hence the closing
// semicolon.
std::string deep_link_entry_text(std::string_view program) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Vantrel\n"
           "Exec=" +
           exec_program_word(program) +
           " %u\n"
           "Icon=" +
           std::string(platform::kProgramIconName) +
           "\n"
           "Terminal=false\n"
           "NoDisplay=true\n"
           "MimeType=" +
           std::string(kDeepLinkMimeType) + ";\n";
}

std::expected<EntryChange, std::string> register_deep_link_handler(std::span<const ProgramIconFile> icons) {
    auto path = deep_link_entry_path();
    if (!path) return std::unexpected(std::string("no home folder: the applications folder is unknown"));
    // The icon first: the entry that names it is then never without it.
    for (const ProgramIconFile& icon : icons) {
        const auto icon_path = program_icon_path(icon.size);
        if (!icon_path) return std::unexpected(std::string("no home folder: the icon folder is unknown"));
        if (auto written = write_when_different(*icon_path, icon.png); !written)
            return std::unexpected(icon_path->string() + ": " + written.error());
    }
    auto program = platform::own_executable_path();
    if (!program) return std::unexpected(program.error().text());
    if (!app::is_valid_utf8(*program))
        return std::unexpected("the program's path is not valid UTF-8: " + app::debug_quoted(*program));
    const std::string text = deep_link_entry_text(*program);
    // Compared here as well as in write_when_different, because that function does not say whether
    // it wrote, and the caller's result and the xdg-mime call both depend on it. A moved
    // executable changes the Exec line, so the entry is written and registered again.
    if (auto current = platform::read_whole_file(*path, kDeepLinkEntryReadLimit); current && *current == text)
        return EntryChange::AlreadyCurrent;
    if (auto written = write_when_different(*path, text); !written) return std::unexpected(written.error());
    // This comes after the write because xdg-mime is given only the entry's file name and has to
    // find it in the applications folder.
    if (auto started = platform::spawn_detached({"xdg-mime", "default", kDeepLinkEntryName, kDeepLinkMimeType});
        !started)
        return std::unexpected("xdg-mime: " + started.error());
    return EntryChange::Written;
}

}  // namespace vantrel::desktop
