#include "config/page_write_rule.h"

#include <algorithm>
#include <array>

#include "app/instance_lock.h"
#include "app/preferences.h"
#include "app/wake_handoff.h"
#include "config/update_install.h"
#include "platform/files.h"
#include "recording/recording_session_file.h"

namespace vantrel::config {
namespace {

namespace fs = std::filesystem;

bool well_formed(const fs::path& path) {
    return path.is_absolute() && path.native().find('\0') == std::string::npos &&
           std::none_of(path.begin(), path.end(), [](const fs::path& part) { return part == ".."; });
}

// The part of `path` strictly below `folder`; nothing when it is not below.
std::optional<fs::path> strictly_below(const fs::path& folder, const fs::path& path) {
    if (folder.empty() || !folder.is_absolute()) return std::nullopt;
    const fs::path base = lexical_normal_form(folder);
    auto [base_end, path_end] = std::mismatch(base.begin(), base.end(), path.begin(), path.end());
    if (base_end != base.end() || path_end == path.end()) return std::nullopt;
    fs::path rest;
    for (auto part = path_end; part != path.end(); ++part) rest /= *part;
    return rest;
}

// The files the program itself keeps in the data folder: the instance lock,
// the wake signal, the upload queue and its results, preferences, the window
// state and the recording mark, with their lock and temporary files
// ("queue.json.lock", "wake.json.4242.tmp").
constexpr std::array<std::string_view, 8> kOwnFiles = {
    app::kInstanceLockFileName,
    "vantrel.lock",
    app::kWakeFileName,
    "queue.json",
    "results.json",
    app::kPreferencesFileName,
    "window_state.json",
    recording::kRecordingSessionFileName,
};

bool is_own_file(std::string_view name) {
    return std::any_of(kOwnFiles.begin(), kOwnFiles.end(), [name](std::string_view own) {
        return name == own || (name.starts_with(own) && name[own.size()] == '.');
    });
}

// Whether `path` (tidy) is the program's own business under the data folder:
// the per-user install folder and everything in it, or one of its files.
bool is_kept_by_the_program(const BaseFolders& folders, const fs::path& path) {
    auto below = strictly_below(folders.app_data, path);
    if (!below) return false;
    const fs::path first = *below->begin();
    const fs::path install_folder = InstallFolder::in_data_folder(folders.app_data).root.filename();
    if (first == install_folder) return true;
    return std::next(below->begin()) == below->end() && is_own_file(first.native());
}

}  // namespace

std::optional<SavedPath> remember_saved_path(const fs::path& chosen) {
    if (!well_formed(chosen)) return std::nullopt;
    const fs::path path = lexical_normal_form(chosen);
    if (!path.has_filename() || path == path.root_path()) return std::nullopt;
    auto folder = platform::resolved_path(path.parent_path());
    if (!folder) return std::nullopt;
    return SavedPath{path, *folder, path.filename()};
}

std::expected<WriteTarget, std::string> page_write_target(const AllowedCall& call, const BaseFolders& folders,
                                                          const fs::path& path, const std::optional<SavedPath>& saved) {
    if (!well_formed(path)) return std::unexpected(forbidden_path_refusal(path));
    const fs::path normal = lexical_normal_form(path);
    // The saved path's folder is walked from the root: a link planted on the
    // way since the user chose it is not followed.
    if (saved && normal == saved->chosen)
        return WriteTarget{saved->folder.root_path(), saved->folder.relative_path() / saved->name, false};

    // The log folder lies inside the data folder; it is listed for when it
    // does not.
    // The installed program and the program's own files are never the page's
    // to write, whichever of the program's folders the path falls in.
    if (is_kept_by_the_program(folders, normal)) return std::unexpected(forbidden_path_refusal(path));
    const std::array program_folders = {&folders.app_config, &folders.app_data, &folders.app_local_data,
                                        &folders.app_cache, &folders.app_log};
    for (const fs::path* folder : program_folders) {
        auto below = strictly_below(*folder, normal);
        if (!below) continue;
        if (auto in_scope = check_path_scope(call, folders, normal); !in_scope)
            return std::unexpected(forbidden_path_refusal(path));
        return WriteTarget{lexical_normal_form(*folder), *below, true};
    }
    return std::unexpected(forbidden_path_refusal(path));
}

}  // namespace vantrel::config
