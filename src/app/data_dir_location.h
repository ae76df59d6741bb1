#pragma once
// Where the program's data folder is, without creating anything. Modules that
// only need the path (exit path, preferences, recorder log, ...) use this.

#include <filesystem>
#include <optional>

namespace vantrel::app {

inline constexpr const char* kDataDirName = "vantrel-desktop";

// The roaming data folder + "vantrel-desktop", or nothing without one.
std::optional<std::filesystem::path> data_dir_location();

}  // namespace vantrel::app
