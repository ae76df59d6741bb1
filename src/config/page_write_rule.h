#pragma once
// Where the page's file writes ("plugin:fs|write_file") may go: inside the
// program's own folders (configuration, data, local data, cache, logs), or
// to exactly the path the window's last save dialog returned. Under the data
// folder, the per-user install folder ("app/<version>/...") and the files the
// program keeps there itself (wake.json, vantrel.pid, queue.json,
// preferences.json, ...) are not written either. The user's
// other folders (home, documents, downloads, desktop) and the temporary
// folder are not written to on the page's say-so alone.
//
// Paths are absolute and compared in their tidy form ("." and repeated or
// trailing "/" do not count); one with a ".." component is refused. What is
// written is found again on disk without following a link planted after the
// decision: a program folder is opened as it is and everything below it is
// walked without following links; a saved path's folder is the one the
// dialog's choice resolved to when the user made it, walked from the root
// without following links.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "config/capability_table.h"

namespace vantrel::config {

// The path a save dialog returned, as the user chose it.
struct SavedPath {
    std::filesystem::path chosen;  // tidy form of the returned path
    std::filesystem::path folder;  // its folder, links resolved when it was chosen
    std::filesystem::path name;    // its file name
};

// Nothing when the path is not absolute with a file name, or its folder
// cannot be resolved (it does not exist).
std::optional<SavedPath> remember_saved_path(const std::filesystem::path& chosen);

// Where an allowed write lands: a folder opened as it is, and the path below
// it that is walked without following links.
struct WriteTarget {
    std::filesystem::path anchor;
    std::filesystem::path below;
    bool program_folder = false;  // the file is the program's (written owner-only)
};

// The target of a write of `path`, or "forbidden path: {}". A path of a
// program folder must also pass the call's scopes.
std::expected<WriteTarget, std::string> page_write_target(const AllowedCall& call, const BaseFolders& folders,
                                                          const std::filesystem::path& path,
                                                          const std::optional<SavedPath>& saved);

}  // namespace vantrel::config
