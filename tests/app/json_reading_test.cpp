/*
 * Checks JSON reading in its two stages: text becomes an ordered document, or an error with line
 * and column, and typed readers then take values out of that document. A reader sees only values,
 * so its error gathers the path to the fault on its way up, and describe_read_error goes back to
 * the text to turn it into a position. Pair and its two readers below are sample records that put
 * the parts together.
 */
#include <gtest/gtest.h>

#include "app/json_reading.h"

namespace vantrel::app {
namespace {

TEST(JsonReadingTest, AcceptsWellFormedDocumentsWithTrailingWhiteSpace) {
    auto document = parse_json_document(" {\"b\": [1, {\"a\": null}], \"a\": \"é\"} \t\r\n");
    ASSERT_TRUE(document) << document.error();
    // The order of the text is kept.
    EXPECT_EQ(document->dump(), R"({"b":[1,{"a":null}],"a":"é"})");
    // The same key in two different objects is no repetition.
    EXPECT_TRUE(parse_json_document(R"({"a": {"a": 1}, "b": [{"a": 1}, {"a": 2}]})"));
}

TEST(JsonReadingTest, RefusesWhatTheReadingRulesForbidAndSaysWhere) {
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"{\"jobs\": [],\n \"jobs\": []}", "duplicate field `jobs` at line 2, column 7"},
        {"{\"a\": [{\"x\": 1, \"x\": 2}]}", "duplicate field `x` at line 1, column 19"},
        {"{\"a\": 1} x",
         "parse error at line 1, column 10: syntax error while parsing value - invalid literal; last "
         "read: '1} x'; expected end of input"},
        {"\xEF\xBB\xBF{}", "expected value (byte-order mark) at line 1, column 1"},
        {"{\"a\": \"caf\xE9\"}", "invalid UTF-8 at line 1, column 11"},
        {"{\n\"a\": \"\xFF\"}", "invalid UTF-8 at line 2, column 7"},
        {std::string(127, '[') + std::string(127, ']'), ""},
        {std::string(128, '[') + std::string(128, ']'), "recursion limit exceeded at line 1, column 128"},
    };
    for (const auto& c : cases) {
        auto document = parse_json_document(c.text);
        if (c.error.empty()) {
            EXPECT_TRUE(document) << c.text;
        } else {
            ASSERT_FALSE(document) << c.text;
            EXPECT_EQ(document.error(), c.error);
        }
    }
    // A NUL byte is valid UTF-8; JSON still refuses it unescaped.
    auto nul = parse_json_document(std::string("{\"a\": \"x\0\"}", 11));
    ASSERT_FALSE(nul);
    EXPECT_EQ(nul.error().find("invalid UTF-8"), std::string::npos) << nul.error();
    EXPECT_FALSE(parse_json_document(""));
}

