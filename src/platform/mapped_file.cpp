/*
 * Maps a regular file for reading and unmaps it when the one object that owns the mapping is
 * destroyed.
 */
#include "platform/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>

#include <cerrno>
#include <utility>

namespace vantrel::platform {

FileResult<MappedFile> MappedFile::open(const std::filesystem::path& path) {
    auto file = InputFile::open(path);
    if (!file) return std::unexpected(file.error());
    // mmap refuses a length of 0, so an empty file becomes a null, empty view.
    if (file->size() == 0) return MappedFile(nullptr, 0);
    if (file->size() > SIZE_MAX) return std::unexpected(FileError(EFBIG));
    const auto size = static_cast<std::size_t>(file->size());
    // The mapping outlives the descriptor, which closes when file goes out of scope.
    void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, file->fd(), 0);
    if (data == MAP_FAILED) return std::unexpected(FileError::last());
    return MappedFile(static_cast<const std::uint8_t*>(data), size);
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile::~MappedFile() {
    if (data_ != nullptr) ::munmap(const_cast<std::uint8_t*>(data_), size_);
}

}  // namespace vantrel::platform
