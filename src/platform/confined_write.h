#pragma once
// Writing a whole file at a place given as a folder the caller trusts and a
// path below it that must hold no symbolic link: the folder is opened as it
// is (links in it followed), every folder below it is entered without
// following a link, and the file's own name is never followed either. A
// link anywhere below the folder fails with ELOOP, so a link planted there
// cannot send the write elsewhere.
//
// The file is replaced atomically: the bytes go to a new temporary sibling
// (created exclusively, never through a link), reach the disk, and then take
// the file's name; the folder is synced. A failed write leaves the file as it
// was and removes the temporary one.

#include <cstdint>
#include <filesystem>
#include <span>

#include "platform/files.h"

namespace vantrel::platform {

enum class NewFilePermissions {
    OwnerOnly,    // 0600, also when an existing file is replaced
    UserDefault,  // a new file 0666 less the umask; a replaced one keeps its permissions
};

// `anchor` is an absolute folder; `below` a relative path of plain names
// (no "." or ".." component, not empty). Fails with EINVAL for a path of
// another form, ELOOP for a link below the anchor, EISDIR when the name is a
// folder, EINVAL when it is anything else but a regular file, and with the
// system's error otherwise (ENOENT for a missing folder: none is created).
FileResult<void> replace_file_below(const std::filesystem::path& anchor, const std::filesystem::path& below,
                                    std::span<const std::uint8_t> bytes, NewFilePermissions permissions);

}  // namespace vantrel::platform
