/*
 * Turns start at login on or off by writing or deleting one desktop entry, and answers whether it
 * is on by reading that same file, so no second copy of the setting can disagree with it.
 * Switching on finds the program to start and passes it to set_autostart_program, which checks the
 * path, makes the folder and replaces the entry, in that order. A refused path therefore leaves an
 * earlier entry as it was. Switching off deletes the entry, while reading also accepts Hidden=true
 * as off.
 */
#include "desktop/autostart.h"

#include <glib.h>

#include <cerrno>
#include <memory>

#include "app/console.h"
#include "app/utf8_text.h"
#include "desktop/desktop_entry_exec.h"
#include "platform/executable_path.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace vantrel::desktop {
namespace {

// Entries are small; anything larger is not one we wrote.
constexpr std::size_t kEntryReadLimit = 1 << 20;

struct KeyFileFree {
    void operator()(GKeyFile* file) const { g_key_file_free(file); }
};

// True when the entry's text says Hidden=true in its [Desktop Entry] group.
bool says_hidden(const std::string& text) {
    std::unique_ptr<GKeyFile, KeyFileFree> file(g_key_file_new());
    // Text that does not parse as a key file counts as not hidden, so get_autostart_enabled
    // answers true for it.
    if (!g_key_file_load_from_data(file.get(), text.data(), text.size(), G_KEY_FILE_NONE, nullptr)) return false;
    GError* error = nullptr;
    // A missing key or a value that is no boolean gives FALSE and sets the error, which is freed
    // and otherwise ignored: an entry without a Hidden line is enabled.
    const gboolean hidden = g_key_file_get_boolean(file.get(), G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_HIDDEN,
                                                   &error);
    g_clear_error(&error);
    return hidden == TRUE;
}

}  // namespace

std::optional<std::filesystem::path> autostart_entry_path() {
    auto config = platform::user_config_folder();
    if (!config) return std::nullopt;
    return *config / "autostart" / "vantrel.desktop";
}

std::string desktop_exec_value(std::string_view program) { return exec_program_value(program, ExecQuoting::Always); }

std::string autostart_entry_text(std::string_view program) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Vantrel\n"
           "Exec=" +
           desktop_exec_value(program) +
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

bool get_autostart_enabled() {
    auto path = autostart_entry_path();
    if (!path) return false;
    // A missing file and a failed read both come back empty here; path_exists then tells them
    // apart, giving false for the first and true for the second.
    auto text = platform::read_whole_file(*path, kEntryReadLimit);
    // An entry that cannot be read is there all the same.
    if (!text) return platform::path_exists(*path);
    return !says_hidden(*text);
}

std::expected<void, std::string> set_autostart_enabled(bool enabled) {
    auto path = autostart_entry_path();
    if (!path) return std::unexpected(std::string("no home folder: the autostart folder is unknown"));
    if (!enabled) {
        auto removed = platform::remove_file(*path);
        if (!removed && removed.error().number() != ENOENT) return std::unexpected(removed.error().text());
        app::print_out("[AUTOSTART] ✅ Entrée de démarrage supprimée");
        return {};
    }
    auto program = platform::program_to_start();
    if (!program) return std::unexpected(program.error().text());
    // The inner error is passed on unchanged, and the success line is printed only once the entry
    // is in place.
    if (auto written = set_autostart_program(*program); !written) return written;
    app::print_out("[AUTOSTART] ✅ Entrée de démarrage créée");
    return {};
}

std::expected<void, std::string> set_autostart_program(const std::string& program) {
    auto path = autostart_entry_path();
    if (!path) return std::unexpected(std::string("no home folder: the autostart folder is unknown"));
    // A desktop entry is UTF-8: a path that is not could not be written
    // faithfully, and a lossy one would start nothing.
    if (!app::is_valid_utf8(program))
        return std::unexpected("the program's path is not valid UTF-8: " + app::debug_quoted(program));
    if (auto made = platform::create_private_dirs(path->parent_path()); !made)
        return std::unexpected(made.error().text());
    // Replacing in one step means a session starting meanwhile reads the old entry or the new one,
    // never half of it.
    if (auto written = platform::replace_file_atomically(*path, autostart_entry_text(program)); !written)
        return std::unexpected(written.error().text());
    return {};
}

}  // namespace vantrel::desktop
