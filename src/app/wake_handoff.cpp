/*
 * Carries a launch from one process to another through a single small JSON file. On the writing
 * side, write_wake_file stamps the arguments and folder with the current time, and
 * wake_signal_text turns them into JSON. On the reading side, run_wake_watcher calls
 * check_wake_file at each tick, which takes the file away, judges its age by the stamp and passes
 * the parsed JSON on. The two sides share only the file name and the wall clock, so both take the
 * time from utc_now_ms.
 */
#include "app/wake_handoff.h"

#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/console.h"
#include "app/event_sink.h"
#include "app/json_reading.h"
#include "app/tasks.h"
#include "app/utf8_text.h"
#include "platform/files.h"
#include "platform/processes.h"

namespace vantrel::app {
namespace {

using Json = nlohmann::ordered_json;

// More than any wake file holds; a larger one is not read.
constexpr std::size_t kWakeFileLimit = 1 << 20;

// Needed before text goes into a Json value: dump() throws on a string that is not valid UTF-8.
std::string valid_text(std::string text) {
    make_valid_utf8(text);
    return text;
}

// The time stamp as the writer meant it: an integer within 64 bits, else 0.
std::int64_t timestamp_of(const Json& signal) {
    if (!signal.is_object()) return 0;
    auto found = signal.find("timestamp_ms");
    if (found == signal.end()) return 0;
    // Tested before the signed case because is_number_integer() also holds for unsigned numbers; a
    // stamp above 2^63 - 1 would otherwise turn negative in the conversion.
    if (found->is_number_unsigned()) {
        const auto value = found->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return 0;
        return static_cast<std::int64_t>(value);
    }
    if (found->is_number_integer()) return found->get<std::int64_t>();
    return 0;
}

// A 128-bit signed number in decimal (fmt's own support is not everywhere).
std::string decimal(__int128 value) {
    if (value == 0) return "0";
    const bool negative = value < 0;
    // Negating after the conversion to unsigned keeps even the lowest 128-bit value defined, whose
    // positive counterpart has no signed form.
    unsigned __int128 magnitude = negative ? -static_cast<unsigned __int128>(value)
                                           : static_cast<unsigned __int128>(value);
    std::string digits;
    while (magnitude != 0) {
        // Digits come out last first, so each goes to the front: 120 grows as "0", "20", "120".
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
        magnitude /= 10;
    }
    return negative ? "-" + digits : digits;
}

}  // namespace

std::string wake_signal_text(const std::vector<std::string>& args, const std::optional<std::string>& cwd,
                             std::int64_t timestamp_ms) {
    Json signal = Json::object();
    signal["args"] = Json::array();
    for (const auto& arg : args) signal["args"].push_back(valid_text(arg));
    if (cwd && is_valid_utf8(*cwd)) signal["cwd"] = *cwd;
    else signal["cwd"] = nullptr;
    signal["timestamp_ms"] = timestamp_ms;
    return signal.dump(2);
}

std::int64_t utc_now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void write_wake_file(const std::filesystem::path& data_dir, const std::vector<std::string>& args) {
    const std::string text = wake_signal_text(args, platform::current_folder(), utc_now_ms());
    // A temporary name of this process's own: two refused launches at once
    // must not write into each other's file.
    const auto file = data_dir / kWakeFileName;
    auto temporary = file;
    temporary += fmt::format(".{}.tmp", platform::own_process_id());
    (void)platform::replace_file_atomically(file, text, temporary);
    print_err("[INSTANCE-LOCK] wake.json déposé → instance #1 va focus");
}

WakeCheck check_wake_file(const std::filesystem::path& folder, std::int64_t now_ms,
                          const std::function<void()>& present_main_window) {
    const auto file = folder / kWakeFileName;
    if (!platform::file_status(file)) return WakeCheck::NoFile;
    auto text = platform::read_whole_file(file, kWakeFileLimit);
    // Removed before its content is judged, so that a broken or stale file is reported once and
    // not met again at the next tick.
    platform::remove_quietly(file);
    if (!text) return WakeCheck::Unreadable;
    auto parsed = parse_json_value(*text);
    if (!parsed) return WakeCheck::NotJson;
    const Json& signal = *parsed;

    // Any 64-bit stamp against any 64-bit clock: the difference needs more.
    const __int128 delta = static_cast<__int128>(now_ms) - timestamp_of(signal);
    // Both limits are inclusive: a difference of 5000 ms still counts, 5001 is stale. A missing or
    // unusable stamp was read as 0, which leaves the whole clock value as the difference.
    if (delta < -kWakeFreshnessMs || delta > kWakeFreshnessMs) {
        print_err(fmt::format("[WAKE-WATCHER] wake.json stale (Δ={}ms) — ignoré", decimal(delta)));
        return WakeCheck::Stale;
    }
    print_out("[WAKE-WATCHER] 2e instance détectée → focus + relai args");
    if (present_main_window) present_main_window();
    emit_event("second-instance-launched", signal);
    return WakeCheck::Woken;
}

void run_wake_watcher(std::stop_token stop, const std::filesystem::path& folder,
                      const std::function<void()>& present_main_window) {
    Interval interval(kWakePollPeriod);
    while (interval.wait(stop)) (void)check_wake_file(folder, utc_now_ms(), present_main_window);
}

}  // namespace vantrel::app
