#pragma once
// Low-level file access for the recording files: an owning file descriptor,
// whole reads and writes that survive interrupted system calls, owner-only
// creation, and the durable replace that publishes a finished file under its
// final name. Failures are the operating system's error text.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

#include "platform/os_error.h"
#include "platform/unique_fd.h"

namespace vantrel::platform {


// Closes `fd` now and reports a failed close (which can carry a late write
// error). The descriptor is released either way.
std::expected<void, std::string> close_reporting(UniqueFd& fd);

// Opens an existing file (flags as for open(2), without O_CREAT).
std::expected<UniqueFd, std::string> open_existing(const std::filesystem::path& path, int flags);

// Opens a file with O_CREAT added to `flags`; a file created here is readable
// and writable by its owner only (mode 0600). Every file the recording code
// creates goes through this one function.
std::expected<UniqueFd, std::string> open_owner_only(const std::filesystem::path& path, int flags);
// Creates (or truncates) an owner-only file for reading and writing.
std::expected<UniqueFd, std::string> create_owner_only(const std::filesystem::path& path);

// Reads until `buffer` is full or the file ends; returns the byte count read.
std::expected<std::size_t, std::string> read_up_to(int fd, std::span<std::uint8_t> buffer);
// The same at a given offset, without moving the file position.
std::expected<std::size_t, std::string> pread_up_to(int fd, std::span<std::uint8_t> buffer, std::uint64_t offset);
// Writes all of `bytes` (at the file position, or at `offset`).
std::expected<void, std::string> write_all(int fd, std::span<const std::uint8_t> bytes);
std::expected<void, std::string> pwrite_all(int fd, std::span<const std::uint8_t> bytes, std::uint64_t offset);
// Pushes the file's data to the storage device.
std::expected<void, std::string> sync_data(int fd);

// The size of a file, following symbolic links.
std::expected<std::uint64_t, std::string> stat_file_size(const std::filesystem::path& path);

// A sibling name that no reader of the audio folder mistakes for a finished
// file: the path with ".part" appended ("merged-x.wav" → "merged-x.wav.part").
std::filesystem::path partial_name(const std::filesystem::path& path);

// Renames a complete, already synced file over its final name, then syncs the
// folder (best effort), so that the final name only ever shows a finished
// file. Fails only when the rename fails.
std::expected<void, std::string> publish_file(const std::filesystem::path& finished,
                                              const std::filesystem::path& final_path);

// Copies a whole file byte for byte to `destination`, written under its
// partial name and published only once complete.
std::expected<void, std::string> copy_file_durably(const std::filesystem::path& source,
                                                   const std::filesystem::path& destination);

// Removes a file, ignoring every failure.
void remove_quietly(const std::filesystem::path& path);

}  // namespace vantrel::platform
