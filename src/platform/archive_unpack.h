#pragma once
// Unpacks a gzip-compressed tar archive (libarchive) into a new folder,
// keeping every entry inside it.
//
// Refused, and the whole unpacking failed: an absolute name, a name with a
// ".." component, a symbolic link whose target is absolute or leads out of
// the folder, a hard link to anything but a file unpacked before it, a name
// that passes through a link, a name given twice, and every entry that is
// not a file, a folder or a link (devices, FIFOs, sockets). Folders are made
// 0700, files 0600 (0700 when the archive marks them executable); owners,
// times and extended attributes are not restored. Everything is synced to
// the disk before success is answered.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace vantrel::platform {

struct UnpackSummary {
    std::uint64_t entries = 0;
    std::uint64_t bytes = 0;
};

// `destination` must not exist; it is created 0700. On failure it is removed
// again, with whatever was unpacked into it. The failure's text names the
// entry and the reason.
std::expected<UnpackSummary, std::string> unpack_tar_gz(const std::filesystem::path& archive,
                                                        const std::filesystem::path& destination);

}  // namespace vantrel::platform
