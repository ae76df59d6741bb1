/*
 * Reads a gzip-compressed tar entry by entry and recreates its files, folders and links below a
 * folder that it makes itself. Control goes from unpack_tar_gz through unpack_into, which opens
 * the archive and then the folder, to Unpacker::run, which hands each header to unpack_entry.
 * There the name is split and checked as text first, and the path is then walked one descriptor at
 * a time from root_, so the checks and the file system calls work on the same components. names_
 * and files_ grow with the entries, which makes archive order matter: a hard link can refer only
 * to a file entry already unpacked. The first error ends the run, and the outermost function
 * removes the partial folder.
 */
#include "platform/archive_unpack.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "platform/files.h"
#include "platform/os_error.h"
#include "platform/unique_fd.h"

namespace vantrel::platform {
namespace {

// Lets unique_ptr release the reader on every return path of unpack_into; archive_read_free also
// closes the archive file.
struct ArchiveFree {
    void operator()(archive* handle) const { archive_read_free(handle); }
};
using ArchiveReader = std::unique_ptr<archive, ArchiveFree>;

// 65536 bytes, the block size libarchive is asked to use when it reads the archive file.
constexpr std::size_t kReadBlock = 1 << 16;

// libarchive's text for its last failure; it may have none.
std::string error_text(archive* reader) {
    const char* text = archive_error_string(reader);
    return text != nullptr ? text : "unknown error";
}

// An entry name for a message: printable ASCII kept, the rest escaped.
std::string printable(std::string_view name) {
    // Quote and backslash are escaped as well, so the closing quote of the message cannot be
    // mistaken: the name a"b becomes "a\x22b". The loop takes unsigned char so that bytes from
    // 0x80 up format as two hex digits and not as negative numbers.
    std::string text = "\"";
    for (unsigned char c : name) {
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') text += static_cast<char>(c);
        else text += fmt::format("\\x{:02x}", c);
    }
    return text + "\"";
}

// The components of a relative name, "." and empty ones dropped; nothing
// when the name is absolute or has a ".." component.
std::optional<std::vector<std::string>> confined_components(std::string_view name) {
    if (name.starts_with('/')) return std::nullopt;
    // For example "./a//b/" gives {a, b}, while "a/../b" gives nothing although it would end
    // inside. "." and "" give an empty list, which is a result and not a refusal, so callers have
    // to test for it separately.
    std::vector<std::string> parts;
    while (!name.empty()) {
        const auto slash = name.find('/');
        const std::string_view part = name.substr(0, slash);
        if (part == "..") return std::nullopt;
        if (!part.empty() && part != ".") parts.emplace_back(part);
        // Without this break the last component would loop forever: npos + 1 wraps to 0, and
        // nothing would be removed from the name.
        if (slash == std::string_view::npos) break;
        name.remove_prefix(slash + 1);
    }
    return parts;
}

// True when a link in the folder `parent` (components from the top) with
// this target stays inside the top folder, taken name by name.
bool link_target_stays_inside(const std::vector<std::string>& parent, std::string_view target) {
    if (target.empty() || target.starts_with('/')) return false;
    // Counts how deep the walk is below the top folder. For a link in a/b the count starts at 2:
    // "../../c" goes 1, 0, 1 and is accepted, while "../../../c" meets its third ".." at depth 0
    // and is refused.
    std::size_t depth = parent.size();
    while (!target.empty()) {
        const auto slash = target.find('/');
        const std::string_view part = target.substr(0, slash);
        if (part == "..") {
            if (depth == 0) return false;
            --depth;
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
        if (slash == std::string_view::npos) break;
        target.remove_prefix(slash + 1);
    }
    return true;
}

// Gives the single spelling under which names_ and files_ store an entry. Both sides of a
// comparison must come through confined_components and this function to match.
std::string join(const std::vector<std::string>& parts) {
    std::string text;
    for (const auto& part : parts) text += (text.empty() ? "" : "/") + part;
    return text;
}

// Holds the state of one unpacking: the descriptor of the top folder and the names seen so far.
// Use one object per archive, since names left from another one would count as duplicates.
class Unpacker {
public:
    explicit Unpacker(UniqueFd root) : root_(std::move(root)) {}

    std::expected<void, std::string> run(archive* reader, UnpackSummary& summary) {
        archive_entry* entry = nullptr;
        for (;;) {
            const int status = archive_read_next_header(reader, &entry);
            if (status == ARCHIVE_EOF) break;
            // A retry result means the header is unusable (a bad checksum):
            // the entry may be anything, and a signed update has no such entry.
            if (status == ARCHIVE_RETRY)
                return std::unexpected(fmt::format("the archive has a damaged entry: {}", error_text(reader)));
            // ARCHIVE_WARN itself passes, because the entry is still usable then. ARCHIVE_RETRY
            // ranks above ARCHIVE_WARN, so this comparison alone would let it through, which is
            // why it has its own test before.
            if (status < ARCHIVE_WARN)
                return std::unexpected(fmt::format("the archive cannot be read: {}", error_text(reader)));
            if (auto done = unpack_entry(reader, entry, summary); !done) return done;
            ++summary.entries;
        }
        // One call at the end flushes the whole file system that holds the folder, so contents,
        // names and links need no sync of their own while entries are unpacked.
        if (::syncfs(root_.get()) != 0)
            return std::unexpected("the unpacked files could not be synced: " + os_error_text(errno));
        return {};
    }

private:
    static std::unexpected<std::string> refuse(std::string_view name, std::string_view why) {
        return std::unexpected(fmt::format("archive entry {} is refused: {}", printable(name), why));
    }

    // The folder holding `parts` minus its last component, made on the way,
    // never through a link.
    std::expected<UniqueFd, std::string> open_parent(const std::vector<std::string>& parts, std::string_view name) {
        // Works on a duplicate, so that replacing `folder` on the way down leaves root_ open for
        // the next entry. A name with a single component skips the loop and gets this duplicate as
        // its parent.
        UniqueFd folder(::fcntl(root_.get(), F_DUPFD_CLOEXEC, 0));
        if (!folder) return std::unexpected(os_error_text(errno));
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
            // EEXIST is accepted because earlier entries may have made the folder already. Whether
            // the existing thing really is a folder is decided by the openat that follows.
            if (::mkdirat(folder.get(), parts[i].c_str(), 0700) != 0 && errno != EEXIST)
                return std::unexpected(fmt::format("{}: {}", printable(name), os_error_text(errno)));
            UniqueFd next(::openat(folder.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!next) {
                // O_NOFOLLOW together with O_DIRECTORY can report a link with either of these
                // codes, and a plain file gives ENOTDIR, so both lead to the same refusal.
                if (errno == ELOOP || errno == ENOTDIR) return refuse(name, "it passes through a link or a file");
                return std::unexpected(fmt::format("{}: {}", printable(name), os_error_text(errno)));
            }
            folder = std::move(next);
        }
        return folder;
    }

    std::expected<void, std::string> unpack_entry(archive* reader, archive_entry* entry, UnpackSummary& summary) {
        const char* raw_name = archive_entry_pathname(entry);
        // A missing name is treated like an empty one and ends in the empty-list case below.
        const std::string name = raw_name ? raw_name : "";
        auto parts = confined_components(name);
        if (!parts) return refuse(name, "its name leaves the install folder");
        const auto type = archive_entry_filetype(entry);
        const char* hardlink = archive_entry_hardlink(entry);
        if (parts->empty()) {
            if (type == AE_IFDIR && hardlink == nullptr) return {};  // the top folder itself
            return refuse(name, "it has no name");
        }
        const std::string key = join(*parts);
        // The key is the cleaned name, so "a/b" and "./a//b" count as the same entry.
        if (!names_.insert(key).second) return refuse(name, "the archive names it twice");
        auto parent = open_parent(*parts, name);
        if (!parent) return std::unexpected(parent.error());
        const std::string& leaf = parts->back();

        // Hard links are settled before the switch, so the entry's type plays no part for them.
        if (hardlink != nullptr) {
            auto target = confined_components(hardlink);
            if (!target || target->empty() || !files_.contains(join(*target)))
                return refuse(name, "it is a hard link to something that is not a file of the archive");
            // files_ holds the target, so its folders were made earlier; walking them again
            // applies the same no-link rule to the target's path as to the new name.
            auto target_parent = open_parent(*target, name);
            if (!target_parent) return std::unexpected(target_parent.error());
            if (::linkat(target_parent->get(), target->back().c_str(), parent->get(), leaf.c_str(), 0) != 0)
                return std::unexpected(fmt::format("{}: {}", printable(name), os_error_text(errno)));
            return {};
        }
        switch (type) {
            case AE_IFDIR:
                if (::mkdirat(parent->get(), leaf.c_str(), 0700) != 0)
                    return std::unexpected(fmt::format("{}: {}", printable(name), os_error_text(errno)));
                return {};
            case AE_IFLNK: {
                const char* target = archive_entry_symlink(entry);
                // A relative target is resolved from the folder that holds the link, so the depth
                // count starts from the entry's components without the last one.
                const std::vector<std::string> folder(parts->begin(), parts->end() - 1);
                if (target == nullptr || !link_target_stays_inside(folder, target))
                    return refuse(name, "it is a link that points out of the install folder");
                if (::symlinkat(target, parent->get(), leaf.c_str()) != 0)
                    return std::unexpected(fmt::format("{}: {}", printable(name), os_error_text(errno)));
                return {};
            }
            case AE_IFREG: {
                // Only the owner's execute bit is looked at: 0755 becomes 0700, and 0644 or 0610
                // become 0600. Set-user-ID and similar bits are dropped along with the rest.
                const mode_t mode = (archive_entry_perm(entry) & 0100) != 0 ? 0700 : 0600;
                UniqueFd file(
                    ::openat(parent->get(), leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
                if (!file) return std::unexpected(fmt::format("{}: {}", printable(name), os_error_text(errno)));
                // The data has to be read now, since the next header call moves the reader past
                // it. The name enters files_ only after the copy succeeded, so a hard link never
                // refers to a partly written file.
                if (auto written = copy_data(reader, file.get(), name, summary); !written) return written;
                files_.insert(key);
                return {};
            }
            default:
                return refuse(name, "only files, folders and links may be unpacked (no devices, FIFOs or sockets)");
        }
    }

    std::expected<void, std::string> copy_data(archive* reader, int fd, std::string_view name, UnpackSummary& summary) {
        std::uint64_t end = 0;
        for (;;) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            const int status = archive_read_data_block(reader, &block, &size, &offset);
            if (status == ARCHIVE_EOF) break;
            // Here too ARCHIVE_RETRY needs its own test, and a mere warning still delivers a
            // usable block.
            if (status < ARCHIVE_WARN || status == ARCHIVE_RETRY)
                return std::unexpected(
                    fmt::format("the archive cannot be read at {}: {}", printable(name), error_text(reader)));
            // Each block goes to its own offset, so a gap between blocks is left as a hole that
            // reads as zeros. Blocks of 4096 bytes at 0 and at 1048576 add 8192 to summary.bytes,
            // not the distance between them.
            auto written = pwrite_all(fd, {static_cast<const std::uint8_t*>(block), size},
                                      static_cast<std::uint64_t>(offset));
            if (!written) return std::unexpected(fmt::format("{}: {}", printable(name), written.error().text()));
            end = static_cast<std::uint64_t>(offset) + size;
            summary.bytes += size;
        }
        // A sparse file's hole at its end still counts in its size.
        struct stat info {};
        if (::fstat(fd, &info) == 0 && static_cast<std::uint64_t>(info.st_size) < end)
            if (auto cut = truncate_file(fd, end); !cut)
                return std::unexpected(fmt::format("{}: {}", printable(name), cut.error().text()));
        return {};
    }

    UniqueFd root_;
    std::set<std::string> names_;
    std::set<std::string> files_;
};

std::expected<UnpackSummary, std::string> unpack_into(const std::filesystem::path& archive_path,
                                                      const std::filesystem::path& destination) {
    ArchiveReader reader(archive_read_new());
    if (!reader) return std::unexpected(std::string("the archive reader could not be made"));
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    // The archive is opened before the folder is made, so a missing or unreadable archive leaves
    // nothing on the disk.
    if (archive_read_open_filename(reader.get(), archive_path.c_str(), kReadBlock) != ARCHIVE_OK)
        return std::unexpected(fmt::format("the archive cannot be opened: {}", error_text(reader.get())));
    if (::mkdir(destination.c_str(), 0700) != 0)
        return std::unexpected(fmt::format("the install folder cannot be made: {}", os_error_text(errno)));
    // From here on the work is relative to this descriptor and not to the path, so renaming a
    // folder above it does not redirect later entries.
    UniqueFd root(::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!root) return std::unexpected(fmt::format("the install folder cannot be opened: {}", os_error_text(errno)));
    UnpackSummary summary;
    Unpacker unpacker(std::move(root));
    if (auto done = unpacker.run(reader.get(), summary); !done) return std::unexpected(done.error());
    return summary;
}

}  // namespace

std::expected<UnpackSummary, std::string> unpack_tar_gz(const std::filesystem::path& archive_path,
                                                        const std::filesystem::path& destination) {
    const bool existed = path_exists(destination) || link_status(destination).has_value();
    // Returns before remove_tree can be reached, so a folder found by this test keeps its
    // contents.
    if (existed) return std::unexpected(std::string("the install folder already exists"));
    auto summary = unpack_into(archive_path, destination);
    if (!summary) (void)remove_tree(destination);
    return summary;
}

}  // namespace vantrel::platform
