/*
 * Feeds a table of JSON values to compact_json_text, compares each text byte for byte with the
 * expected one, then parses the text again to check that it is still JSON.
 */
#include "app/json_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace vantrel::app {
namespace {

using Json = nlohmann::ordered_json;

// The replies' writer is nlohmann's compact form, numbers with a fraction aside.
TEST(JsonText, WritesTheCompactFormWithShortestFractions) {
    // ordered_json keeps insertion order, so z, a, m must not come out sorted. NaN and infinity
    // have no JSON form and turn into null; a stray \xff turns into the three bytes of U+FFFD.
    const std::pair<Json, std::string> cases[] = {
        {Json(nullptr), "null"},
        {Json(true), "true"},
        {Json(-12), "-12"},
        {Json(18446744073709551615ULL), "18446744073709551615"},
        {Json(2.5), "2.5"},
        {Json(3.0), "3.0"},
        {Json(-0.0), "-0.0"},
        {Json(1e300), "1e+300"},
        {Json(0.1 + 0.2), "0.30000000000000004"},
        {Json(std::numeric_limits<double>::quiet_NaN()), "null"},
        {Json(std::numeric_limits<double>::infinity()), "null"},
        {Json("é \"q\" \\ \n"), "\"é \\\"q\\\" \\\\ \\n\""},
        {Json(std::string("a\xff"
                          "b")),
         "\"a\xef\xbf\xbd"
         "b\""},
        {Json::array(), "[]"},
        {Json::object(), "{}"},
        {Json{{"z", 1}, {"a", Json::array({0.5, nullptr, Json::object({{"k\"", 0.25f}})})}, {"m", "x"}},
         R"({"z":1,"a":[0.5,null,{"k\"":0.25}],"m":"x"})"},
    };
    for (const auto& [value, text] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(compact_json_text(value), text);
        // With exceptions off, parse reports bad text as a discarded value instead of throwing.
        EXPECT_EQ(Json::parse(compact_json_text(value), nullptr, false).is_discarded(), false);
    }
}

}  // namespace
}  // namespace vantrel::app
