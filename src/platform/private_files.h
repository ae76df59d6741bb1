#pragma once
// Files and folders that only this user may read: everything the program
// keeps (meeting audio, the queue, logs, preferences) goes through here.
// Folders are created 0700 and files 0600; a file that already exists with
// wider permissions is narrowed to 0600 when opened for writing.

#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "platform/unique_fd.h"

namespace vantrel::platform {

// Creates `folder` and every missing parent, each 0700. An existing folder
// (or a link to one) is success; a file in the way fails with EEXIST, a file
// in place of a parent with ENOTDIR.
std::expected<void, std::error_code> create_private_dirs(const std::filesystem::path& folder);

enum class OpenMode {
    Append,   // write-only, every write goes to the end; created when missing
    Replace,  // write-only, emptied first; created when missing
};

// Opens `file` for writing as described above (close-on-exec).
std::expected<UniqueFd, std::error_code> open_private_file(const std::filesystem::path& file, OpenMode mode);

// Writes every byte, retrying after interruptions; fails on any other error
// or when the system accepts nothing.
std::expected<void, std::error_code> write_all(int fd, std::string_view bytes);

// Replaces the contents of `file` in place with `bytes` (0600).
std::expected<void, std::error_code> write_private_file(const std::filesystem::path& file, std::string_view bytes);

}  // namespace vantrel::platform
