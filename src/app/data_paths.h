#pragma once
// The program's storage locations, and the one call that creates the folders
// that must exist before anything else runs.

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace vantrel::app {

struct DataDirError {
    enum class Kind { NoDataDir, CreateDir };
    Kind kind = Kind::NoDataDir;
    std::filesystem::path path;  // CreateDir: the folder that could not be made
    std::error_code error;       // CreateDir: why

    // "no data directory available on this platform", or
    // "failed to create directory {path}: {system text} (os error N)".
    std::string text() const;
};

struct AppDataPaths {
    std::filesystem::path data_dir;        // the roaming data folder + "vantrel-desktop" (0700)
    std::filesystem::path audio_dir;       // data_dir + "audio" (0700)
    std::filesystem::path queue_path;      // data_dir + "queue.json"
    std::filesystem::path results_path;    // data_dir + "results.json"
    std::filesystem::path local_data_dir;  // the local data folder itself, else data_dir

    // Computes the paths and creates data_dir, audio_dir and local_data_dir
    // in that order (with missing parents, 0700); the first failure stops.
    // Holds no state: calling it again recomputes and re-creates. Prints nothing.
    static std::expected<AppDataPaths, DataDirError> resolve();

    friend bool operator==(const AppDataPaths&, const AppDataPaths&) = default;
};

}  // namespace vantrel::app
