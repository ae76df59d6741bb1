/*
 * Holds the queue's own writer and fast reader to slower references built on the general JSON
 * code. Jobs go through write_queue_text and through tree_text, and the two texts must agree byte
 * for byte. Texts go through read_queue_text_fast, general_read and parse_queue_file, which must
 * agree on the jobs, or on the refusal when the general reader refuses. The fast reader may
 * decline a valid file, but what it accepts must equal the general result. A change to a job's
 * members therefore has to reach both sides of each comparison.
 */
#include "queue/queue_file_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "queue/queue_file.h"
#include "queue_test_jobs.h"
#include "support/scratch_folder.h"

namespace vantrel::queue {
namespace {

using namespace test;
using app::OrderedJson;

// The queue file as the JSON library's tree prints it.
std::string tree_text(const std::vector<QueueJob>& jobs) {
    // An explicit array and object make an empty list print as an array; a default JSON value
    // would print as null.
    OrderedJson list = OrderedJson::array();
    for (const QueueJob& job : jobs) list.push_back(OrderedJson(job));
    OrderedJson document = OrderedJson::object();
    document["jobs"] = std::move(list);
    // Letters outside ASCII stay as they are, because the third argument is false. The replace
    // handler turns invalid UTF-8 into U+FFFD, where the default handler would throw, so the
    // writer has to make the same replacements.
    return document.dump(2, ' ', false, OrderedJson::error_handler_t::replace);
}

// The general record reader on its own.
std::expected<std::vector<QueueJob>, std::string> general_read(std::string_view text) {
    // Opening the record with the name jobs makes the general code deal with unknown members,
    // duplicates and the array form. The error it returns may still quote the document, unlike
    // that of parse_queue_file.
    return app::read_json_document(text, [](const OrderedJson& value) {
        auto fields = app::RecordFields::open(value, "struct QueueStore", {"jobs"});
        if (!fields) return std::expected<std::vector<QueueJob>, app::JsonReadError>(std::unexpected(fields.error()));
        return fields->required("jobs",
                                [](const OrderedJson& jobs) { return app::read_sequence(jobs, queue_job_from_json); });
    });
}

// Puts one text into four string members, one of them inside a chunk, so each sample passes
// through several places of the writer. It needs the second golden job to have a chunked session
// with at least one chunk.
QueueJob job_with(std::string text) {
    QueueJob job = golden_jobs()[1];
    job.file_path = text;
    job.last_error = text;
    job.title = text;
    job.chunked_state->chunks[0].path = text;
    return job;
}

TEST(QueueFileTextTest, TheWriterPrintsWhatTheTreePrints) {
    std::string controls;
    // The loop starts at NUL and appends by character, so the string holds all 32 control
    // characters, including the zero byte.
    for (char c = 0; c < 0x20; ++c) controls += c;
    // Besides valid text there are bytes that are not UTF-8: a lone 0xff, a sequence cut after its
    // first byte, an overlong form and an encoded surrogate. The last two samples give their
    // length explicitly, since a plain literal would end at its first NUL.
    const std::vector<std::string> texts = {
        "",
        "plain",
        controls,
        "\x7f quotes \" and \\ and / slash",
        "Réunion d'équipe n°1 👋",
        "\xef\xbf\xbe noncharacter \xf4\x8f\xbf\xbf",
        "bad \xff byte",
        "cut \xc3",
        "overlong \xc0\xaf",
        "surrogate \xed\xa0\x80",
        std::string("nul \0 inside", 13),
        std::string("é and nul \0", 12),
    };
    std::vector<QueueJob> jobs;
    for (const auto& text : texts) jobs.push_back(job_with(text));
    // The same bytes deep inside longer texts, where the writer scans many
    // bytes at a time.
    for (const auto& text : texts) {
        // The filler moves the special bytes from the start to offsets 17 and 31. The second form
        // also adds 40 plain bytes behind them, so picking up the scan again after an escape or a
        // replacement is covered too.
        jobs.push_back(job_with(std::string(17, 'a') + text));
        jobs.push_back(job_with(std::string(31, 'b') + text + std::string(40, 'c')));
    }
    // The list covers both zeros, whole and fractional values, values that need an exponent and
    // the two ends of the positive range. Infinity and NaN have no JSON form, and the library
    // prints them as null, so the writer must do so as well.
    for (double duration :
         {0.0, -0.0, 0.1, 3600.0, 3600.25, 1e21, 1e-7, 123456789012345678.0, std::numeric_limits<double>::max(),
          std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::infinity(), std::nan("")}) {
        QueueJob job = golden_jobs()[1];
        job.chunked_state->total_duration = duration;
        // Clearing the chunks also covers a session whose chunk list is empty.
        job.chunked_state->chunks.clear();
        jobs.push_back(job);
    }
    jobs.push_back(golden_jobs()[0]);
    QueueJob extremes = golden_jobs()[1];
    // The widest counters, 4294967295 and 18446744073709551615, have 10 and 20 digits and would
    // come out wrong through a signed or narrower type.
    extremes.retries = std::numeric_limits<std::uint32_t>::max();
    extremes.duration_secs = std::numeric_limits<std::uint64_t>::max();
    extremes.result = backend::ApiResult{};
    extremes.upload_strategy = backend::UploadStrategy::MonolithicFallback;
    extremes.chunked_state->total_duration.reset();
    jobs.push_back(extremes);
    QueueJob held = golden_jobs()[0];
    hold_job(held);
    jobs.push_back(held);

    EXPECT_EQ(write_queue_text({}), tree_text({}));
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        SCOPED_TRACE(i);
        // Each job is first written alone, so a difference is reported under its index. Writing
        // the whole list afterwards adds the separators between jobs.
        EXPECT_EQ(write_queue_text(std::span(&jobs[i], 1)), tree_text({jobs[i]}));
    }
    EXPECT_EQ(write_queue_text(jobs), tree_text(jobs));
}

TEST(QueueFileTextTest, ALargeQueueIsHandedOverInBlocksThatMakeTheWholeText) {
    std::vector<QueueJob> jobs;
    for (int i = 0; i < 200; ++i) jobs.push_back(job_with("job " + std::to_string(i)));
    std::vector<std::string> blocks;
    ASSERT_TRUE(write_queue_text(jobs, [&](std::string_view block) {
        // Each block is copied out of its view, so the comparison does not depend on the writer
        // leaving its buffer unchanged between calls.
        blocks.emplace_back(block);
        return true;
    }));
    // More than two blocks are needed below, where the sink refuses the second one: with only two,
    // a writer that ignored the refusal would also make two calls.
    ASSERT_GT(blocks.size(), 2u);
    std::string joined;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        // Whole jobs to a block: each but the last is a block and at most a job more.
        if (i + 1 < blocks.size()) {
            // A block is handed over once a finished job brings it to kQueueTextBlock or beyond.
            // It can exceed that size by less than one job, and 4096 bytes is the allowance for a
            // job here.
            EXPECT_GE(blocks[i].size(), kQueueTextBlock) << i;
            EXPECT_LT(blocks[i].size(), kQueueTextBlock + 4096) << i;
        }
        joined += blocks[i];
    }
    EXPECT_EQ(joined, tree_text(jobs));
    EXPECT_EQ(write_queue_text(jobs), joined);

