/*
 * Finds per-user folders by looking at environment variables first and the password database last.
 * Each public function passes its own variable and default to xdg_folder, which asks home_folder
 * only when that variable is unusable. Nothing here creates a folder or checks that it exists.
 */
#include "platform/folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace vantrel::platform {
namespace {

std::optional<std::filesystem::path> home_folder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return std::filesystem::path(home);
    // Reached when HOME is unset, empty or relative, for example "me/home". getpwuid returns
    // static storage, so the path is copied out before returning.
    const passwd* entry = getpwuid(getuid());
    if (entry != nullptr && entry->pw_dir != nullptr && entry->pw_dir[0] == '/')
        return std::filesystem::path(entry->pw_dir);
    return std::nullopt;
}

// The XDG rule: the variable when it holds an absolute path, else the
// default under the home folder.
std::optional<std::filesystem::path> xdg_folder(const char* variable, const char* default_under_home) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] == '/') return std::filesystem::path(value);
    auto home = home_folder();
    if (!home) return std::nullopt;
    return *home / default_under_home;
}

}  // namespace

std::optional<std::filesystem::path> roaming_data_folder() { return xdg_folder("XDG_DATA_HOME", ".local/share"); }

std::optional<std::filesystem::path> local_data_folder() { return xdg_folder("XDG_STATE_HOME", ".local/state"); }

std::optional<std::filesystem::path> user_cache_folder() { return xdg_folder("XDG_CACHE_HOME", ".cache"); }

std::optional<std::filesystem::path> user_config_folder() { return xdg_folder("XDG_CONFIG_HOME", ".config"); }

}  // namespace vantrel::platform
