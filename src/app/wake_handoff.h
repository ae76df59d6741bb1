#pragma once
// The hand-off of a refused launch to the running instance. The refused
// process leaves "wake.json" in the data folder (its arguments, its current
// folder, the time of writing) and ends; the running instance looks for the
// file every 500 ms, removes it, and when it is fresh brings its main window
// forward and tells the page with "second-instance-launched".

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace vantrel::app {

inline constexpr const char* kWakeFileName = "wake.json";
inline constexpr std::chrono::milliseconds kWakePollPeriod{500};
// A wake file counts when written at most this long before or after the
// reader's clock.
inline constexpr std::int64_t kWakeFreshnessMs = 5'000;

// The wake file's text: {"args", "cwd", "timestamp_ms"} in that order,
// indented by two blanks, no final line feed. Arguments that are not valid
// UTF-8 are repaired; a current folder that is not becomes null.
std::string wake_signal_text(const std::vector<std::string>& args, const std::optional<std::string>& cwd,
                             std::int64_t timestamp_ms);

// Writes the wake file of this process (0600, through a temporary sibling)
// and prints that it did, even when the write failed.
void write_wake_file(const std::filesystem::path& data_dir, const std::vector<std::string>& args);

// The UTC time in milliseconds since 1970.
std::int64_t utc_now_ms();

enum class WakeCheck { NoFile, Unreadable, NotJson, Stale, Woken };

// One look at `folder`'s wake file with the clock at `now_ms`: a file found
// is removed; a fresh one calls `present_main_window` (when given) and emits
// "second-instance-launched" with the file's JSON; a stale one is reported.
WakeCheck check_wake_file(const std::filesystem::path& folder, std::int64_t now_ms,
                          const std::function<void()>& present_main_window);

// Looks every 500 ms, the first look at once, until stop is requested.
void run_wake_watcher(std::stop_token stop, const std::filesystem::path& folder,
                      const std::function<void()>& present_main_window);

}  // namespace vantrel::app
