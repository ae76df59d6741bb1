#pragma once
// The daily log file: what must survive for a support export.
//
// One file a run, "<data folder>/logs/vantrel-YYYY-MM-DD.log" (the local date
// when logging starts), opened append-only and 0600. A line is
// "YYYY-mm-dd HH:MM:SS.mmm [level] message\n" in local time. Writing never
// fails towards the caller and never throws; before logging starts, or when
// the file could not be opened, lines are dropped.

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace vantrel::app {

inline constexpr std::chrono::seconds kLogRetention{2'592'000};  // 30 days

class DailyLog {
public:
    // Creates the logs folder (0700), opens the day's file of `now` (closing
    // any file opened before), then removes every entry of the folder that
    // is not a folder and was last written more than 30 days before `now`.
    // Failures print a "[LOGGING]" line on the standard error and leave
    // logging as it was.
    void start(const std::filesystem::path& data_dir,
               std::chrono::system_clock::time_point now = std::chrono::system_clock::now());
    // Appends one line as a single write; lines of concurrent writers never mix.
    void write_line(std::string_view level, std::string_view message) noexcept;
    // The logs folder, once a file is open.
    std::optional<std::filesystem::path> logs_dir() const;

private:
    std::mutex file_mutex_;
    platform::UniqueFd file_;
    mutable std::mutex dir_mutex_;
    std::optional<std::filesystem::path> logs_dir_;
};

// A log line for the local time `at`.
std::string format_log_line(std::string_view level, std::string_view message, std::chrono::system_clock::time_point at);

// The process's log.
DailyLog& process_log();
void init_logging(const std::filesystem::path& data_dir);
void write_log_line(std::string_view level, std::string_view message) noexcept;
std::optional<std::filesystem::path> logs_dir();

}  // namespace vantrel::app