TEST(JsonReadingTest, EveryReaderStopsAtTheSameNestingBound) {
    const std::string deepest = std::string(127, '[') + std::string(127, ']');
    EXPECT_TRUE(parse_json_any(deepest));
    EXPECT_TRUE(parse_json_value(deepest));
    // 128 is the first depth refused; 200,000 shows that the bound acts before deep nesting can
    // exhaust the stack.
    for (std::size_t depth : {128u, 200'000u}) {
        const std::string text = std::string(depth, '[') + std::string(depth, ']');
        // One bracket pair fewer around an object gives the same depth, so objects have to count
        // as levels just as arrays do.
        const std::string in_object = std::string(depth - 1, '[') + "{}" + std::string(depth - 1, ']');
        EXPECT_EQ(parse_json_any(text), std::unexpected(std::string("recursion limit exceeded"))) << depth;
        EXPECT_EQ(parse_json_value(text), std::nullopt) << depth;
        EXPECT_EQ(parse_json_value(in_object), std::nullopt) << depth;
    }
    EXPECT_EQ(parse_json_value("{\"a\": 1} x"), std::nullopt);
    EXPECT_EQ(parse_json_value(R"({"b": 1, "a": [2]})")->dump(), R"({"b":1,"a":[2]})");
}

TEST(JsonReadingTest, NestingIsCountedFromTheTextWithoutParsingIt) {
    struct Case {
        std::string text;
        std::size_t depth;
    };
    // In the fourth case an object, an array, an object and an array lie inside each other, which
    // gives 4. In "]]][[" the closing brackets must not take the count below zero, or the two
    // opening ones after them would go unnoticed.
    const Case cases[] = {
        {"", 0},
        {"5", 0},
        {"[]", 1},
        {R"({"a": [1, {"b": []}], "c": {}})", 4},
        {R"("[[[{")", 0},                  // brackets in a text
        {R"({"k[": "}", "v": [[]]})", 3},  // in keys and values alike
        {R"(["\"[", [[]]])", 3},           // an escaped quote does not end the text
        {R"(["\\", [[]]])", 3},            // an escaped backslash does not escape the quote
        {"]]][[", 2},                      // not JSON: still a bound
        {"[[[", 3},
        {"[\"[[[", 1},  // an unterminated text
        {std::string(100'000, '[') + std::string(100'000, ']'), 100'000},
    };
    for (const auto& c : cases) EXPECT_EQ(json_nesting_depth(c.text), c.depth) << c.text.substr(0, 40);
    // The count agrees with what the document reader accepts.
    for (std::size_t levels : {kMaxJsonDepth, kMaxJsonDepth + 1}) {
        const std::string text = std::string(levels, '[') + std::string(levels, ']');
        EXPECT_EQ(json_nesting_depth(text), levels);
        EXPECT_EQ(parse_json_document(text).has_value(), levels <= kMaxJsonDepth);
    }
}

// A number of the right kind but out of range is an invalid value, while another kind is an
// invalid type. A number written with a fraction or an exponent is a floating point even when it
// is whole, so 1.0 is no u32 and 1e2 is shown as 100.0; the other way round, read_f64 does take
// the integer 3.
TEST(JsonReadingTest, TypedReadersNameWhatTheyGotAndWhatTheyExpected) {
    EXPECT_EQ(read_u32(OrderedJson(-1)).error(), "invalid value: integer `-1`, expected u32");
    EXPECT_EQ(read_u32(OrderedJson(4294967296u)).error(), "invalid value: integer `4294967296`, expected u32");
    EXPECT_EQ(read_u32(OrderedJson(4294967295u)), 4294967295u);
    EXPECT_EQ(read_u32(OrderedJson::parse("1.0")).error(), "invalid type: floating point `1.0`, expected u32");
    EXPECT_EQ(read_u64(OrderedJson::parse("18446744073709551615")), 18446744073709551615u);
    EXPECT_EQ(read_u64(OrderedJson::parse("1e2")).error(), "invalid type: floating point `100.0`, expected u64");
    EXPECT_EQ(read_text(OrderedJson(5)).error(), "invalid type: integer `5`, expected a string");
    EXPECT_EQ(read_bool(OrderedJson()).error(), "invalid type: null, expected a boolean");
    EXPECT_EQ(read_f64(OrderedJson(3)), 3.0);
    EXPECT_EQ(read_f64(OrderedJson("3")).error(), "invalid type: string \"3\", expected f64");
    EXPECT_EQ(read_date_time(OrderedJson("yesterday")).error(),
              "invalid value: string \"yesterday\", expected an RFC 3339 date-time");
}

// The count starts at 0 here but defaults to 7 in read_pair, so a test can tell that the reader's
// default was applied.
struct Pair {
    std::string name;
    std::uint32_t count = 0;
};

std::expected<Pair, JsonReadError> read_pair(const OrderedJson& value) {
    // The order of the names is part of the format: a record may also be an array, whose elements
    // are matched to this list by position, so swapping the two would break ["a", 2].
    auto fields = RecordFields::open(value, "struct Pair", {"name", "count"});
    if (!fields) return std::unexpected(fields.error());
    Pair pair;
    FieldReads reads;
    // A value that was read goes into its field, and a failure is kept in reads; the pair may be
    // returned only after the error check that follows.
    reads.take(pair.name, fields->required("name", read_text));
    reads.take(pair.count, fields->or_default("count", std::uint32_t{7}, read_u32));
    if (reads.error()) return std::unexpected(std::move(*reads.error()));
    return pair;
}

std::expected<std::vector<Pair>, JsonReadError> read_pairs(const OrderedJson& value) {
    auto fields = RecordFields::open(value, "struct Pairs", {"pairs"});
    if (!fields) return std::unexpected(fields.error());
    return fields->required("pairs", [](const OrderedJson& list) -> std::expected<std::vector<Pair>, JsonReadError> {
        std::vector<Pair> pairs;
        for (std::size_t i = 0; i < list.size(); ++i) {
            auto pair = read_pair(list[i]);
            // Adds the index to the error's path. Without it, a fault in the second record could
            // not be told from one in the first when the position is looked up.
            if (!pair) return std::unexpected(std::move(pair.error()).within(std::to_string(i)));
            pairs.push_back(*pair);
        }
        return pairs;
    });
}

TEST(JsonReadingTest, RecordsReadFromObjectsOrFromArraysInFieldOrder) {
    struct Case {
        std::string text;
        std::string error;  // empty: reads as {"a", 7} or {"a", 2}
    };
    // In the second case the outer array is the whole record, its one element the list, and ["a"]
    // a pair whose count is left to the default. Positions point at the last character of the
    // value at fault: 12345 fills columns 36 to 40 and is reported at 40, and a missing field at
    // the closing brace of its object.
    const Case cases[] = {
        {R"({"pairs": [{"name": "a"}, {"count": 2, "name": "a", "other": [1]}]})", ""},
        {R"([[["a"], ["a", 2]]])", ""},
        {R"({"pairs": [{"name": "a"}, {"count": 2}]})", "missing field `name` at line 1, column 38"},
        {"{\"pairs\": [\n  {\"name\": \"a\"},\n  {\"name\": \"a\", \"count\": \"2\"}\n]}",
         "invalid type: string \"2\", expected u32 at line 3, column 28"},
        {R"({"pairs": [[], ["a"]]})", "invalid length 0, expected struct Pair with 2 elements at line 1, column 13"},
        {R"({"pairs": [["a", 1, 2]]})", "invalid length 3, expected struct Pair with 2 elements at line 1, column 22"},
        {R"({"pairs": [{"name": "a"}, 5]})", "invalid type: integer `5`, expected struct Pair at line 1, column 27"},
        {R"({"pairs": [{"name": "a"}, {"name": 12345}]})",
         "invalid type: integer `12345`, expected a string at line 1, column 40"},
        {R"({})", "missing field `pairs` at line 1, column 2"},
        {R"("pairs")", "invalid type: string \"pairs\", expected struct Pairs at line 1, column 7"},
    };
    for (const auto& c : cases) {
        auto document = parse_json_document(c.text);
        ASSERT_TRUE(document) << c.text;
        auto pairs = read_pairs(*document);
        if (c.error.empty()) {
            ASSERT_TRUE(pairs) << c.text << ": " << pairs.error().message;
            ASSERT_EQ(pairs->size(), 2u);
            EXPECT_EQ((*pairs)[0].count, 7u);
            EXPECT_EQ((*pairs)[1].count, 2u);
        } else {
            ASSERT_FALSE(pairs) << c.text;
            // The same text that was parsed has to be passed in again, since the position is found
            // from it.
            EXPECT_EQ(describe_read_error(c.text, pairs.error()), c.error);
        }
    }
}

}  // namespace
}  // namespace vantrel::app
