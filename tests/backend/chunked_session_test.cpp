/*
 * Checks how an upload session record and its chunks are written to JSON and read back. Two
 * fixtures, one with each optional field set and one with none, are dumped and compared with
 * golden files or literal text. Reading goes through one helper that parses the text, converts the
 * document to a session and turns a failure at either step into a message, so a test can compare
 * sessions or error texts directly. Times are built from one fixed instant, which keeps the
 * written form constant.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "backend/chunked_session.h"
#include "support/scratch_folder.h"

namespace vantrel::backend {
namespace {

using app::OrderedJson;
using namespace std::chrono;

const std::filesystem::path kGolden = std::filesystem::path(VANTREL_SOURCE_DIR) / "tests/backend/golden";

// The fraction decides the written form: with none the time is 09:15:27Z, while 250ms gives
// 09:15:27.250.
app::UtcTime march_5(milliseconds fraction = {}) {
    return app::UtcTime{sys_days{2024y / 3 / 5}} + 9h + 15min + 27s + fraction;
}

ChunkedSessionState full_session() {
    ChunkedSessionState session;
    session.upload_session_id = "sess-1";
    session.idempotency_key = "6f1c2b9e-3a4d-4e5f-8a7b-1c2d3e4f5a6b";
    // Field order is index, path, size in bytes, uploaded, retry count. The two chunks differ in
    // every field, so a swapped or dropped value shows up in the comparison.
    session.chunks = {{0, "/data/audio/chunks/6f1c_chunk_000000.wav", 5242924, true, 0},
                      {1, "/data/audio/chunks/6f1c_chunk_000001.wav", 1514284, false, 2}};
    session.recording_session_id = "rec-9";
    // The quote and the tab must be escaped in JSON, while the accented letters and the degree
    // sign stay as plain UTF-8 in the dump.
    session.title = "Réunion \"hebdo\"\tn°2";
    session.total_duration = 12.5;
    session.created_at = march_5(250ms);
    session.acked_meeting_id = "meeting-42";
    return session;
}

ChunkedSessionState bare_session() {
    ChunkedSessionState session;
    session.upload_session_id = "s";
    session.idempotency_key = "k";
    session.created_at = march_5();
    return session;
}

// The time passed as now stands in for a missing created_at. Tests that check that fallback pass a
// fixed time, and the others can use the clock.
std::expected<ChunkedSessionState, std::string> read_session(const std::string& text,
                                                             app::UtcTime now = app::utc_now()) {
    auto document = app::parse_json_document(text);
    if (!document) return std::unexpected(document.error());
    auto session = chunked_session_state_from_json(*document, now);
    // The conversion error alone has no position in the text, so the original text is passed along
    // to work out the line and column.
    if (!session) return std::unexpected(app::describe_read_error(text, session.error()));
    return std::move(*session);
}

TEST(ChunkedSessionTest, PrettyFormMatchesTheGoldenFilesAndReadsBack) {
    struct Case {
        const char* golden;
        ChunkedSessionState session;
    };
    for (const auto& c :
         {Case{"chunked_session_full.json", full_session()}, Case{"chunked_session_bare.json", bare_session()}}) {
        const std::string expected = testing::read_file(kGolden / c.golden);
        ASSERT_FALSE(expected.empty()) << c.golden;
        // The comparison is exact, so indentation, field order and line ends count. The dump adds
        // no newline at the end, and the expected text must not have one either.
        EXPECT_EQ(OrderedJson(c.session).dump(2), expected) << c.golden;
        EXPECT_EQ(read_session(expected), c.session) << c.golden;
    }
}

TEST(ChunkedSessionTest, CompactFormHasTheSameFieldsInTheSameOrder) {
    EXPECT_EQ(OrderedJson(bare_session()).dump(),
              R"({"upload_session_id":"s","idempotency_key":"k","chunks":[],"recording_session_id":null,)"
              R"("title":null,"total_duration":null,"created_at":"2024-03-05T09:15:27Z","acked_meeting_id":null})");
    // The command replies' JSON type writes the same record.
    EXPECT_EQ(nlohmann::json(ChunkState{3, "p", 9, true, 1}).dump(),
              R"({"index":3,"path":"p","retry_count":1,"size_bytes":9,"uploaded":true})");
}

// JSON has no NaN or infinity, so both are written like an absent duration and cannot be told
// apart from it afterwards.
TEST(ChunkedSessionTest, DurationsAreWrittenAsTheShortestNumberAndNotFiniteOnesAsNull) {
    struct Case {
        std::optional<double> duration;
        const char* written;
    };
    // A whole number keeps its fraction, 1.0 and not 1, and 0.1 must not grow extra digits.
    const Case cases[] = {{12.5, "12.5"},
                          {1.0, "1.0"},
                          {0.1, "0.1"},
                          {3600.000001, "3600.000001"},
                          {std::nullopt, "null"},
                          {std::numeric_limits<double>::quiet_NaN(), "null"},
                          {std::numeric_limits<double>::infinity(), "null"}};
    for (const auto& c : cases) {
        ChunkedSessionState session = bare_session();
        session.total_duration = c.duration;
        EXPECT_EQ(OrderedJson(session)["total_duration"].dump(), c.written);
    }
}

TEST(ChunkedSessionTest, MissingFieldsTakeTheirDeclaredValues) {
    const app::UtcTime reading_time = march_5(1ms);
    // The keys are out of order, an unknown key is skipped, and the integer 7 is accepted as the
    // duration 7.0.
    auto session = read_session(R"({"idempotency_key": "k", "upload_session_id": "s", "extra": {"a": [1]},
                                    "chunks": [{"index": 4, "path": "c"}], "title": null, "total_duration": 7})",
                                reading_time);
    ASSERT_TRUE(session) << session.error();
    EXPECT_EQ(session->created_at, reading_time);
    ASSERT_EQ(session->chunks.size(), 1u);
    EXPECT_EQ(session->chunks[0], (ChunkState{4, "c", 0, false, 0}));
    EXPECT_EQ(session->title, std::nullopt);
    EXPECT_EQ(session->recording_session_id, std::nullopt);
    EXPECT_EQ(session->total_duration, 7.0);

    auto without_chunks = read_session(R"({"upload_session_id": "s", "idempotency_key": "k"})");
    ASSERT_TRUE(without_chunks);
    EXPECT_TRUE(without_chunks->chunks.empty());

    // The array form, in field order; the missing tail reads like missing keys.
    auto from_array = read_session(R"(["s", "k", [[0, "c", 10]], null, "t"])", reading_time);
    // The fourth element, null, is the recording session id and the fifth is the title. The inner
    // array stops after the size, so uploaded and the retry count take false and 0.
    ASSERT_TRUE(from_array) << from_array.error();
    EXPECT_EQ(from_array->chunks[0], (ChunkState{0, "c", 10, false, 0}));
    EXPECT_EQ(from_array->title, "t");
    EXPECT_EQ(from_array->created_at, reading_time);

    auto offset_time = read_session(R"({"upload_session_id": "s", "idempotency_key": "k",
                                        "created_at": "2024-03-05T10:15:27.250+01:00"})");
    ASSERT_TRUE(offset_time);
    // 10:15:27.250 at +01:00 is 09:15:27.250 in UTC, so the offset is applied and the milliseconds
    // are kept.
    EXPECT_EQ(offset_time->created_at, march_5(250ms));
}

TEST(ChunkedSessionTest, RecordsThatBreakTheRulesAreRejectedWithTheFirstProblem) {
    struct Case {
        const char* text;
        const char* error;
    };
    // Columns count from 1 and point at the last character of what was read when the problem was
    // found. A missing field is noticed at the object's closing brace, column 24 in the first
    // case, and a duplicate at the closing quote of the second key, column 46.
    const Case cases[] = {
        {R"({"idempotency_key": "k"})", "missing field `upload_session_id` at line 1, column 24"},
        {R"({"upload_session_id": "s"})", "missing field `idempotency_key` at line 1, column 26"},
        {R"({"upload_session_id": "s", "idempotency_key": "k", "chunks": [{"index": 0}]})",
         "missing field `path` at line 1, column 74"},
        {R"({"upload_session_id": "s", "idempotency_key": "k", "chunks": [{"path": "p"}]})",
         "missing field `index` at line 1, column 75"},
        {R"({"upload_session_id": "s", "idempotency_key": "k", "chunks": null})",
         "invalid type: null, expected a sequence at line 1, column 65"},
        {R"({"upload_session_id": "s", "idempotency_key": "k", "created_at": null})",
         "invalid type: null, expected an RFC 3339 date-time at line 1, column 69"},
        {R"({"upload_session_id": "s", "idempotency_key": "k", "total_duration": "12"})",
         "invalid type: string \"12\", expected f64 at line 1, column 73"},
        {R"({"upload_session_id": "s", "idempotency_key": "k", "chunks": [{"index": 0, "path": "p", "uploaded": 1}]})",
         "invalid type: integer `1`, expected a boolean at line 1, column 101"},
        {R"({"upload_session_id": "s", "idempotency_key": "k", "chunks": [{"index": -1, "path": "p"}]})",
         "invalid value: integer `-1`, expected u32 at line 1, column 74"},
        {R"({"upload_session_id": "s", "upload_session_id": "t", "idempotency_key": "k"})",
         "duplicate field `upload_session_id` at line 1, column 46"},
        {R"({"upload_session_id": "s", "idempotency_key": "k", "chunks": [{"index": 0, "index": 1, "path": "p"}]})",
         "duplicate field `index` at line 1, column 82"},
        {R"("session")", "invalid type: string \"session\", expected struct ChunkedSessionState at line 1, column 9"},
    };
    for (const auto& c : cases) {
        auto session = read_session(c.text);
        // This must stop the test, because asking for the error of a successful read is undefined.
        ASSERT_FALSE(session) << c.text;
        EXPECT_EQ(session.error(), c.error);
    }
}

TEST(ChunkedSessionTest, UploadStrategiesReadOnlyTheirExactTexts) {
    for (auto strategy :
         {UploadStrategy::Chunked, UploadStrategy::ChunkedReconciled, UploadStrategy::MonolithicFallback}) {
        OrderedJson written = strategy;
        // Without its own conversion the JSON library would write an enum as an integer.
        ASSERT_TRUE(written.is_string());
        EXPECT_EQ(upload_strategy_from_json(written), strategy);
    }
    EXPECT_EQ(OrderedJson(UploadStrategy::ChunkedReconciled).dump(), "\"chunked_reconciled\"");
    // Matching is case-sensitive, and the message lists the accepted texts.
    EXPECT_EQ(upload_strategy_from_json(OrderedJson("Chunked")).error(),
              "unknown variant `Chunked`, expected one of `chunked`, `chunked_reconciled`, `monolithic_fallback`");
    // A number is refused even where it could be an enum's underlying value.
    EXPECT_FALSE(upload_strategy_from_json(OrderedJson(0)));
}

}  // namespace
}  // namespace vantrel::backend
