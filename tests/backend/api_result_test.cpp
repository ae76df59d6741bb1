/*
 * Checks how an ApiResult crosses the JSON boundary in both directions. The lenient
 * parse_api_result yields a result for every shape tried here, leaving a field empty where nothing
 * usable is found, while the strict api_result_from_json reports a wrong shape as an error.
 * Between the two stands the conversion to JSON, whose output the strict reader must accept again.
 * Table rows pair raw JSON text with the expected value, and that text is printed on a mismatch so
 * that the failing row can be told.
 */
#include "backend/api_result.h"

#include <gtest/gtest.h>

namespace vantrel::backend {
namespace {

using nlohmann::json;

TEST(ApiResultTest, ReadsTranscriptAndSummaryByTheFirstKeyPresent) {
    struct Case {
        const char* reply;
        std::optional<std::string> transcript;
        std::optional<std::string> summary;
    };
    const Case cases[] = {
        {R"({"transcript_text": "a", "transcript": "b", "text": "c"})", "a", std::nullopt},
        {R"({"transcript": "b", "text": "c"})", "b", std::nullopt},
        {R"({"text": "t", "summary": "s"})", "t", "s"},
        {R"({"transcript_text": null, "transcript": "x"})", std::nullopt, std::nullopt},  // present key decides
        {R"({"transcript_text": 5, "text": "x"})", std::nullopt, std::nullopt},
        {R"({"summary_text": "s1", "summary": "s2"})", std::nullopt, "s1"},
        {R"({"summary_text": ["s"], "summary": "s2"})", std::nullopt, std::nullopt},
        {R"({"summary": "", "transcript": ""})", "", ""},
        {R"({"other": 1})", std::nullopt, std::nullopt},
        {R"({})", std::nullopt, std::nullopt},
        {R"(["transcript", "summary"])", std::nullopt, std::nullopt},  // not an object
        {R"("text")", std::nullopt, std::nullopt},
        {R"(null)", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // The transcript keys rank transcript_text, transcript, text, and the summary keys
        // summary_text, summary. There is no falling through on a bad value: {"transcript_text":
        // 5, "text": "x"} gives no transcript, not "x".
        ApiResult result = parse_api_result(json::parse(c.reply));
        EXPECT_EQ(result.transcript, c.transcript) << c.reply;
        EXPECT_EQ(result.summary, c.summary) << c.reply;
    }
}

TEST(ApiResultTest, JsonFormHasBothKeysInOrder) {
    // ordered_json keeps insertion order, so the dumped text can pin the key order; plain json
    // sorts its keys, which is why it is compared by value below.
    nlohmann::ordered_json full = ApiResult{"t", "s"};
    EXPECT_EQ(full.dump(), R"({"transcript":"t","summary":"s"})");
    nlohmann::ordered_json empty = ApiResult{};
    EXPECT_EQ(empty.dump(), R"({"transcript":null,"summary":null})");
    json plain = ApiResult{std::nullopt, "s"};
    EXPECT_EQ(plain, json::parse(R"({"transcript":null,"summary":"s"})"));
}

TEST(ApiResultTest, ReadsTheJsonFormBack) {
    struct Case {
        const char* text;
        std::optional<ApiResult> expected;  // nothing: an error
    };
    const Case cases[] = {
        {R"({"transcript":"t","summary":"s"})", ApiResult{"t", "s"}},
        {R"({"transcript":null})", ApiResult{}},
        {R"({})", ApiResult{}},
        {R"({"summary":"s","extra":[1]})", ApiResult{std::nullopt, "s"}},
        {R"(["t", null])", ApiResult{"t", std::nullopt}},
        {R"(["t"])", std::nullopt},
        {R"({"transcript":1})", std::nullopt},
        {R"("t")", std::nullopt},
    };
    for (const auto& c : cases) {
        // For the strict reader a missing key equals null, but an array is read by position and
        // needs both places: ["t", null] passes and ["t"] is an error.
        auto read = api_result_from_json(json::parse(c.text));
        if (c.expected) {
            ASSERT_TRUE(read) << c.text << ": " << read.error();
            EXPECT_EQ(*read, *c.expected) << c.text;
        } else {
            EXPECT_FALSE(read) << c.text;
        }
    }
    nlohmann::ordered_json written = ApiResult{"é", std::nullopt};
    EXPECT_EQ(api_result_from_json(written), (ApiResult{"é", std::nullopt}));
}

}  // namespace
}  // namespace vantrel::backend
