#pragma once
// A whole regular file mapped read-only into memory, unmapped when the object
// goes away. Nothing is copied: the pages are the file's own, all mapped in
// by the one call (a fault for each page costs far more, above all in a
// virtual machine). The file must not be cut short while it is mapped:
// this suits files that are only ever replaced by a rename.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "platform/files.h"

namespace vantrel::platform {

class MappedFile {
public:
    static FileResult<MappedFile> open(const std::filesystem::path& path);
    ~MappedFile();
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&&) = delete;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
    std::string_view text() const { return {reinterpret_cast<const char*>(data_), size_}; }

private:
    MappedFile(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace vantrel::platform
