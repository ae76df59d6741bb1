#pragma once
// What the update tests share: a throw-away minisign key pair made for the
// test with the minisign tool, and .tar.gz archives written entry by entry
// with libarchive (so that they may hold what no honest archive holds).

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/base64.h"
#include "support/scratch_folder.h"

namespace vantrel::testing {

inline std::string shell_quoted(const std::filesystem::path& path) {
    std::string text = "'";
    for (char c : path.string()) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
}

class SigningKey {
public:
    SigningKey() {
        const std::string command = "minisign -G -W -p " + shell_quoted(folder_ / "key.pub") + " -s " +
                                    shell_quoted(folder_ / "key.sec") + " >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) throw std::runtime_error("minisign -G failed");
    }
    // Base64 of the public-key file, the form the program is built with.
    std::string public_key() const { return app::base64_encode(read_file(folder_ / "key.pub")); }
    // Base64 of the signature file of `file`.
    std::string sign(const std::filesystem::path& file, bool legacy = false,
                     const std::string& trusted_comment = "") const {
        const auto signature = folder_ / "file.minisig";
        std::string command = "minisign -S" + std::string(legacy ? " -l" : "") + " -s " +
                              shell_quoted(folder_ / "key.sec") + " -m " + shell_quoted(file) + " -x " +
                              shell_quoted(signature);
        if (!trusted_comment.empty()) command += " -t " + shell_quoted(trusted_comment);
        command += " >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) throw std::runtime_error("minisign -S failed");
        return app::base64_encode(read_file(signature));
    }

private:
    ScratchFolder folder_{"vantrel-signing-key-"};
};

struct ArchiveEntry {
    std::string name;
    unsigned type = AE_IFREG;  // AE_IFREG, AE_IFDIR, AE_IFLNK, AE_IFCHR, AE_IFIFO, ...
    std::string content;       // a file's bytes
    std::string link;          // a symbolic link's target
    std::string hardlink;      // set: a hard link to this earlier name
    unsigned mode = 0644;
};

inline ArchiveEntry program_entry(const std::string& content = "#!/bin/sh\necho new\n") {
    return {.name = "vantrel", .content = content, .mode = 0755};
}

// Writes `entries` as a gzip-compressed tar file.
inline void write_tar_gz(const std::filesystem::path& path, const std::vector<ArchiveEntry>& entries) {
    archive* writer = archive_write_new();
    archive_write_add_filter_gzip(writer);
    archive_write_set_format_pax_restricted(writer);
    if (archive_write_open_filename(writer, path.c_str()) != ARCHIVE_OK)
        throw std::runtime_error("cannot write the test archive");
    for (const auto& item : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, item.name.c_str());
        if (!item.hardlink.empty()) {
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_hardlink(entry, item.hardlink.c_str());
            archive_entry_set_size(entry, 0);
        } else {
            archive_entry_set_filetype(entry, item.type);
            if (item.type == AE_IFLNK) archive_entry_set_symlink(entry, item.link.c_str());
            if (item.type == AE_IFCHR) archive_entry_set_rdev(entry, makedev(1, 3));
            archive_entry_set_size(entry, item.type == AE_IFREG ? static_cast<la_int64_t>(item.content.size()) : 0);
        }
        archive_entry_set_perm(entry, item.mode);
        archive_write_header(writer, entry);
        if (item.type == AE_IFREG && item.hardlink.empty() && !item.content.empty())
            archive_write_data(writer, item.content.data(), item.content.size());
        archive_entry_free(entry);
    }
    archive_write_close(writer);
    archive_write_free(writer);
}

}  // namespace vantrel::testing
