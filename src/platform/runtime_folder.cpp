/*
 * Creates a uniquely named folder, remembers the files written into it and deletes them with the
 * folder when the owner goes away. write_file extends the list that remove walks, and a move hands
 * over path and list together. An empty path marks an object that owns nothing.
 */
#include "platform/runtime_folder.h"

#include <unistd.h>

#include <cstdlib>
#include <initializer_list>
#include <utility>

#include "platform/files.h"
#include "platform/os_error.h"

namespace vantrel::platform {

namespace {

// $XDG_RUNTIME_DIR; without one (a session that sets none), the temporary
// folder, where the fresh 0700 folder is just as private.
std::string base_folder() {
    // Unset, empty and relative values are passed over, so the base is an absolute path.
    for (const char* variable : {"XDG_RUNTIME_DIR", "TMPDIR"})
        if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/') return value;
    return "/tmp";
}

}  // namespace

std::expected<RuntimeFolder, std::string> RuntimeFolder::create(std::string_view prefix) {
    const std::string base = base_folder();
    const char* runtime = base.c_str();
    // mkdtemp replaces the six X in place, so it needs a writable string: "tray-" becomes
    // "tray-XXXXXX" and then a unique name.
    std::string name = (std::filesystem::path(runtime) / (std::string(prefix) + "XXXXXX")).string();
    // mkdtemp makes the folder 0700.
    if (::mkdtemp(name.data()) == nullptr)
        return std::unexpected("cannot create a folder in " + std::string(runtime) + ": " + os_error_text(errno));
    return RuntimeFolder(std::filesystem::path(name));
}

RuntimeFolder::RuntimeFolder(RuntimeFolder&& other) noexcept
    : path_(std::exchange(other.path_, {})), files_(std::exchange(other.files_, {})) {}

RuntimeFolder& RuntimeFolder::operator=(RuntimeFolder&& other) noexcept {
    if (this != &other) {
        // The folder held so far must go before its path is overwritten, or it would stay on disk.
        remove();
        path_ = std::exchange(other.path_, {});
        files_ = std::exchange(other.files_, {});
    }
    return *this;
}

RuntimeFolder::~RuntimeFolder() { remove(); }

void RuntimeFolder::remove() {
    if (path_.empty()) return;
    // rmdir removes only an empty folder, so the files go first.
    for (const auto& file : files_) remove_quietly(file);
    (void)::rmdir(path_.c_str());
    path_.clear();
    files_.clear();
}

std::expected<std::filesystem::path, std::string> RuntimeFolder::write_file(std::string_view name,
                                                                            std::string_view bytes) {
    const auto file = path_ / name;
    if (auto written = write_private_file(file, bytes); !written)
        return std::unexpected("cannot write " + file.string() + ": " + written.error().text());
    files_.push_back(file);
    return file;
}

}  // namespace vantrel::platform
