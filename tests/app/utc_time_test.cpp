#include <gtest/gtest.h>

#include "app/utc_time.h"

namespace vantrel::app {
namespace {

using namespace std::chrono;

UtcTime at(int y, unsigned mo, unsigned d, int h, int mi, int s, nanoseconds fraction = {}) {
    return UtcTime{sys_days{year{y} / month{mo} / day{d}}} + hours{h} + minutes{mi} + seconds{s} + fraction;
}

TEST(UtcTimeTest, WritesTheFewestFractionDigitsThatHoldTheTimeExactly) {
    struct Case {
        UtcTime time;
        const char* text;
    };
    const Case cases[] = {
        {at(2024, 3, 5, 9, 15, 27), "2024-03-05T09:15:27Z"},
        {at(2024, 3, 5, 9, 15, 27, milliseconds{250}), "2024-03-05T09:15:27.250Z"},
        {at(2024, 3, 5, 9, 15, 27, microseconds{250'001}), "2024-03-05T09:15:27.250001Z"},
        {at(2024, 3, 5, 9, 15, 27, nanoseconds{250'000'001}), "2024-03-05T09:15:27.250000001Z"},
        {at(2024, 3, 5, 9, 15, 27, nanoseconds{1}), "2024-03-05T09:15:27.000000001Z"},
        {UtcTime{}, "1970-01-01T00:00:00Z"},
        {at(1969, 12, 31, 23, 59, 59, milliseconds{500}), "1969-12-31T23:59:59.500Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_rfc3339(c.time), c.text);
        EXPECT_EQ(parse_rfc3339(c.text), c.time) << c.text;
    }
}

TEST(UtcTimeTest, ReadsAnyOffsetAsTheSameInstantInUtc) {
    const UtcTime expected = at(2024, 3, 5, 9, 15, 27);
    for (const char* text : {"2024-03-05T10:15:27+01:00", "2024-03-05T09:15:27Z", "2024-03-05t09:15:27z",
                             "2024-03-05T04:45:27-04:30", "2024-03-05T09:15:27.000Z", "2024-03-05T09:15:27+00:00"})
        EXPECT_EQ(parse_rfc3339(text), expected) << text;
    EXPECT_EQ(parse_rfc3339("2024-03-05T09:15:27.1234567891Z"), at(2024, 3, 5, 9, 15, 27, nanoseconds{123'456'789}));
    EXPECT_EQ(parse_rfc3339("2024-03-05T00:30:00+01:00"), at(2024, 3, 4, 23, 30, 0));
}

TEST(UtcTimeTest, RefusesWhatIsNotAnRfc3339DateTime) {
    for (const char* text :
         {"", "2024-03-05", "2024-03-05T09:15:27", "2024-03-05 09:15:27Z", "2024-02-30T09:15:27Z",
          "2023-02-29T00:00:00Z", "2024-13-01T00:00:00Z", "2024-03-05T24:00:00Z", "2024-03-05T09:60:00Z",
          "2024-03-05T09:15:27.Z", "2024-03-05T09:15:27+0100", "2024-03-05T09:15:27+24:00", "2024-03-05T09:15:27Zx",
          "24-03-05T09:15:27Z", "+2024-03-05T09:15:27Z", "2024-03-05T09:15:27 Z"})
        EXPECT_EQ(parse_rfc3339(text), std::nullopt) << text;
    EXPECT_EQ(parse_rfc3339("2024-02-29T00:00:00Z"), at(2024, 2, 29, 0, 0, 0));
}

}  // namespace
}  // namespace vantrel::app
