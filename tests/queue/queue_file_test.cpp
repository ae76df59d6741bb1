/*
 * Checks the queue file's reader, its writer and the helpers around them by feeding in literal
 * JSON and comparing jobs, output text and error texts exactly. Text goes through
 * parse_queue_file, mostly by way of parse_ok, and comes back as QueueJob values. Several tests
 * then write those values out again, so what the reader accepts is also held against what the
 * writer produces. The broken inputs call parse_queue_file directly, because there the error text
 * is the result under test. The tests share no changing state and can run in any order; what they
 * have in common are golden files and fixed jobs that they only read.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "queue/queue_file.h"
#include "queue_test_jobs.h"
#include "support/scratch_folder.h"

namespace vantrel::queue {
namespace {

using namespace test;
using testing::read_file;

// On failure this records the text and the error and returns an empty list, so the calling test
// carries on. Callers that index into the result therefore assert its size first. An expected
// empty list is still told apart from a failure, because the failed expectation has already been
// recorded.
std::vector<QueueJob> parse_ok(const std::string& text) {
    auto jobs = parse_queue_file(text);
    EXPECT_TRUE(jobs) << text << "\n→ " << jobs.error();
    return jobs.value_or(std::vector<QueueJob>{});
}

TEST(QueueFileTest, TheFileTextMatchesTheGoldenFiles) {
    // Both directions are held to the same bytes: writing must give the golden text, and reading
    // that text must give the jobs back. A change of indentation, member order or number form in
    // the writer fails here even if the file would still read correctly.
    EXPECT_EQ(queue_file_text({}), read_file(kGolden / "queue_empty.json"));
    EXPECT_EQ(queue_file_text(golden_jobs()), read_file(kGolden / "queue_jobs.json"));
    EXPECT_EQ(parse_ok(read_file(kGolden / "queue_jobs.json")), golden_jobs());
    EXPECT_TRUE(parse_ok(read_file(kGolden / "queue_empty.json")).empty());
}

TEST(QueueFileTest, TheReplyFormIsTheSameObjectWithoutWhiteSpace) {
    // A dump without an indent argument puts the object on one line. The comparison is on text, so
    // the order of the members counts as well.
    EXPECT_EQ(app::OrderedJson(golden_jobs()[1]).dump(), read_file(kGolden / "job_reply.json"));
    // The command replies' JSON type holds the same members.
    nlohmann::json reply = golden_jobs()[1];
    // The plain JSON type sorts its keys, so its dump would not match the golden text. Comparing
    // parsed values leaves the order out and checks names and values only.
    EXPECT_EQ(reply, nlohmann::json::parse(read_file(kGolden / "job_reply.json")));
}

TEST(QueueFileTest, ATokenIsReadButNeverWritten) {
    // The last argument of job_text is raw member text, put into the job object as it stands.
    auto jobs = parse_ok("{\"jobs\": [" + job_text("a", "/x.wav", "pending", "\"token\": \"secret\"") + "]}");
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].token, "secret");
    // The search covers the whole written text, so the member's name may not appear even with a
    // null value.
    EXPECT_EQ(queue_file_text(jobs).find("token"), std::string::npos);
    EXPECT_EQ(nlohmann::json(jobs[0]).contains("token"), false);
}

TEST(QueueFileTest, MissingAndNullMembersReadAsTheirDeclaredValues) {
    // Two kinds of absence are mixed here: seven members are null or, like token, left out, while
    // created_at and auto_recovered are simply not given. The latter two accept absence but not
    // null, which the test of broken members shows.
    auto jobs = parse_ok("{\"other\": 1, \"jobs\": [" +
                         job_text("a", "/x.wav", "failed",
                                  "\"last_error\": null, \"result\": null, \"title\": null, \"duration_secs\": null, "
                                  "\"chunked_state\": null, \"upload_strategy\": null, \"unknown\": {\"deep\": [1]}") +
                         "]}");
    ASSERT_EQ(jobs.size(), 1u);
    const QueueJob& job = jobs[0];
    EXPECT_EQ(job.status, JobStatus::Failed);
    // A job without a creation time gets the zero time point, 1970-01-01T00:00:00Z, and not the
    // time of reading. A chunked session without one behaves differently.
    EXPECT_EQ(job.created_at, app::UtcTime{});
    EXPECT_FALSE(job.auto_recovered);
    EXPECT_FALSE(job.last_error || job.result || job.title || job.duration_secs || job.chunked_state ||
                 job.upload_strategy || job.token);
    // Written back: the unknown member is gone, the epoch is written, the
    // optional members are left out, last_error and result are null.
    EXPECT_EQ(app::OrderedJson(job).dump(),
              R"({"id":"a","file_path":"/x.wav","status":"failed","retries":0,"last_error":null,)"
              R"("updated_at":"2024-03-05T09:15:27Z","result":null,"created_at":"1970-01-01T00:00:00Z",)"
              R"("auto_recovered":false})");
}

TEST(QueueFileTest, DatesWithAnOffsetAreReadInUtcAndWrittenWithZ) {
    // The offset is subtracted on reading: 10:15:27 at +01:00 becomes 09:15:27 in UTC. The
    // original offset is not kept, so writing gives a different text for the same instant, while
    // the nine digits of the fraction survive.
    auto jobs = parse_ok(R"({"jobs": [{"id": "a", "file_path": "f", "status": "pending", "retries": 0,
                                       "updated_at": "2024-03-05T10:15:27+01:00",
                                       "created_at": "2024-03-05T10:15:27.123456789+01:00"}]})");
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].updated_at, march_5());
    const auto written = app::OrderedJson(jobs[0]);
    EXPECT_EQ(written["updated_at"], "2024-03-05T09:15:27Z");
    EXPECT_EQ(written["created_at"], "2024-03-05T09:15:27.123456789Z");
}

TEST(QueueFileTest, DatesBeyondTheNanosecondCountsRangeReadAndWriteBackUnchanged) {
    // Found by fuzzing the readers: one nanosecond past what a 64-bit count
    // of nanoseconds holds, in a job and in its chunked session, and the
    // first instants of year 0000 and the last of year 9999.
    auto jobs = parse_ok(R"({"jobs": [{"id": "a", "file_path": "f", "status": "failed", "retries": 1,
                                       "updated_at": "2262-04-11T23:47:16.854775808Z",
                                       "created_at": "1677-09-21T00:12:43.145224191Z",
                                       "chunked_state": {"upload_session_id": "s", "idempotency_key": "k",
                                                         "created_at": "9999-12-31T23:59:59.999999999Z"}},
                                      {"id": "b", "file_path": "g", "status": "done", "retries": 0,
                                       "updated_at": "0000-01-01T00:00:00Z",
                                       "created_at": "2262-04-12T01:00:00.5+01:00"}]})");
    ASSERT_EQ(jobs.size(), 2u);
    // Builds the expected instant from a calendar day and a time within it. The day is converted
    // to UtcTime before the nanoseconds are added; adding them to the day directly would give a
    // 64-bit nanosecond count that overflows for these dates.
    const auto at = [](sys_days day, nanoseconds time) { return app::UtcTime{day} + time; };
    // The largest signed 64-bit count of nanoseconds since 1970 falls on ...16.854775807, so the
    // 808 here is the first value beyond it. At the other end the smallest count is
    // ...43.145224192, and the 191 below lies one nanosecond before it.
    EXPECT_EQ(jobs[0].updated_at, at(2262y / 4 / 11, 23h + 47min + 16s + 854'775'808ns));
    EXPECT_EQ(jobs[0].created_at, at(1677y / 9 / 21, 12min + 43s + 145'224'191ns));
    ASSERT_TRUE(jobs[0].chunked_state);
    EXPECT_EQ(jobs[0].chunked_state->created_at, at(9999y / 12 / 31, 23h + 59min + 59s + 999'999'999ns));
    EXPECT_EQ(jobs[1].updated_at, at(0y / 1 / 1, 0ns));
    // The order is checked as well as equality, since a count that wrapped round would put year 0
    // or 2262 on the wrong side of its neighbour.
    EXPECT_LT(jobs[1].updated_at, jobs[0].created_at);
    EXPECT_LT(jobs[0].updated_at, jobs[1].created_at);

    const auto written = app::OrderedJson(jobs);
    EXPECT_EQ(written[0]["updated_at"], "2262-04-11T23:47:16.854775808Z");
    EXPECT_EQ(written[0]["created_at"], "1677-09-21T00:12:43.145224191Z");
    EXPECT_EQ(written[0]["chunked_state"]["created_at"], "9999-12-31T23:59:59.999999999Z");
    EXPECT_EQ(written[1]["updated_at"], "0000-01-01T00:00:00Z");
    // Half a second is written with three digits, .5 becoming .500, whereas whole seconds get no
    // fraction. The +01:00 offset moves 01:00 back to midnight of the same day.
    EXPECT_EQ(written[1]["created_at"], "2262-04-12T00:00:00.500Z");
    EXPECT_EQ(parse_ok(queue_file_text(jobs)), jobs);
}

TEST(QueueFileTest, AJobMayBeGivenAsTheArrayOfItsMembers) {
    // The outermost array stands for the document with its one member, jobs, the next is the list
    // of jobs, and the innermost is the job. Its positions are id, file_path, status, retries,
    // last_error, updated_at, result, token and title; members after the last given position keep
    // their defaults. Moving a member in this order would make such a file read into the wrong
    // fields.
    auto jobs = parse_ok(R"([[["a", "f", "done", 2, null, "2024-03-05T09:15:27Z", {"transcript": "t"}, "tok", "T"]]])");
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].status, JobStatus::Done);
    EXPECT_EQ(jobs[0].retries, 2u);
    EXPECT_EQ(jobs[0].result, (backend::ApiResult{"t", std::nullopt}));
    EXPECT_EQ(jobs[0].token, "tok");
    EXPECT_EQ(jobs[0].title, "T");
}

TEST(QueueFileTest, AnyBrokenMemberMakesTheWholeFileUnreadable) {
    // A valid job comes first in each file, so a reader that skipped or dropped just the broken
    // job would return a list here instead of an error.
    const std::string good = job_text("good", "/g.wav", "pending");
    struct Case {
        std::string job;      // the second job of the file
        std::string problem;  // the start of the error text
    };
    // Where job_text already writes a member, a second one counts as a duplicate, as with status.
    // 4294967296 is 2^32, one more than a u32 holds. The last case is 23:30 at -01:00, which is
    // 00:30 UTC on the following day, the first of year 10000.
    const Case cases[] = {
        {job_text("a", "/x.wav", "Pending"), "unknown variant `…`, expected one of `pending`, `uploading`"},
        {R"({"id": "a", "file_path": "f", "status": "pending", "retries": -1, "updated_at": "2024-03-05T09:15:27Z"})",
         "invalid value: integer `-1`, expected u32"},
        {R"({"id": "a", "file_path": "f", "status": "pending", "retries": 4294967296, "updated_at": "2024-03-05T09:15:27Z"})",
         "invalid value: integer `4294967296`, expected u32"},
        {R"({"id": "a", "file_path": "f", "status": "pending", "retries": 1.5, "updated_at": "2024-03-05T09:15:27Z"})",
         "invalid type: floating point `1.5`, expected u32"},
        {job_text("a", "/x.wav", "done", "\"upload_strategy\": \"Chunked\""), "unknown variant `…`"},
        {job_text("a", "/x.wav", "done", "\"duration_secs\": -3"), "invalid value: integer `-3`, expected u64"},
        {job_text("a", "/x.wav", "done", "\"created_at\": null"), "invalid type: null, expected an RFC 3339"},
        {job_text("a", "/x.wav", "done", "\"auto_recovered\": null"), "invalid type: null, expected a boolean"},
        {job_text("a", "/x.wav", "done", "\"title\": 5"), "invalid type: integer `5`, expected a string"},
        {job_text("a", "/x.wav", "done", "\"result\": 5"), "invalid type: expected struct ApiResult"},
        {job_text("a", "/x.wav", "done", "\"chunked_state\": {\"upload_session_id\": \"s\"}"),
         "missing field `idempotency_key`"},
        {job_text("a", "/x.wav", "done", "\"status\": \"done\""), "duplicate field `status`"},
        {R"({"id": "a", "file_path": "f", "status": "pending", "retries": 0})", "missing field `updated_at`"},
        {R"({"id": "a", "file_path": "f", "status": "pending", "retries": 0, "updated_at": null})",
         "invalid type: null, expected an RFC 3339"},
        {R"({"id": null, "file_path": "f", "status": "pending", "retries": 0, "updated_at": "2024-03-05T09:15:27Z"})",
         "invalid type: null, expected a string"},
        // In UTC the instant is in year 10000, which could not be written back.
        {R"({"id": "a", "file_path": "f", "status": "pending", "retries": 0, "updated_at": "9999-12-31T23:30:00-01:00"})",
         "invalid value: string \"…\", expected an RFC 3339 date-time"},
    };
    // The regular expression has to match the whole error, so nothing may follow the column
    // number.
    const std::regex located(".* at line [0-9]+, column [0-9]+");
    for (const auto& c : cases) {
        const std::string text = "{\n  \"jobs\": [\n    " + good + ",\n    " + c.job + "\n  ]\n}";
        auto jobs = parse_queue_file(text);
        ASSERT_FALSE(jobs) << c.job;
        EXPECT_TRUE(jobs.error().starts_with(c.problem)) << jobs.error();
        EXPECT_TRUE(std::regex_match(jobs.error(), located)) << jobs.error();
        EXPECT_NE(jobs.error().find("line 4,"), std::string::npos) << jobs.error();
    }
}

TEST(QueueFileTest, TheDocumentMustHoldOneJobsArray) {
    struct Case {
        const char* text;
        const char* error;
    };
    // The column is that of the last character read when the problem showed. In {"jobs": {}} the
    // wrong value ends at column 11, and the second "jobs" key of the duplicate case ends with its
    // quote at column 19. In "not json" the word already fails at its second letter.
    const Case cases[] = {
        {"{}", "missing field `jobs` at line 1, column 2"},
        {R"({"jobs": {}})", "invalid type: map, expected a sequence at line 1, column 11"},
        {R"({"jobs": [], "jobs": []})", "duplicate field `jobs` at line 1, column 19"},
        {"[]", "invalid length 0, expected struct QueueStore with 1 elements at line 1, column 2"},
        {"null", "invalid type: null, expected struct QueueStore at line 1, column 4"},
        {"not json", "parse error at line 1, column 2: syntax error while parsing value - invalid literal"},
    };
    for (const auto& c : cases) {
        auto jobs = parse_queue_file(c.text);
        ASSERT_FALSE(jobs) << c.text;
        EXPECT_EQ(jobs.error(), c.error);
    }
}

// The errors reach the page and the standard error: they say where the file
// is wrong, never what it holds there (older files kept tokens).
TEST(QueueFileTest, ErrorsQuoteNoTextOfTheFile) {
    // The searched word sits in the middle of the value, so an error that quoted only a part
    // around it would be caught too.
    const std::string secret = "eyJSECRET.TOKEN";
    struct Case {
        std::string text;
        const char* error;
    };
    // The closing brace is left off so that a case can append further members before closing the
    // job itself.
    const std::string job =
        R"({"id": "a", "file_path": "f", "status": "pending", "retries": 0, "updated_at": "2024-03-05T09:15:27Z")";
    // The cases put the secret where a message would most easily repeat it: in an unfinished
    // string, before a syntax error, as an unknown variant, under a duplicate key, as a wrong type
    // and as a bad date. The library's own syntax errors quote the last token read, so that part
    // has to be removed from them.
    const Case cases[] = {
        {R"({"jobs": [{"token": ")" + secret,
         "parse error at line 1, column 37: syntax error while parsing value - invalid string: missing closing quote"},
        {R"({"jobs": [{"token": ")" + secret + R"(" x}]})",
         "parse error at line 1, column 39: syntax error while parsing object - invalid literal; expected '}'"},
        {R"({"jobs": [{"id": "a", "file_path": "f", "status": ")" + secret + R"(", "retries": 0}]})",
         "unknown variant `…`, expected one of `pending`, `uploading`, `done`, `failed` at line 1, column 67"},
        {R"({"jobs": [)" + job + R"(, "retries": ")" + secret + R"("}]})",
         "duplicate field `retries` at line 1, column 122"},
        {R"({"jobs": [{"id": "a", "file_path": "f", "status": "pending", "retries": ")" + secret + R"("}]})",
         "invalid type: string \"…\", expected u32 at line 1, column 89"},
        {R"({"jobs": [{"id": "a", "file_path": "f", "status": "pending", "retries": 0, "updated_at": ")" + secret +
             R"("}]})",
         "invalid value: string \"…\", expected an RFC 3339 date-time at line 1, column 106"},
    };
    for (const auto& c : cases) {
        auto jobs = parse_queue_file(c.text);
        ASSERT_FALSE(jobs) << c.text;
        EXPECT_EQ(jobs.error().find("SECRET"), std::string::npos) << jobs.error();
        EXPECT_EQ(jobs.error(), c.error) << c.text;
    }
}

TEST(QueueFileTest, FreshJobsArePendingWithUniqueIdsAndOneClockReading) {
    std::set<std::string> ids;
    // The fixed 4 is the version digit of a random UUID, and the digit 8, 9, a or b that opens the
    // fourth group is its variant.
    const std::regex uuid_v4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    for (int i = 0; i < 100; ++i) {
        QueueJob job = QueueJob::create("/a/b.wav", std::nullopt, 12, march_5());
        EXPECT_TRUE(std::regex_match(job.id, uuid_v4)) << job.id;
        ids.insert(job.id);
        EXPECT_EQ(job.updated_at, job.created_at);
    }
    // The set drops repeated ids, so 100 entries mean that no two jobs shared one.
    EXPECT_EQ(ids.size(), 100u);
    // Without a time argument the job reads the clock itself. Equal times show that one reading
    // serves both members; two separate readings could differ by some nanoseconds.
    QueueJob job = QueueJob::create("/a/b.wav", "T", std::nullopt);
    EXPECT_EQ(job.updated_at, job.created_at);
    EXPECT_EQ(job.file_path, "/a/b.wav");
    EXPECT_EQ(job.status, JobStatus::Pending);
    EXPECT_EQ(job.retries, 0u);
    EXPECT_FALSE(job.last_error || job.result || job.token || job.duration_secs || job.chunked_state ||
                 job.upload_strategy || job.auto_recovered);
}

TEST(QueueFileTest, StatusTextsAndNames) {
    const std::pair<JobStatus, const char*> statuses[] = {{JobStatus::Pending, "pending"},
                                                          {JobStatus::Uploading, "uploading"},
                                                          {JobStatus::Done, "done"},
                                                          {JobStatus::Failed, "failed"}};
    for (auto [status, text] : statuses) {
        EXPECT_EQ(job_status_text(status), text);
        EXPECT_EQ(job_status_from_json(app::OrderedJson(text)), status);
        std::string name(text);
        // Turns the first letter into its capital, "pending" into "Pending", which is the form
        // job_status_name gives. The last check of the loop shows that this form is refused in a
        // file: status texts are matched with their case.
        name[0] = static_cast<char>(name[0] - 'a' + 'A');
        EXPECT_EQ(job_status_name(status), name);
        EXPECT_FALSE(job_status_from_json(app::OrderedJson(name)));
    }
}

TEST(QueueFileTest, SiblingNamesReplaceTheExtension) {
    EXPECT_EQ(queue_lock_path("/d/queue.json"), "/d/queue.json.lock");
    EXPECT_EQ(queue_temp_path("/d/queue.json"), "/d/queue.json.tmp");
    // This case tells replacing from appending: .dat disappears. For queue.json both ways would
    // give the same name.
    EXPECT_EQ(queue_lock_path("/d/other.dat"), "/d/other.json.lock");
}

}  // namespace
}  // namespace vantrel::queue
