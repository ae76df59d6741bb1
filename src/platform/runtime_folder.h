#pragma once
// A private folder of this run in the user's runtime folder
// ($XDG_RUNTIME_DIR, else the temporary folder): 0700, a fresh name each time, removed with the files
// written through it when it goes away. For files other programs read by
// path while the program runs (the tray icon's image).

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::platform {

class RuntimeFolder {
public:
    // "$XDG_RUNTIME_DIR/<prefix>XXXXXX" (the temporary folder when the
    // session names no runtime folder); an error when it cannot be made.
    static std::expected<RuntimeFolder, std::string> create(std::string_view prefix);

    RuntimeFolder(RuntimeFolder&& other) noexcept;
    RuntimeFolder& operator=(RuntimeFolder&& other) noexcept;
    RuntimeFolder(const RuntimeFolder&) = delete;
    RuntimeFolder& operator=(const RuntimeFolder&) = delete;
    ~RuntimeFolder();

    const std::filesystem::path& path() const { return path_; }
    // Writes `name` (0600) in the folder; its full path.
    std::expected<std::filesystem::path, std::string> write_file(std::string_view name, std::string_view bytes);

private:
    explicit RuntimeFolder(std::filesystem::path path) : path_(std::move(path)) {}
    void remove();

    std::filesystem::path path_;
    std::vector<std::filesystem::path> files_;
};

}  // namespace vantrel::platform
