#pragma once
// Records that must never be seen half-written (preferences, queue, window
// state): the new content goes to a temporary sibling, reaches the disk, and
// only then takes the record's name. A reader sees the old or the new
// content, never a mix; a crash or a full disk mid-write leaves the old one.

#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace vantrel::platform {

// Writes `bytes` to `file` + ".tmp" (0600), flushes it (fdatasync), renames
// it over `file` and syncs the folder. On failure the temporary file is
// removed and `file` is as it was. Callers that may save the same file from
// several threads serialise their calls (the temporary name is fixed).
std::expected<void, std::error_code> replace_file_atomically(const std::filesystem::path& file,
                                                             std::string_view bytes);

// Renames `from` to `to` in the same folder, failing with EEXIST instead of
// replacing an existing `to`.
std::expected<void, std::error_code> rename_no_replace(const std::filesystem::path& from,
                                                       const std::filesystem::path& to);

}  // namespace vantrel::platform
