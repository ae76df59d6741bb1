/*
 * Keeps one process-wide log, appended to a file whose name is set once from the local date at
 * start. Starting creates the folder, opens the file, publishes both and then removes old entries.
 * Until that has succeeded, written lines are dropped and no folder is reported. The file and the
 * folder have separate locks, so asking for the folder does not wait for a disk write.
 */
#include "app/logging.h"

#include <csignal>
#include <ctime>
#include <system_error>

#include <fmt/format.h>

#include "app/console.h"
#include "app/utc_time.h"
#include "platform/files.h"
#include "platform/os_error.h"

namespace vantrel::app {
namespace {

// Age is judged by modification time, and subfolders are skipped. The file just opened is kept
// explicitly, since opening it for appending does not by itself renew its time. Failures are
// passed over, so cleaning up cannot stop logging.
void purge_old_entries(const std::filesystem::path& folder, const std::filesystem::path& keep,
                       std::chrono::system_clock::time_point now) {
    const auto cutoff = now - kLogRetention;
    auto entries = platform::folder_entries(folder);
    if (!entries) return;
    for (const auto& path : *entries) {
        auto info = platform::link_status(path);
        if (!info || info->is_folder) continue;
        if (info->modified >= cutoff || path == keep) continue;
        platform::remove_quietly(path);
    }
}

}  // namespace

std::string format_log_line(std::string_view level, std::string_view message,
                            std::chrono::system_clock::time_point at) {
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count() % 1000;
    // Before 1970 the remainder is negative: -1 ms becomes 999, which keeps the field at three
    // digits.
    if (millis < 0) millis += 1000;
    return fmt::format("{}.{:03} [{}] {}\n", format_local_time(at, "%Y-%m-%d %H:%M:%S"), millis, level, message);
}

void DailyLog::start(const std::filesystem::path& data_dir, std::chrono::system_clock::time_point now) {
    // A file-size limit must make a write fail, not end the process.
    std::signal(SIGXFSZ, SIG_IGN);

    auto folder = data_dir / "logs";
    if (auto made = platform::create_private_dirs(folder); !made) {
        print_err(fmt::format("[LOGGING] init: mkdir logs/ failed: {}", made.error().text()));
        return;
    }
    auto path = folder / format_local_time(now, "vantrel-%Y-%m-%d.log");
    auto file = platform::open_private_file(path, platform::OpenMode::Append);
    if (!file) {
        print_err(fmt::format("[LOGGING] init: open {} failed: {}", path.string(), file.error().text()));
        return;
    }
    {
        std::lock_guard lock(file_mutex_);
        file_ = std::move(*file);
    }
    {
        std::lock_guard lock(dir_mutex_);
        logs_dir_ = folder;
    }
    print_err(fmt::format("[LOGGING] init OK: {}", path.string()));
    purge_old_entries(folder, path, now);
}

void DailyLog::write_line(std::string_view level, std::string_view message) noexcept {
    try {
        // Formatted before locking, so threads wait only for each other's writes; neighbouring
        // lines can therefore land slightly out of time order.
        std::string line = format_log_line(level, message, std::chrono::system_clock::now());
        std::lock_guard lock(file_mutex_);
        if (!file_) return;
        (void)platform::write_all(file_.get(), line);
    } catch (...) {
        // Out of memory while formatting: the line is lost, the caller goes on.
    }
}

std::optional<std::filesystem::path> DailyLog::logs_dir() const {
    std::lock_guard lock(dir_mutex_);
    return logs_dir_;
}

DailyLog& process_log() {
    // Created on first use, with thread-safe initialization guaranteed by the language.
    static DailyLog log;
    return log;
}

void init_logging(const std::filesystem::path& data_dir) { process_log().start(data_dir); }

void write_log_line(std::string_view level, std::string_view message) noexcept {
    process_log().write_line(level, message);
}

std::optional<std::filesystem::path> logs_dir() { return process_log().logs_dir(); }

}  // namespace vantrel::app
