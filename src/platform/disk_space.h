#pragma once
// Free room on the file system that holds a path.

#include <cstdint>
#include <expected>
#include <filesystem>

#include "platform/os_error.h"

namespace vantrel::platform {

// The bytes an unprivileged user may still write on the file system that
// holds `path` (statvfs: available blocks × fragment size), whichever mount
// holds it. A count beyond 64 bits is capped.
std::expected<std::uint64_t, std::error_code> available_bytes(const std::filesystem::path& path);

}  // namespace vantrel::platform
