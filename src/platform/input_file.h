#pragma once
// A regular file opened for reading, closed when the object goes away. Used to
// stream a file into a request without loading it.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace vantrel::platform {

class InputFile {
public:
    // Opens `path` read-only. Fails with the system's error text ("No such file
    // or directory", "Is a directory", ...) when it cannot be opened or is not
    // a regular file. Never blocks on a FIFO.
    static std::expected<InputFile, std::string> open(const std::filesystem::path& path);

    InputFile(InputFile&& other) noexcept;
    InputFile& operator=(InputFile&& other) noexcept;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    int fd() const { return fd_; }
    // The size when the file was opened.
    std::uint64_t size() const { return size_; }

private:
    InputFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}

    int fd_ = -1;
    std::uint64_t size_ = 0;
};

}  // namespace vantrel::platform
