/*
 * Installs each version in a folder beside the others, makes `current` name it, and later clears
 * away what is no longer needed. An install unpacks into a staging folder, checks it, gives it the
 * version's name and switches the link last, so an earlier failure leaves the version that starts
 * as it was. Two other functions read the same link: one finds an installed program newer than the
 * running one, the other deletes old versions only once the linked one is running. Nothing is kept
 * in memory between calls; the folder itself is the record.
 */
#include "config/update_install.h"

#include <fmt/format.h>

#include "config/release_document.h"
#include "platform/archive_unpack.h"
#include "platform/files.h"

namespace vantrel::config {
namespace {

constexpr std::string_view kPartialSuffix = ".partial";

std::unexpected<std::string> install_failed(std::string_view why) {
    return std::unexpected(fmt::format("the update could not be installed: {}", why));
}

// Limits tidying to names that parse as versions, so a folder called "notes", say, is left alone.
bool is_version_folder_name(std::string_view name) {
    return name != "current" && !name.starts_with('.') && parse_release_version(name).has_value();
}

}  // namespace

// Takes the last part of the link's target as the version, without checking here that such a
// folder exists.
std::optional<std::string> InstallFolder::current_version() const {
    auto target = platform::read_symlink(current_link());
    if (!target) return std::nullopt;
    return target->filename().string();
}

std::optional<std::filesystem::path> newer_update_than(const InstallFolder& folder, std::string_view running_version,
                                                       const std::filesystem::path& running_program) {
    auto root = platform::resolved_path(folder.root);
    if (!root) return std::nullopt;
    // Both sides are resolved first, so a link leading out of the root counts as outside. Against
    // a root "app", "app/1.9.0/vantrel" becomes "1.9.0/vantrel" and passes, while "bin/vantrel"
    // beside it becomes "../bin/vantrel" and does not. A path that cannot be resolved counts as
    // outside too.
    auto inside = [&](const std::filesystem::path& path) {
        auto resolved = platform::resolved_path(path);
        if (!resolved) return false;
        const auto relative = resolved->lexically_relative(*root);
        return !relative.empty() && *relative.begin() != "..";
    };
    // A version of the folder itself: its own restart follows `current`.
    if (inside(running_program)) return std::nullopt;

    const auto current = folder.current_version();
    if (!current) return std::nullopt;
    auto installed = parse_release_version(*current);
    auto own = parse_release_version(running_version);
    // An equal version yields nothing, and since build data is ignored, an installed 1.9.0+b does
    // not take over from a running 1.9.0+a.
    if (!installed || !own || *installed <= *own) return std::nullopt;
    const auto program = folder.version_folder(*current) / std::string(kInstalledProgramName);
    // Only a program that lives in the folder (which then hands over no
    // further), never a link out of it.
    if (!inside(program) || !platform::is_executable_file(program)) return std::nullopt;
    return folder.current_program();
}

std::expected<void, std::string> install_update(const InstallFolder& folder, const std::filesystem::path& archive,
                                                std::string_view version) {
    // The version becomes a folder name under the root, and a "/" or a leading "." (as in "..")
    // could make it point elsewhere.
    if (version.empty() || version.find('/') != std::string_view::npos || version.starts_with('.'))
        return install_failed(fmt::format("\"{}\" is not a version name", version));
    // Has to come before the removals below, which would otherwise delete the very folder
    // `current` names.
    if (folder.current_version() == version) return {};
    if (auto made = platform::create_private_dirs(folder.root); !made)
        return install_failed(fmt::format("{}: {}", folder.root.string(), made.error().text()));

    const auto staging = folder.staging_folder(version);
    const auto target = folder.version_folder(version);
    // Left by an earlier attempt: never the running version (current names another).
    if (auto removed = platform::remove_tree(staging); !removed) return install_failed(removed.error().text());
    if (auto removed = platform::remove_tree(target); !removed) return install_failed(removed.error().text());

    auto unpacked = platform::unpack_tar_gz(archive, staging);
    if (!unpacked) return install_failed(unpacked.error());
    auto program = platform::file_status(staging / std::string(kInstalledProgramName));
    if (!program || !program->is_regular) {
        (void)platform::remove_tree(staging);
        return install_failed(fmt::format("the update holds no program \"{}\"", kInstalledProgramName));
    }
    // Only a folder that was fully unpacked and holds the program is given the version's name.
    if (auto published = platform::publish_file(staging, target); !published) {
        (void)platform::remove_tree(staging);
        return install_failed(published.error().text());
    }
    // The link holds the bare version name, relative to the root, which is also what
    // current_version reads back.
    if (auto switched = platform::replace_symlink(folder.current_link(), std::string(version)); !switched) {
        (void)platform::remove_tree(target);
        return install_failed(switched.error().text());
    }
    return {};
}

TidyReport tidy_install_folder(const InstallFolder& folder, const std::filesystem::path& running_program) {
    TidyReport report;
    auto entries = platform::folder_entries(folder.root);
    if (!entries) return report;
    const auto current = folder.current_version();
    // The new version has started when this program is the one in current's folder.
    bool current_is_running = false;
    // Without a link, or when either path cannot be resolved, the flag stays false and no old
    // version is deleted.
    if (current) {
        auto running = platform::resolved_path(running_program);
        auto installed = platform::resolved_path(folder.version_folder(*current) / std::string(kInstalledProgramName));
        current_is_running = running && installed && *running == *installed;
    }
    for (const auto& entry : *entries) {
        const std::string name = entry.filename().string();
        // A name can fit both tests: "1.9.0-rc.1.partial" also parses as a version. Being partial
        // is enough on its own, so such a folder goes whichever version is running, and it is
        // counted as partial.
        const bool partial = name.ends_with(kPartialSuffix) || name == "current.new";
        const bool old_version = current_is_running && is_version_folder_name(name) && name != *current;
        if (!partial && !old_version) continue;
        const bool removed = name == "current.new" ? platform::remove_file(entry).has_value()
                                                   : platform::remove_tree(entry).has_value();
        if (!removed) continue;
        (partial ? report.partial_removed : report.versions_removed) += 1;
    }
    return report;
}

}  // namespace vantrel::config
