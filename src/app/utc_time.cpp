/*
 * Converts between instants and their RFC 3339 or strftime text. An instant travels as whole
 * seconds plus nanoseconds: the writers split the seconds into calendar fields and append the
 * shortest exact fraction, and the parser walks the text with one cursor, `at`, which its helpers
 * advance only on success. The parser checks shape first and field ranges afterwards, then applies
 * the offset to reach UTC.
 */
#include "app/utc_time.h"

#include <ctime>

#include <fmt/format.h>

namespace vantrel::app {
namespace {

using namespace std::chrono;

// Reads exactly `count` decimal digits at `at`, advancing it.
std::optional<int> digits(std::string_view text, std::size_t& at, std::size_t count) {
    // Too little text left fails before anything is read, and the cursor stays where it was.
    if (at + count > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        char c = text[at + i];
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    at += count;
    return value;
}

bool expect(std::string_view text, std::size_t& at, char wanted) {
    if (at >= text.size() || text[at] != wanted) return false;
    ++at;
    return true;
}

}  // namespace

UtcTime UtcTime::from_system(system_clock::time_point at) {
    // Floor, not truncation, keeps the remainder non-negative before 1970 as well: -0.25 s becomes
    // second -1 plus 750,000,000 ns.
    const auto whole = floor<std::chrono::seconds>(at);
    return UtcTime(whole, duration_cast<nanoseconds>(at - whole));
}

UtcTime utc_now() { return UtcTime::from_system(system_clock::now()); }

// ".123", ".123456", ".123456789" (the fewest that hold it), or nothing.
static std::string fraction_text(std::chrono::nanoseconds subseconds) {
    const long long nanos = subseconds.count();
    // 120,000,000 ns gives ".120" and 1,500,000 ns gives ".001500"; the zero padding keeps each
    // digit at its decimal place.
    if (nanos % 1'000'000 == 0) return nanos == 0 ? std::string() : fmt::format(".{:03}", nanos / 1'000'000);
    if (nanos % 1'000 == 0) return fmt::format(".{:06}", nanos / 1'000);
    return fmt::format(".{:09}", nanos);
}

// Writes no terminating NUL, so callers have to use the returned length.
std::size_t format_rfc3339_to(UtcTime at, std::span<char, kRfc3339MaxLength> out) {
    const sys_seconds whole = at.seconds();
    const auto day = floor<days>(whole);
    const year_month_day date{day};
    const hh_mm_ss<seconds> time{whole - day};
    const int year = static_cast<int>(date.year());
    char* p = out.data();
    // Fixed-width decimal fields, written by hand: the queue file holds
    // three dates a job, and a formatting library call each costs more
    // than the rest of the job's text.
    auto digits = [&p](long long value, int width) {
        for (int i = width - 1; i >= 0; --i) {
            p[i] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
        p += width;
    };
    if (year >= 0 && year <= 9999) {
        digits(year, 4);
    } else {
        // The hand-written digits can't show a sign or a fifth digit. Even at the 16-character
        // limit the buffer suffices: 16 + 15 for the other fields + 10 for the fraction + 1 for
        // "Z" is 42 of 48.
        p = fmt::format_to_n(p, 16, "{:04}", year).out;
    }
    *p++ = '-';
    digits(static_cast<unsigned>(date.month()), 2);
    *p++ = '-';
    digits(static_cast<unsigned>(date.day()), 2);
    *p++ = 'T';
    digits(time.hours().count(), 2);
    *p++ = ':';
    digits(time.minutes().count(), 2);
    *p++ = ':';
    digits(time.seconds().count(), 2);
    // The fewest of 3, 6 or 9 digits that hold the fraction, or none.
    const long long nanos = at.subseconds().count();
    if (nanos != 0) {
        *p++ = '.';
        if (nanos % 1'000'000 == 0) digits(nanos / 1'000'000, 3);
        else if (nanos % 1'000 == 0) digits(nanos / 1'000, 6);
        else digits(nanos, 9);
    }
    *p++ = 'Z';
    return static_cast<std::size_t>(p - out.data());
}

std::string format_rfc3339(UtcTime at) {
    char text[kRfc3339MaxLength];
    return std::string(text, format_rfc3339_to(at, text));
}

std::string format_rfc3339_local(UtcTime at) {
    const auto seconds = static_cast<std::time_t>(at.seconds().time_since_epoch().count());
    std::tm parts{};
    localtime_r(&seconds, &parts);
    char buffer[64];
    std::string text(buffer, std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &parts));
    text += fraction_text(at.subseconds());
    const long offset_minutes = parts.tm_gmtoff / 60;
    // The sign is taken from the whole offset, since -30 minutes has zero hours and would lose it.
    // An offset of -12600 s is -210 minutes, so magnitude 210 gives "-03:30".
    const long magnitude = offset_minutes < 0 ? -offset_minutes : offset_minutes;
    text += fmt::format("{}{:02}:{:02}", offset_minutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
    return text;
}

std::optional<UtcTime> parse_rfc3339(std::string_view text) {
    std::size_t at = 0;
    auto y = digits(text, at, 4);
    if (!y || !expect(text, at, '-')) return std::nullopt;
    auto mo = digits(text, at, 2);
    if (!mo || !expect(text, at, '-')) return std::nullopt;
    auto d = digits(text, at, 2);
    if (!d) return std::nullopt;
    if (at >= text.size() || (text[at] != 'T' && text[at] != 't')) return std::nullopt;
    ++at;
    auto h = digits(text, at, 2);
    if (!h || !expect(text, at, ':')) return std::nullopt;
    auto mi = digits(text, at, 2);
    if (!mi || !expect(text, at, ':')) return std::nullopt;
    auto s = digits(text, at, 2);
    if (!s) return std::nullopt;

    long long nanos = 0;
    if (at < text.size() && text[at] == '.') {
        ++at;
        std::size_t first = at;
        // The first digit is worth 100,000,000 ns, so ".5" is 500,000,000. After nine digits the
        // scale has reached 0 and further digits add nothing, which also rules out overflow.
        long long scale = 100'000'000;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            nanos += (text[at] - '0') * scale;
            scale /= 10;
            ++at;
        }
        if (at == first) return std::nullopt;
    }

    int offset_minutes = 0;
    // A zone is mandatory: text that stops after the seconds or the fraction names no definite
    // instant.
    if (at >= text.size()) return std::nullopt;
    if (text[at] == 'Z' || text[at] == 'z') {
        ++at;
    } else if (text[at] == '+' || text[at] == '-') {
        const int sign = text[at] == '-' ? -1 : 1;
        ++at;
        auto oh = digits(text, at, 2);
        if (!oh || !expect(text, at, ':')) return std::nullopt;
        auto om = digits(text, at, 2);
        if (!om || *oh > 23 || *om > 59) return std::nullopt;
        offset_minutes = sign * (*oh * 60 + *om);
    } else {
        return std::nullopt;
    }
    if (at != text.size()) return std::nullopt;

    const year_month_day date{year{*y}, month{static_cast<unsigned>(*mo)}, day{static_cast<unsigned>(*d)}};
    // date.ok() refuses month 13 or 29 February 2023. Second 60 passes and carries over in the sum
    // below: 23:59:60 becomes 00:00:00 of the next day.
    if (!date.ok() || *h > 23 || *mi > 59 || *s > 60) return std::nullopt;
    // The offset is subtracted because local time is UTC plus offset: 2024-01-01T00:30:00+01:00 is
    // 2023-12-31T23:30:00Z.
    const sys_seconds utc = sys_days{date} + hours{*h} + minutes{*mi} + seconds{*s} - minutes{offset_minutes};
    constexpr sys_seconds kFirst = sys_days{year{0} / January / 1};
    constexpr sys_seconds kEnd = sys_days{year{10000} / January / 1};
    // Checked after the offset and the leap second, as either can cross the edge:
    // 9999-12-31T23:59:60Z lands on kEnd and is refused. The nanoseconds can be left out, being
    // less than the one second needed to reach a bound.
    if (utc < kFirst || utc >= kEnd) return std::nullopt;
    return UtcTime(utc, nanoseconds{nanos});
}

namespace {

std::string format_local_seconds(std::time_t seconds, const char* format) {
    std::tm parts{};
    localtime_r(&seconds, &parts);
    char buffer[128];
    // strftime returns 0 when the result and its NUL don't fit in the 128 bytes, so an overlong
    // format gives an empty string, not a cut one.
    std::size_t length = std::strftime(buffer, sizeof buffer, format, &parts);
    return std::string(buffer, length);
}

}  // namespace

std::string format_local_time(system_clock::time_point at, const char* format) {
    return format_local_seconds(system_clock::to_time_t(at), format);
}

// The fraction plays no part here: strftime works on whole seconds.
std::string format_local_time(UtcTime at, const char* format) {
    return format_local_seconds(static_cast<std::time_t>(at.seconds().time_since_epoch().count()), format);
}

}  // namespace vantrel::app
