#pragma once
// Instants in UTC as the program's records store them, and their RFC 3339
// text: "2024-03-05T09:15:27Z", with a fraction of a second only when there
// is one (3, 6 or 9 digits, the fewest that hold it exactly).

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel::app {

using UtcTime = std::chrono::sys_time<std::chrono::nanoseconds>;

UtcTime utc_now();

// Years 0000 to 9999 (what four digits hold).
std::string format_rfc3339(UtcTime at);

// Accepts "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)" ("t" and "z" in
// lower case too) and converts the instant to UTC. Digits of the fraction
// beyond nanoseconds are dropped. A leap second (60) counts as the next
// second. Anything else, an impossible date included, is nothing.
std::optional<UtcTime> parse_rfc3339(std::string_view text);

// The local time of `at` formatted with strftime's `format`.
std::string format_local_time(std::chrono::system_clock::time_point at, const char* format);

}  // namespace vantrel::app
