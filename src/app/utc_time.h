#pragma once
// Instants in UTC as the program's records store them, and their RFC 3339
// text: "2024-03-05T09:15:27Z", with a fraction of a second only when there
// is one (3, 6 or 9 digits, the fewest that hold it exactly).

#include <chrono>
#include <concepts>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vantrel::app {

// An instant to the nanosecond: the whole seconds since the Unix epoch and
// the nanoseconds past them, kept apart. A single 64-bit count of
// nanoseconds only spans the years 1677 to 2262; this spans every date the
// text form can hold (and far more), and its arithmetic cannot overflow for
// any of them.
class UtcTime {
public:
    constexpr UtcTime() = default;  // the Unix epoch
    // `subseconds` may be any amount: it is carried into the seconds.
    constexpr explicit UtcTime(std::chrono::sys_seconds seconds,
                               std::chrono::nanoseconds subseconds = std::chrono::nanoseconds::zero())
        : seconds_(seconds) {
        *this += subseconds;
    }
    static UtcTime from_system(std::chrono::system_clock::time_point at);

    // The whole seconds, rounded down, and the nanoseconds past them
    // (0 to 999,999,999).
    constexpr std::chrono::sys_seconds seconds() const { return seconds_; }
    constexpr std::chrono::nanoseconds subseconds() const { return subseconds_; }

    template <std::integral Rep, typename Period>
    constexpr UtcTime& operator+=(std::chrono::duration<Rep, Period> amount) {
        using std::chrono::seconds;
        const auto whole = std::chrono::floor<seconds>(amount);
        seconds_ += whole;
        subseconds_ += std::chrono::duration_cast<std::chrono::nanoseconds>(amount - whole);
        if (subseconds_ >= seconds{1}) {
            subseconds_ -= seconds{1};
            seconds_ += seconds{1};
        }
        return *this;
    }
    template <std::integral Rep, typename Period>
    constexpr UtcTime& operator-=(std::chrono::duration<Rep, Period> amount) {
        return *this += -amount;
    }
    template <std::integral Rep, typename Period>
    friend constexpr UtcTime operator+(UtcTime at, std::chrono::duration<Rep, Period> amount) {
        return at += amount;
    }
    template <std::integral Rep, typename Period>
    friend constexpr UtcTime operator-(UtcTime at, std::chrono::duration<Rep, Period> amount) {
        return at -= amount;
    }
    friend constexpr auto operator<=>(const UtcTime&, const UtcTime&) = default;
    friend constexpr bool operator==(const UtcTime&, const UtcTime&) = default;

private:
    std::chrono::sys_seconds seconds_{};
    std::chrono::nanoseconds subseconds_{};
};

UtcTime utc_now();

// Years 0000 to 9999 (what four digits hold).
std::string format_rfc3339(UtcTime at);
// The same text in `out`, without an allocation; its length.
inline constexpr std::size_t kRfc3339MaxLength = 48;
std::size_t format_rfc3339_to(UtcTime at, std::span<char, kRfc3339MaxLength> out);
// The same in the local time zone, ending with its offset ("+01:00", never "Z").
std::string format_rfc3339_local(UtcTime at);

// Accepts "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)" ("t" and "z" in
// lower case too) and converts the instant to UTC. Digits of the fraction
// beyond nanoseconds are dropped. A leap second (60) counts as the next
// second. Anything else is nothing: an impossible date, and an instant whose
// date in UTC falls outside the years 0000 to 9999 (an offset can push the
// first and last day of the range over its edge), which could not be written
// back.
std::optional<UtcTime> parse_rfc3339(std::string_view text);

// The local time of `at` formatted with strftime's `format`.
std::string format_local_time(std::chrono::system_clock::time_point at, const char* format);
std::string format_local_time(UtcTime at, const char* format);

}  // namespace vantrel::app
