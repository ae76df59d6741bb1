#include "config/page_write_rule.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "platform/files.h"

namespace vantrel::config {
namespace {

namespace fs = std::filesystem;

std::string forbidden_path(const fs::path& path) { return fmt::format("forbidden path: {}", path.string()); }

// "/a/./b//" → "/a/b".
fs::path tidy(const fs::path& path) {
    fs::path normal = path.lexically_normal();
    if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
    return normal;
}

bool well_formed(const fs::path& path) {
    return path.is_absolute() && path.native().find('\0') == std::string::npos &&
           std::none_of(path.begin(), path.end(), [](const fs::path& part) { return part == ".."; });
}

// The part of `path` strictly below `folder`; nothing when it is not below.
std::optional<fs::path> strictly_below(const fs::path& folder, const fs::path& path) {
    if (folder.empty() || !folder.is_absolute()) return std::nullopt;
    const fs::path base = tidy(folder);
    auto [base_end, path_end] = std::mismatch(base.begin(), base.end(), path.begin(), path.end());
    if (base_end != base.end() || path_end == path.end()) return std::nullopt;
    fs::path rest;
    for (auto part = path_end; part != path.end(); ++part) rest /= *part;
    return rest;
}

}  // namespace

std::optional<SavedPath> remember_saved_path(const fs::path& chosen) {
    if (!well_formed(chosen)) return std::nullopt;
    const fs::path path = tidy(chosen);
    if (!path.has_filename() || path == path.root_path()) return std::nullopt;
    auto folder = platform::resolved_path(path.parent_path());
    if (!folder) return std::nullopt;
    return SavedPath{path, *folder, path.filename()};
}

std::expected<WriteTarget, std::string> page_write_target(const AllowedCall& call, const BaseFolders& folders,
                                                          const fs::path& path,
                                                          const std::optional<SavedPath>& saved) {
    if (!well_formed(path)) return std::unexpected(forbidden_path(path));
    const fs::path normal = tidy(path);
    // The saved path's folder is walked from the root: a link planted on the
    // way since the user chose it is not followed.
    if (saved && normal == saved->chosen)
        return WriteTarget{saved->folder.root_path(), saved->folder.relative_path() / saved->name, false};

    // The log folder lies inside the data folder; it is listed for when it
    // does not.
    const std::array program_folders = {&folders.app_config, &folders.app_data, &folders.app_local_data,
                                        &folders.app_cache, &folders.app_log};
    for (const fs::path* folder : program_folders) {
        auto below = strictly_below(*folder, normal);
        if (!below) continue;
        if (auto in_scope = check_path_scope(call, folders, normal); !in_scope)
            return std::unexpected(forbidden_path(path));
        return WriteTarget{tidy(*folder), *below, true};
    }
    return std::unexpected(forbidden_path(path));
}

}  // namespace vantrel::config