    // A sink that refuses a block ends the writing there.
    int calls = 0;
    // The first call returns true and the second false. The count must stop at 2, and the writer
    // must report the refusal as its own result.
    EXPECT_FALSE(write_queue_text(jobs, [&](std::string_view) { return ++calls < 2; }));
    EXPECT_EQ(calls, 2);
}

TEST(QueueFileTextTest, TheFastReaderAgreesWithTheGeneralReader) {
    // Only the members are given, without braces, so that file can wrap them and with can append
    // more.
    const std::string job =
        R"("id": "a", "file_path": "f", "status": "pending", "retries": 0, "updated_at": "2024-03-05T09:15:27Z")";
    auto file = [](const std::string& members) { return "{\"jobs\": [{" + members + "}]}"; };
    auto with = [&](const std::string& more) { return file(job + ", " + more); };
    // The session object is left open after its creation time and closed behind the extra members,
    // so each case adds to an otherwise complete session.
    auto session = [&](const std::string& more) {
        return with(
            R"("chunked_state": {"upload_session_id": "s", "idempotency_key": "k", "created_at": "2024-03-05T09:15:27Z")" +
            (more.empty() ? "" : ", " + more) + "}");
    };
    struct Case {
        std::string text;
        bool fast;               // read on the fast road
        bool reads_now = false;  // a session without its creation time is created at the reading
    };
    // A false in the second column means only that the fast reader declines. Some of those files
    // are valid, such as one with an unknown member, and others are broken, such as one with a
    // number of 2^64, one past the largest 64-bit count. A form newly taught to the fast reader
    // has to change its flag here.
    const std::vector<Case> cases = {
        {testing::read_file(kGolden / "queue_jobs.json"), true},
        {testing::read_file(kGolden / "queue_empty.json"), true},
        {write_queue_text(golden_jobs()), true},
        {R"({"jobs":[{"updated_at":"2024-03-05T10:15:27+01:00","retries":7,"status":"failed","file_path":"f","id":"a"}]})",
         true},
        {"\t\r\n {\"jobs\" :[ ] } \n", true},
        {with(R"("title": "\u00e9\ud83d\udc4b\/\t\"\\ \u0000", "token": "t", "last_error": null)"), true},
        {with(R"("result": {}, "upload_strategy": null, "duration_secs": null, "auto_recovered": true)"), true},
        {with(R"("single_upload_in_flight": true)"), true},
        {with(R"("single_upload_in_flight": false)"), true},
        {with(R"("single_upload_in_flight": null)"), false},
        {with(R"("result": {"summary": "s", "transcript": null}, "created_at": "2024-03-05T09:15:27.5Z")"), true},
        {session(R"("total_duration": 3600)"), true},
        {session(R"("total_duration": -0)"), true},
        {session(R"("total_duration": -0.0)"), true},
        {session(R"("total_duration": 1E3)"), true},
        {session(R"("total_duration": 0.1)"), true},
        {session(R"("total_duration": 1.7976931348623157e308)"), true},
        {session(R"("total_duration": -12)"), true},
        {session(
             R"("chunks": [{"index": 0, "path": "p"}, {"path": "q", "index": 4294967295, "uploaded": false, "size_bytes": 18446744073709551615}])"),
         true},
        // Escapes and non-ASCII letters far into long texts, where the reader
        // scans many bytes at a time.
        {with(R"("title": "a long title of many words \"quoted\" then \u00e9 and \n, )"
              R"(with Réunion d'équipe at its very end — ok", "last_error": "0123456789abcdef0123456789abcdef")"),
         true},
        // Everything below takes the general road.
        {R"([[]])", false},
        {R"({"jobs": [], "other": 1})", false},
        {R"({"other": 1, "jobs": []})", false},
        {with(R"("unknown": 1)"), false},
        {with(R"("status": "done")"), false},
        {with(R"("title": "\ud83d")"), false},
        {with(R"("title": "\udc4b")"), false},
        {with("\"title\": \"bad \xff\""), false},
        {with("\"title\": \"raw \x01\""), false},
        {with("\"title\": \"a long title of many words, bad \xff\""), false},
        {with("\"title\": \"a long title of many words, then raw \x01 inside\""), false},
        {with("\"title\": \"a long title of many words \xc3\xa9 then raw \x1f\""), false},
        {with("\"title\": \"a long title without its closing quote"), false},
        {with(R"("title": "\x")"), false},
        {with(R"("duration_secs": 01)"), false},
        {with(R"("duration_secs": 1.0)"), false},
        {with(R"("duration_secs": -1)"), false},
        {with(R"("duration_secs": 18446744073709551616)"), false},
        {file(
             R"("id": "a", "file_path": "f", "status": "pending", "retries": 4294967296, "updated_at": "2024-03-05T09:15:27Z")"),
         false},
        {file(
             R"("id": "a", "file_path": "f", "status": "Pending", "retries": 0, "updated_at": "2024-03-05T09:15:27Z")"),
         false},
        {file(R"("id": "a", "file_path": "f", "status": "pending", "retries": 0)"), false},
        {with(R"("created_at": null)"), false},
        {with(R"("created_at": "2024-02-30T00:00:00Z")"), false},
        {with(R"("auto_recovered": 1)"), false},
        {with(R"("result": [null, "s"])"), false},
        {with(R"("result": {"transcript": 1})"), false},
        {with(R"("chunked_state": {"upload_session_id": "s", "idempotency_key": "k"})"), false, true},
        {session(R"("total_duration": 1e400)"), false},
        {session(R"("total_duration": .5)"), false},
        {session(R"("chunks": null)"), false},
        {session(R"("chunks": [{"index": 0}])"), false},
        {file(job) + " x", false},
        {file(R"("id" "a", "file_path": "f", "status": "pending", "retries": 0, "updated_at": "2024-03-05T09:15:27Z")"),
         false},
        {file(R"("id": "a", "file_path" "status": "pending", "retries": 0, "updated_at": "2024-03-05T09:15:27Z")"),
         false},
        {"\xEF\xBB\xBF" + file(job), false},
        {file(job).substr(0, 40), false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto fast = read_queue_text_fast(c.text);
        const auto general = general_read(c.text);
        // The road itself is checked, not just the result: a fast reader that declined ordinary
        // files would still give correct jobs through the general one, only more slowly.
        EXPECT_EQ(fast.has_value(), c.fast);
        if (fast) {
            // The general reader must accept whatever the fast one accepted, otherwise a broken
            // file would load without an error.
            ASSERT_TRUE(general) << general.error();
            EXPECT_EQ(*fast, *general);
        }
        auto parsed = parse_queue_file(c.text);
        ASSERT_EQ(parsed.has_value(), general.has_value());
        if (c.reads_now) {
            ASSERT_TRUE(parsed && general);
            // general_read ran before parse_queue_file, so its creation time must not be the later
            // one; swapping the two calls would turn this check round. The time is then copied
            // across, so the comparison below covers the remaining members.
            EXPECT_LE((*general)[0].chunked_state->created_at, (*parsed)[0].chunked_state->created_at);
            (*parsed)[0].chunked_state->created_at = (*general)[0].chunked_state->created_at;
        }
        if (parsed) {
            EXPECT_EQ(*parsed, *general);
        } else {
            // A refused file must give the general reader's message with the document's text taken
            // out, so declining on the fast road leaves no trace in the error.
            EXPECT_EQ(parsed.error(), app::without_document_text(general.error()));
        }
    }
}

}  // namespace
}  // namespace vantrel::queue
