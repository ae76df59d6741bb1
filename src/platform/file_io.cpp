/*
 * Wraps the system's file calls so that interrupted opens, reads, writes and syncs are repeated
 * and failures come back as the system's text. Reads and writes share one loop, move_bytes, which
 * carries a short transfer on from where it stopped; writes then pass through all_written, which
 * makes an incomplete one an error. copy_file_durably puts the pieces in order: a partial file
 * beside the destination is filled, synced and closed, and only then takes the final name.
 */
#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace vantrel::platform {

std::expected<void, std::string> close_reporting(UniqueFd& fd) {
    // An empty handle counts as closed, so a second call does nothing.
    if (!fd) return {};
    // Linux releases the descriptor even when close reports an error, so it
    // is never retried.
    if (::close(fd.release()) != 0 && errno != EINTR) return std::unexpected(os_error_text(errno));
    return {};
}

namespace {

// Close-on-exec is set in the open itself, so a program started by another thread meanwhile cannot
// inherit the descriptor.
std::expected<UniqueFd, std::string> open_retrying(const std::filesystem::path& path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::unexpected(os_error_text(errno));
    return UniqueFd(fd);
}

// Calls `step(done)` (one read or write of the rest, `done` bytes in) until
// `size` bytes have moved or a step moves nothing; interrupted steps are
// repeated. The bytes moved.
template <typename Step>
std::expected<std::size_t, std::string> move_bytes(std::size_t size, Step step) {
    std::size_t done = 0;
    while (done < size) {
        // With size 10, a step that moves 4 is followed by step(4) for the other 6; if that one
        // moves nothing, the result is 4.
        const ssize_t n = step(done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(os_error_text(errno));
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

// A write that moves nothing would otherwise be retried for ever.
std::expected<void, std::string> all_written(const std::expected<std::size_t, std::string>& moved, std::size_t size) {
    if (!moved) return std::unexpected(moved.error());
    if (*moved < size) return std::unexpected(os_error_text(EIO));
    return {};
}

}  // namespace

std::expected<UniqueFd, std::string> open_existing(const std::filesystem::path& path, int flags) {
    return open_retrying(path, flags);
}

// The mode counts only when the file is created; an existing one keeps its permissions.
std::expected<UniqueFd, std::string> open_owner_only(const std::filesystem::path& path, int flags) {
    return open_retrying(path, flags | O_CREAT, S_IRUSR | S_IWUSR);
}

std::expected<UniqueFd, std::string> create_owner_only(const std::filesystem::path& path) {
    return open_owner_only(path, O_RDWR | O_TRUNC);
}

// A count below the buffer's size means the end of the file was reached, and 0 that nothing was
// left. An error part way drops the count, though the descriptor's position has already moved.
std::expected<std::size_t, std::string> read_up_to(int fd, std::span<std::uint8_t> buffer) {
    return move_bytes(buffer.size(),
                      [&](std::size_t done) { return ::read(fd, buffer.data() + done, buffer.size() - done); });
}

// Leaves the descriptor's own position alone, unlike read_up_to.
std::expected<std::size_t, std::string> pread_up_to(int fd, std::span<std::uint8_t> buffer, std::uint64_t offset) {
    return move_bytes(buffer.size(), [&](std::size_t done) {
        return ::pread(fd, buffer.data() + done, buffer.size() - done, static_cast<off_t>(offset + done));
    });
}

std::expected<void, std::string> write_all(int fd, std::span<const std::uint8_t> bytes) {
    return all_written(
        move_bytes(bytes.size(), [&](std::size_t done) { return ::write(fd, bytes.data() + done, bytes.size() - done); }),
        bytes.size());
}

std::expected<void, std::string> pwrite_all(int fd, std::span<const std::uint8_t> bytes, std::uint64_t offset) {
    return all_written(move_bytes(bytes.size(),
                                  [&](std::size_t done) {
                                      return ::pwrite(fd, bytes.data() + done, bytes.size() - done,
                                                      static_cast<off_t>(offset + done));
                                  }),
                       bytes.size());
}

std::expected<void, std::string> sync_data(int fd) {
    int rc;
    do {
        rc = ::fdatasync(fd);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return std::unexpected(os_error_text(errno));
    return {};
}

// Follows a symbolic link and gives the size of its target.
std::expected<std::uint64_t, std::string> stat_file_size(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::unexpected(os_error_text(errno));
    return static_cast<std::uint64_t>(info.st_size);
}

std::filesystem::path partial_name(const std::filesystem::path& path) {
    std::filesystem::path result = path;
    // Appends to the name itself, so "a/b.bin" gives "a/b.bin.part" in the same folder, where a
    // rename needs no copy between file systems.
    result += ".part";
    return result;
}

// Does not sync the file's contents: the caller does that first, or a crash could leave the final
// name on incomplete data. An existing file at the final path is replaced in one step.
std::expected<void, std::string> publish_file(const std::filesystem::path& finished,
                                              const std::filesystem::path& final_path) {
    if (::rename(finished.c_str(), final_path.c_str()) != 0) return std::unexpected(os_error_text(errno));
    // The rename should reach the disk before anyone deletes the sources the
    // new file replaces. Once the rename is done the file is in place, so a
    // folder that cannot be synced is not a failure of the publication.
    std::filesystem::path folder = final_path.parent_path();
    // A bare file name has an empty parent, which open would refuse; the file then lies in the
    // working directory.
    if (folder.empty()) folder = ".";
    if (auto dir = open_existing(folder, O_RDONLY | O_DIRECTORY)) ::fsync(dir->get());
    return {};
}

std::expected<void, std::string> copy_file_durably(const std::filesystem::path& source,
                                                   const std::filesystem::path& destination) {
    auto in = open_existing(source, O_RDONLY);
    if (!in) return std::unexpected(in.error());
    const std::filesystem::path partial = partial_name(destination);
    // Run as a lambda so that a failure at any step comes out at one place, where the partial file
    // is removed.
    auto result = [&]() -> std::expected<void, std::string> {
        auto out = create_owner_only(partial);
        if (!out) return std::unexpected(out.error());
        std::vector<std::uint8_t> buffer(1 << 20);
        while (true) {
            auto got = read_up_to(in->get(), buffer);
            if (!got) return std::unexpected(got.error());
            // read_up_to fills the buffer unless the file ends, so only an empty read ends the
            // copy; a shorter last block is still written.
            if (*got == 0) break;
            if (auto w = write_all(out->get(), std::span(buffer.data(), *got)); !w) return w;
        }
        // The data must be on disk before the rename. Closing comes before it too, since some file
        // systems report a failed write only then.
        if (auto s = sync_data(out->get()); !s) return s;
        if (auto c = close_reporting(*out); !c) return c;
        return publish_file(partial, destination);
    }();
    if (!result) remove_quietly(partial);
    return result;
}

// The result is ignored: a file that is already missing is fine here.
void remove_quietly(const std::filesystem::path& path) { ::unlink(path.c_str()); }

}  // namespace vantrel::platform
