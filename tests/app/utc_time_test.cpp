/*
 * Checks that RFC 3339 text and UtcTime convert into each other for the years 0000 to 9999, down
 * to the nanosecond. Expected instants are built from calendar parts by a helper, independently of
 * the parser and the formatter. The parser accepts more forms than the formatter writes, such as
 * offsets, lower-case letters and extra fraction digits, so one table keeps the text read apart
 * from the text written back. Malformed text, or an instant outside those years in UTC, gives
 * nullopt.
 */
#include <gtest/gtest.h>

#include "app/utc_time.h"

namespace vantrel::app {
namespace {

using namespace std::chrono;

// The date must exist, as nothing here checks it. Converting to UtcTime before adding keeps the
// sum in that type, since a plain 64-bit nanosecond count could not hold year 9999. The fraction
// counts forward even before 1970: 23:59:59 plus 500 ms on 1969-12-31 is half a second before the
// epoch.
UtcTime at(int y, unsigned mo, unsigned d, int h, int mi, int s, nanoseconds fraction = {}) {
    return UtcTime{sys_days{year{y} / month{mo} / day{d}}} + hours{h} + minutes{mi} + seconds{s} + fraction;
}

TEST(UtcTimeTest, WritesTheFewestFractionDigitsThatHoldTheTimeExactly) {
    struct Case {
        UtcTime time;
        const char* text;
    };
    // Fraction digits come in groups of three: 250 ms gives .250, 250'001 us gives .250001, and a
    // single nanosecond needs all nine. A whole second has no point at all, and the year is padded
    // to four digits.
    const Case cases[] = {
        {at(2024, 3, 5, 9, 15, 27), "2024-03-05T09:15:27Z"},
        {at(2024, 3, 5, 9, 15, 27, milliseconds{250}), "2024-03-05T09:15:27.250Z"},
        {at(2024, 3, 5, 9, 15, 27, microseconds{250'001}), "2024-03-05T09:15:27.250001Z"},
        {at(2024, 3, 5, 9, 15, 27, nanoseconds{250'000'001}), "2024-03-05T09:15:27.250000001Z"},
        {at(2024, 3, 5, 9, 15, 27, nanoseconds{1}), "2024-03-05T09:15:27.000000001Z"},
        {UtcTime{}, "1970-01-01T00:00:00Z"},
        {at(1969, 12, 31, 23, 59, 59, milliseconds{500}), "1969-12-31T23:59:59.500Z"},
        {at(0, 1, 1, 0, 0, 0), "0000-01-01T00:00:00Z"},
        {at(9999, 12, 31, 23, 59, 59, nanoseconds{999'999'999}), "9999-12-31T23:59:59.999999999Z"},
        {at(987, 6, 5, 4, 3, 2, microseconds{10}), "0987-06-05T04:03:02.000010Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_rfc3339(c.time), c.text);
        EXPECT_EQ(parse_rfc3339(c.text), c.time) << c.text;
    }
}

TEST(UtcTimeTest, ReadsAnyOffsetAsTheSameInstantInUtc) {
    const UtcTime expected = at(2024, 3, 5, 9, 15, 27);
    // The offset is subtracted to reach UTC: 10:15:27+01:00 is 09:15:27, and 04:45:27-04:30
    // becomes 09:15:27 by adding 4 h 30 min.
    for (const char* text : {"2024-03-05T10:15:27+01:00", "2024-03-05T09:15:27Z", "2024-03-05t09:15:27z",
                             "2024-03-05T04:45:27-04:30", "2024-03-05T09:15:27.000Z", "2024-03-05T09:15:27+00:00"})
        EXPECT_EQ(parse_rfc3339(text), expected) << text;
    EXPECT_EQ(parse_rfc3339("2024-03-05T09:15:27.1234567891Z"), at(2024, 3, 5, 9, 15, 27, nanoseconds{123'456'789}));
    // Taking off the hour crosses midnight, so the date changes too.
    EXPECT_EQ(parse_rfc3339("2024-03-05T00:30:00+01:00"), at(2024, 3, 4, 23, 30, 0));
}

TEST(UtcTimeTest, RefusesWhatIsNotAnRfc3339DateTime) {
    for (const char* text :
         {"", "2024-03-05", "2024-03-05T09:15:27", "2024-03-05 09:15:27Z", "2024-02-30T09:15:27Z",
          "2023-02-29T00:00:00Z", "2024-13-01T00:00:00Z", "2024-03-05T24:00:00Z", "2024-03-05T09:60:00Z",
          "2024-03-05T09:15:27.Z", "2024-03-05T09:15:27+0100", "2024-03-05T09:15:27+24:00", "2024-03-05T09:15:27Zx",
          "24-03-05T09:15:27Z", "+2024-03-05T09:15:27Z", "2024-03-05T09:15:27 Z"})
        EXPECT_EQ(parse_rfc3339(text), std::nullopt) << text;
    // The counterpart of the refused 2023-02-29: day 29 is judged by the year, and 2024 is a leap
    // year.
    EXPECT_EQ(parse_rfc3339("2024-02-29T00:00:00Z"), at(2024, 2, 29, 0, 0, 0));
}

TEST(UtcTimeTest, EveryYearOfTheTextFormIsReadAndWrittenBack) {
    // Outside 1677-09-21 to 2262-04-11 a 64-bit count of nanoseconds
    // overflows: these dates must neither wrap nor lose their fraction.
    struct Case {
        const char* text;  // read
        UtcTime time;
        const char* written;  // written back
    };
    // The pairs in 1677 and 2262 are one nanosecond apart and straddle the ends of a signed 64-bit
    // count: .145224192 is the lowest value it holds and .145224191 is one below, while .854775807
    // is the highest and .854775808 one above. In the last row, 23:59:60 becomes midnight of year
    // 10000 and the offset takes off a minute, so the year can be judged only after the offset is
    // applied.
    const Case cases[] = {
        {"0000-01-01T00:00:00Z", at(0, 1, 1, 0, 0, 0), "0000-01-01T00:00:00Z"},
        {"0000-02-29T12:00:00.5Z", at(0, 2, 29, 12, 0, 0, milliseconds{500}), "0000-02-29T12:00:00.500Z"},
        {"1012-06-01T12:30:00Z", at(1012, 6, 1, 12, 30, 0), "1012-06-01T12:30:00Z"},
        {"1677-09-21T00:12:43.145224191Z", at(1677, 9, 21, 0, 12, 43, nanoseconds{145'224'191}),
         "1677-09-21T00:12:43.145224191Z"},
        {"1677-09-21T00:12:43.145224192Z", at(1677, 9, 21, 0, 12, 43, nanoseconds{145'224'192}),
         "1677-09-21T00:12:43.145224192Z"},
        {"2262-04-11T23:47:16.854775807Z", at(2262, 4, 11, 23, 47, 16, nanoseconds{854'775'807}),
         "2262-04-11T23:47:16.854775807Z"},
        {"2262-04-11T23:47:16.854775808Z", at(2262, 4, 11, 23, 47, 16, nanoseconds{854'775'808}),
         "2262-04-11T23:47:16.854775808Z"},
        {"2262-04-12T00:00:00Z", at(2262, 4, 12, 0, 0, 0), "2262-04-12T00:00:00Z"},
        {"9999-12-31T23:59:59.999999999Z", at(9999, 12, 31, 23, 59, 59, nanoseconds{999'999'999}),
         "9999-12-31T23:59:59.999999999Z"},
        // Digits beyond nanoseconds, however many, are dropped.
        {"9999-12-31T23:59:59.99999999999999999999999999999999999999Z",
         at(9999, 12, 31, 23, 59, 59, nanoseconds{999'999'999}), "9999-12-31T23:59:59.999999999Z"},
        {"0000-01-01T00:00:00.000000000000000000000000000001Z", at(0, 1, 1, 0, 0, 0), "0000-01-01T00:00:00Z"},
        // Offsets move the instant across days and years.
        {"1012-01-01T00:30:00+01:00", at(1011, 12, 31, 23, 30, 0), "1011-12-31T23:30:00Z"},
        {"2262-04-11T20:00:00-23:59", at(2262, 4, 12, 19, 59, 0), "2262-04-12T19:59:00Z"},
        {"0000-01-01T23:59:59.25+23:59", at(0, 1, 1, 0, 0, 59, milliseconds{250}), "0000-01-01T00:00:59.250Z"},
        {"9999-12-31T00:00:00-23:59", at(9999, 12, 31, 23, 59, 0), "9999-12-31T23:59:00Z"},
        // A leap second is the next second, also on the last day.
        {"9999-12-31T23:59:60+00:01", at(9999, 12, 31, 23, 59, 0), "9999-12-31T23:59:00Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto read = parse_rfc3339(c.text);
        ASSERT_TRUE(read);
        EXPECT_EQ(*read, c.time);
        EXPECT_EQ(format_rfc3339(*read), c.written);
        // The written form may differ from the text first read, so it is parsed as well to show
        // that it names the same instant.
        EXPECT_EQ(parse_rfc3339(c.written), c.time);
    }
    // Order and arithmetic hold across the old limits.
    const UtcTime last = at(9999, 12, 31, 23, 59, 59, nanoseconds{999'999'999});
    EXPECT_LT(at(0, 1, 1, 0, 0, 0), at(1677, 9, 21, 0, 0, 0));
    EXPECT_LT(at(2262, 4, 12, 0, 0, 0), last);
    // The four-digit limit belongs to the text form only: UtcTime itself goes on into year 10000.
    EXPECT_EQ(last + nanoseconds{1}, UtcTime{sys_days{year{10000} / 1 / 1}});
    EXPECT_EQ(at(2262, 4, 12, 0, 0, 0) - days{30}, at(2262, 3, 13, 0, 0, 0));
    // 250 ms minus 500 ms borrows from the second, and here that carries back through midnight
    // into the previous month.
    EXPECT_EQ(at(1012, 6, 1, 0, 0, 0, milliseconds{250}) - milliseconds{500},
              at(1012, 5, 31, 23, 59, 59, milliseconds{750}));
}

// The local date may look valid while the UTC one is not: 9999-12-31T23:59:59-00:01 is 00:00:59 on
// the first day of year 10000, and 00:59:59.999999999+01:00 falls one nanosecond before year 0000.
TEST(UtcTimeTest, AnInstantWhoseUtcDateLeavesTheFourDigitYearsIsRefused) {
    // It could not be written back.
    for (const char* text : {"9999-12-31T23:59:59-00:01", "9999-12-31T23:00:00.5-01:00", "9999-12-31T23:59:60Z",
                             "0000-01-01T00:00:00+00:01", "0000-01-01T00:59:59.999999999+01:00"})
        EXPECT_EQ(parse_rfc3339(text), std::nullopt) << text;
}

}  // namespace
}  // namespace vantrel::app
