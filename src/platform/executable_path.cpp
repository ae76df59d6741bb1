/*
 * Finds the running executable through /proc and decides from the folders around it which path
 * should start the program later. Both deciding functions take the program's own path and compare
 * its folder's name with the target of a link named "current" beside that folder.
 */
#include "platform/executable_path.h"

#include <unistd.h>

#include <climits>
#include <string_view>

namespace vantrel::platform {

FileResult<std::string> own_executable_path() {
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", target.data(), target.size());
    if (length < 0) return std::unexpected(FileError::last());
    // readlink cuts a long target without an error, so a full buffer may hold only part of the
    // path.
    if (static_cast<std::size_t>(length) >= target.size()) return std::unexpected(FileError(ENAMETOOLONG));
    target.resize(static_cast<std::size_t>(length));
    constexpr std::string_view kDeleted = " (deleted)";
    // A file whose real name ends this way still exists under it and keeps its full name.
    if (target.ends_with(kDeleted) && !path_exists(target)) target.resize(target.size() - kDeleted.size());
    return target;
}

FileResult<std::string> program_to_start() {
    auto own = own_executable_path();
    if (!own) return own;
    const std::filesystem::path program(*own);
    const auto version_folder = program.parent_path();
    const auto current = version_folder.parent_path() / "current";
    auto target = platform::read_symlink(current);
    // With app/current naming 1.2, app/1.2/tool becomes app/current/tool; a missing link or
    // another version leaves the own path.
    if (!target || target->filename() != version_folder.filename()) return own;
    return (current / program.filename()).string();
}

std::optional<std::string> newer_installed_program() {
    auto own = own_executable_path();
    if (!own) return std::nullopt;
    const std::filesystem::path program(*own);
    const auto version_folder = program.parent_path();
    const auto current = version_folder.parent_path() / "current";
    auto target = platform::read_symlink(current);
    // Only a link to a sibling folder, as an install writes it.
    if (!target || target->is_absolute() || target->has_parent_path() || *target == version_folder.filename())
        return std::nullopt;
    const auto newer = current / program.filename();
    if (::access(newer.c_str(), X_OK) != 0) return std::nullopt;
    return newer.string();
}

}  // namespace vantrel::platform
