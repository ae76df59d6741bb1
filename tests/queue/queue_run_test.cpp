// The queue run and the single-job retry against the stand-in backend, on
// real WAV files and a real queue file.

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <thread>

#include "backend/active_user_token.h"
#include "backend/backend_test_helpers.h"
#include "queue/queue_file.h"
#include "queue/queue_run.h"
#include "support/audio_test_utils.h"
#include "support/backend_stub.h"
#include "support/scratch_folder.h"

namespace vantrel::queue {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testing::BackendStub;

// Paths for the stub's scripts, where `*` stands for the session part. count() compares plain
// endings, so it is given literal tails such as "/finalize"; kSingle has no `*` and serves for
// both.
constexpr const char* kChunk = "/api/chunked-upload/*/chunk";
constexpr const char* kFinalize = "/api/chunked-upload/*/finalize";
constexpr const char* kReconcile = "/api/chunked-upload/*/reconcile";
constexpr const char* kStart = "/api/chunked-upload/start";
constexpr const char* kSingle = "/simple/meetings/upload";

// 16 kHz mono 16-bit: 5 MiB of audio data is about 163.8 s.
constexpr std::size_t kOneChunkFrames = 16'000 * 2;    // 2 s
// 200 s at 32,000 bytes a second is 6,400,000 bytes, more than the 5,242,880 of one chunk, so the
// split gives two files.
constexpr std::size_t kTwoChunkFrames = 16'000 * 200;  // 200 s

// A null body leaves the "body" key out altogether, so the stub gets a bare status.
json reply(int status, json body = nullptr) {
    json r{{"status", status}};
    if (!body.is_null()) r["body"] = std::move(body);
    return r;
}

// The responses are used up in order. After the last one, "default" returns to the stub's ordinary
// answer, while "repeat_last" keeps giving the last one. Two scripted 500s with "default" thus let
// the third request through.
json script(const char* method, const char* path, json responses, const char* then = "default") {
    return {{"method", method}, {"path", path}, {"responses", std::move(responses)}, {"then", then}};
}

// Gives each test its own folder, stub backend, client and empty store. The active user token
// lives outside the fixture, so SetUp sets it and TearDown clears it, or it would leak into the
// next test.
class QueueRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(audio_dir);
        api = testing::client_for(stub.base_url());
        // Pauses between tries become no-ops, so a row with several retries costs no waiting. The
        // time-outs below stay real, because the hanging replies need them to end.
        api.upload_pacing.sleep = [](std::chrono::milliseconds) {};
        api.upload_pacing.chunk_timeout = 700ms;
        api.upload_pacing.call_timeout = 3s;
        store.path = folder / "queue.json";
        store.audio_dir = audio_dir;
        backend::set_active_user_token("T");
    }
    void TearDown() override { backend::set_active_user_token(std::nullopt); }

    // Writes a real WAV and appends its job. The name comes from the number of jobs, so after a
    // clear() rec-0.wav is written anew. The reference points into a vector: finish using it
    // before the next add_job, which may move the elements.
    QueueJob& add_job(std::size_t frames, std::optional<std::string> title = std::nullopt) {
        const fs::path path = audio_dir / fmt::format("rec-{}.wav", store.jobs.size());
        auto samples = testing::sine_tone(440, 16'000, frames);
        testing::write_pcm16_wav(path, 1, 16'000, samples);
        store.jobs.push_back(QueueJob::create(path, std::move(title), frames / 16'000));
        return store.jobs.back();
    }

    // The requests the upload made, without the probe.
    std::vector<json> upload_requests() const {
        std::vector<json> seen;
        for (auto& entry : stub.requests())
            if (entry["path"] != "/generate_204") seen.push_back(entry);
        return seen;
    }
    // `glob_tail` is a plain suffix, not a pattern: "/start" matches the path of kStart, but a `*`
    // in it would match only itself.
    static std::size_t count(const std::vector<json>& seen, const std::string& glob_tail) {
        return std::ranges::count_if(seen, [&](const json& e) {
            std::string path = e["path"];
            return path.ends_with(glob_tail);
        });
    }
    // Reads the disk afresh on each call, so a check sees what was saved and not what store.jobs
    // holds. Text that does not parse fails the test and is printed.
    std::vector<QueueJob> file_jobs() const {
        std::ifstream in(store.path);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        auto jobs = parse_queue_file(text);
        EXPECT_TRUE(jobs.has_value()) << text;
        return jobs ? *jobs : std::vector<QueueJob>{};
    }
    // A "chunks" folder that was never made counts as no files, so tests can ask before or after
    // any split.
    std::vector<fs::path> chunk_files() const {
        std::vector<fs::path> found;
        if (fs::exists(audio_dir / "chunks"))
            for (auto& entry : fs::directory_iterator(audio_dir / "chunks")) found.push_back(entry.path());
        return found;
    }

    // Must stay ahead of audio_dir, whose initializer uses it; members are initialized in the
    // order they are declared.
    testing::ScratchFolder folder{"vantrel-queue-run-"};
    fs::path audio_dir = folder / "audio";
    BackendStub stub;
    backend::ApiClient api;
    QueueStore store;
};

// How each way a chunked upload can end shows in the job and in what the
// backend saw; in every row the backend holds at most one meeting and no
// chunk index is taken twice.
TEST_F(QueueRunTest, EachEndOfTheProtocolLeavesTheJobAsItShould) {
    // What the stub is told to do, then what must be left behind. `strategy` is empty for a failed
    // job, and `meetings` is the stub's own count, not what a scripted answer claims.
    struct Row {
        const char* name;
        std::vector<json> scripts;
        std::size_t frames;
        JobStatus status;
        std::optional<backend::UploadStrategy> strategy;
        std::size_t single_requests;
        int meetings;
        std::string error_part;  // in last_error when failed
    };
    // A chunk answered 423 without end uses up its retries and fails the job. Unlike 401 or 404,
    // it does not lead to the single request, hence the 0 single requests in its row.
    const json forever_423 = script("POST", kChunk, json::array({reply(423, "finalize en cours")}), "repeat_last");
    // Two rows are easy to misread. In the reconciled one, "m-9" exists only in the scripted
    // answer, so the stub has made 0 meetings though the job is Done. In the 503 row every
    // finalize was clearly refused and the unscripted reconcile knows no meeting, so the single
    // request may follow.
    const std::vector<Row> rows = {
        {"chunk 500, 500, 200",
         {script("POST", kChunk, json::array({reply(500), reply(500)}))},
         kOneChunkFrames,
         JobStatus::Done,
         backend::UploadStrategy::Chunked,
         0,
         1,
         ""},
        {"chunk 401",
         {script("POST", kChunk, json::array({reply(401)}), "repeat_last")},
         kOneChunkFrames,
         JobStatus::Done,
         backend::UploadStrategy::MonolithicFallback,
         1,
         1,
         ""},
        {"chunk 404",
         {script("POST", kChunk, json::array({reply(404)}), "repeat_last")},
         kOneChunkFrames,
         JobStatus::Done,
         backend::UploadStrategy::MonolithicFallback,
         1,
         1,
         ""},
        {"chunk 423 for ever",
         {forever_423},
         kOneChunkFrames,
         JobStatus::Failed,
         std::nullopt,
         0,
         0,
         "api error: upload chunked KO: max retries exceeded for chunk 0"},
        {"start 500",
         {script("POST", kStart, json::array({reply(500)}))},
         kOneChunkFrames,
         JobStatus::Done,
         backend::UploadStrategy::MonolithicFallback,
         1,
         1,
         ""},
        {"finalize 422, reconcile finds a meeting",
         {script("POST", kFinalize, json::array({reply(422, "sha mismatch")})),
          script("GET", kReconcile, json::array({reply(200, {{"session_exists", true}, {"meeting_id", "m-9"}})}))},
         kOneChunkFrames,
         JobStatus::Done,
         backend::UploadStrategy::ChunkedReconciled,
         0,
         0,
         ""},
        {"finalize 503 x3, reconcile without a meeting",
         {script("POST", kFinalize, json::array({reply(503), reply(503), reply(503)}))},
         kOneChunkFrames,
         JobStatus::Done,
         backend::UploadStrategy::MonolithicFallback,
         1,
         1,
         ""},
        {"chunk hangs past its time-out",
         {script("POST", kChunk, json::array({{{"hang", true}}}), "repeat_last")},
         kOneChunkFrames,
         JobStatus::Done,
         backend::UploadStrategy::MonolithicFallback,
         1,
         1,
         ""},
        {"single upload 500",
         {script("POST", kStart, json::array({reply(500)})), script("POST", kSingle, json::array({reply(500)}))},
         kOneChunkFrames,
         JobStatus::Failed,
         std::nullopt,
         1,
         0,
         "api error: upload chunked KO: http: Erreur"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Scripts, recorded requests and the meeting count must start from nothing, or the exact
        // counts below would add up over the rows.
        stub.reset();
        store.jobs.clear();
        fs::remove_all(audio_dir / "chunks");  // what a failed row kept
        for (const json& s : row.scripts) stub.script(s);
        const QueueJob& added = add_job(row.frames, "Point");
        const std::string audio = added.file_path;

        auto walked = process_jobs(store, api);
        // A failed upload is a state of the job, not an error of the run, so the failing rows
        // expect a value here too.
        ASSERT_TRUE(walked.has_value());
        const QueueJob& job = store.jobs[0];
        EXPECT_EQ(job.status, row.status) << job.last_error.value_or("");
        EXPECT_EQ(job.upload_strategy, row.strategy);
        const auto seen = upload_requests();
        EXPECT_EQ(count(seen, "/simple/meetings/upload"), row.single_requests);
        EXPECT_EQ(stub.meetings(), row.meetings);
        // Holds the chunk indexes that the backend accepted in this row.
        std::set<std::string> taken;
        for (const json& e : seen) {
            // Only chunks answered 200 were taken. In the first row chunk 0 is sent three times,
            // but the two answered 500 are skipped and it counts once.
            if (!std::string(e["path"]).ends_with("/chunk") || e["response_status"] != 200) continue;
            for (const json& part : e["parts"])
                if (part["name"] == "chunk_index") {
                    // insert() reports false in `second` when the index is already there, which
                    // would mean one chunk was accepted twice.
                    EXPECT_TRUE(taken.insert(part["value"]).second);
                }
        }
        // Success removes the recording and its chunk files, and the saved queue must say so too.
        // A failure keeps the recording, since the next run needs it, and counts one attempt.
        if (row.status == JobStatus::Done) {
            EXPECT_FALSE(fs::exists(audio));
            EXPECT_TRUE(chunk_files().empty());
            EXPECT_EQ(file_jobs()[0].status, JobStatus::Done);
        } else {
            EXPECT_TRUE(fs::exists(audio));
            EXPECT_EQ(job.retries, 1u);
            EXPECT_NE(job.last_error.value_or("").find(row.error_part), std::string::npos) << *job.last_error;
        }
    }
}

// A finalize whose work was done but whose answer was lost, with a
// reconcile that cannot be asked: nothing is sent again; the next run asks
// about the stored session first and finds the meeting.
TEST_F(QueueRunTest, AFinalizeInDoubtIsNeverFollowedByASecondDelivery) {
    // Each finalize does its work and then drops the connection, so every retry is left in doubt
    // as well. The reconcile fails just once: the second run gets the stub's ordinary answer.
    stub.script(script("POST", kFinalize, json::array({{{"act", true}, {"reset", true}}}), "repeat_last"));
    stub.script(script("GET", kReconcile, json::array({reply(500)})));
    add_job(kTwoChunkFrames, "Point");

    ASSERT_TRUE(process_jobs(store, api).has_value());
    // A copy, taken again after the second run; it does not follow changes in the store.
    QueueJob job = store.jobs[0];
    EXPECT_EQ(job.status, JobStatus::Failed);
    EXPECT_EQ(count(upload_requests(), "/simple/meetings/upload"), 0u);
    ASSERT_TRUE(job.chunked_state.has_value());
    // With no acknowledged meeting the stored session is still open, which is what makes the next
    // run ask about it first.
    EXPECT_FALSE(job.chunked_state->acked_meeting_id.has_value());
    EXPECT_EQ(file_jobs()[0].chunked_state, job.chunked_state);  // the attempt's own record, on disk
    EXPECT_EQ(chunk_files().size(), 2u);                         // kept for the answer to come
    // Several finalizes reached the stub, yet they made one meeting, because they all named the
    // same session.
    EXPECT_EQ(stub.meetings(), 1);

    // The second run: the reconcile answers now.
    const auto before = upload_requests().size();
    ASSERT_TRUE(process_jobs(store, api).has_value());
    job = store.jobs[0];
    EXPECT_EQ(job.status, JobStatus::Done);
    EXPECT_EQ(job.upload_strategy, backend::UploadStrategy::ChunkedReconciled);
    EXPECT_EQ(job.chunked_state->acked_meeting_id, "meeting_ups_1");
    auto seen = upload_requests();
    // Exactly one request more: the reconcile settles it, with no new start, chunk or finalize.
    ASSERT_EQ(seen.size(), before + 1);
    EXPECT_TRUE(std::string(seen.back()["path"]).ends_with("/reconcile"));
    EXPECT_EQ(stub.meetings(), 1);
    EXPECT_TRUE(chunk_files().empty());
    EXPECT_FALSE(fs::exists(job.file_path));
}

// The first finalize makes the meeting only after the client gave up on it,
// the next two are refused, and the reconcile finds no meeting yet: that is
// no proof, so neither the single request nor a new session may go. The next
// run finalizes the same session again with the same key.
TEST_F(QueueRunTest, AFinalizeAnsweredAfterTheTimeOutIsFinalizedAgainNotSentAnotherWay) {
    // Shorter than the 4000 ms after which the first finalize acts. The client gives up after
    // about 1 s and the two 503s follow at once, so the first run ends before the meeting exists.
    api.upload_pacing.call_timeout = 1s;
    stub.script(
        script("POST", kFinalize, json::array({{{"hang", true}, {"act_after_ms", 4000}}, reply(503), reply(503)})));
    add_job(kOneChunkFrames, "Point");

    ASSERT_TRUE(process_jobs(store, api).has_value());
    EXPECT_EQ(store.jobs[0].status, JobStatus::Failed);
    EXPECT_EQ(count(upload_requests(), "/simple/meetings/upload"), 0u);
    EXPECT_EQ(count(upload_requests(), "/start"), 1u);
    // Still 0 because the late finalize has not acted yet. A fallback sent now would have led to a
    // second meeting once it did.
    EXPECT_EQ(stub.meetings(), 0);

    ASSERT_TRUE(process_jobs(store, api).has_value());
    const QueueJob& job = store.jobs[0];
    EXPECT_EQ(job.status, JobStatus::Done) << job.last_error.value_or("");
    EXPECT_EQ(job.upload_strategy, backend::UploadStrategy::Chunked);
    EXPECT_EQ(job.chunked_state->acked_meeting_id, "meeting_ups_1");
    EXPECT_EQ(job.result->summary, "summary of Point");
    const auto seen = upload_requests();
    EXPECT_EQ(count(seen, "/start"), 1u);
    EXPECT_EQ(count(seen, "/simple/meetings/upload"), 0u);
    // Gathers the keys of the finalizes of both runs. A set of size 1 proves that the key was kept
    // with the job and not made anew for the second run.
    std::set<std::string> keys;
    for (const json& e : seen)
        if (std::string(e["path"]).ends_with("/finalize"))
            for (const json& h : e["headers"])
                if (h[0] == "Idempotency-Key") keys.insert(h[1].get<std::string>());
    EXPECT_EQ(keys.size(), 1u);
    // Three from the first run, the lost one and two refused, and one from the second.
    EXPECT_EQ(count(seen, "/finalize"), 4u);
    EXPECT_TRUE(chunk_files().empty());
    EXPECT_EQ(stub.meetings(), 1);  // the late finalize will find the session's meeting made
}

// Compared word for word with last_error, both in memory and in the queue file, so the message in
// the queue code and this text must change together.
constexpr std::string_view kHeldText =
    "Envoi sans réponse — le serveur a peut-être déjà reçu cet enregistrement : vérifiez vos réunions avant de "
    "relancer l'upload";

// The single request (after /start fails) whose whole body went out and
// whose answer never came: the backend may hold the meeting, so the job is
// held, its audio kept, and no later run sends it again. The user's retry
// sends it once more.
TEST_F(QueueRunTest, ASingleRequestWhoseAnswerIsLostIsHeldUntilTheUserRetries) {
    struct Row {
        const char* name;
        json single_reply;
        // 0 where the connection is reset without the work being done. The client cannot tell this
        // from the other two rows, so the job must be held all the same.
        int meetings;  // what the lost request made
    };
    const std::vector<Row> rows = {
        {"reset after the work", {{"act", true}, {"reset", true}}, 1},
        {"answer after the time-out", {{"hang", true}, {"act_after_ms", 300}}, 1},
        {"reset once the body was read", {{"reset", true}}, 0},
    };
    auto settings = testing::test_http_settings();
    // Bounds the hanging row: the meeting is made at 300 ms, well before the client gives up at
    // 1500 ms, so the request is lost to the client but not to the backend.
    settings.overall_timeout = 1500ms;
    api.http = testing::make_http(settings);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        stub.reset();
        store.jobs.clear();
        // Every start fails, so each attempt that sends anything must take the single route. The
        // single reply is scripted once, which leaves the ordinary answer for the user's retry.
        stub.script(script("POST", kStart, json::array({reply(500)}), "repeat_last"));
        stub.script(script("POST", kSingle, json::array({row.single_reply})));
        const std::string audio = add_job(kOneChunkFrames, "Point").file_path;

        ASSERT_TRUE(process_jobs(store, api).has_value());
        ASSERT_TRUE(process_jobs(store, api).has_value());  // a later run leaves it alone
        // Waits up to 2 s (100 times 20 ms) for a meeting that the stub may still be making. A row
        // that expects 0 leaves the loop at once.
        for (int i = 0; i < 100 && stub.meetings() < row.meetings; ++i) std::this_thread::sleep_for(20ms);
        EXPECT_EQ(count(upload_requests(), kSingle), 1u) << "the single request was sent again";
        EXPECT_EQ(stub.meetings(), row.meetings);
        const QueueJob& job = store.jobs[0];
        EXPECT_EQ(job.status, JobStatus::Failed);
        EXPECT_EQ(job.last_error, kHeldText);
        // An attempt in doubt is not counted, so holding a job does not bring it nearer to the
        // attempt limit.
        EXPECT_EQ(job.retries, 0u);
        EXPECT_TRUE(fs::exists(audio));
        EXPECT_EQ(file_jobs()[0].status, JobStatus::Failed);
        EXPECT_EQ(file_jobs()[0].last_error, kHeldText);
        // Looks at the raw text, because file_jobs() goes through the parser and would not show
        // under which key the flag is stored.
        std::ifstream in(store.path);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        EXPECT_NE(text.find("\"single_upload_in_flight\": true"), std::string::npos) << text;

        auto retried = retry_job(store, api, job.id);
        // Two layers: the outer one fails when the queue itself cannot be handled, the inner one
        // is empty when no job has the id.
        ASSERT_TRUE(retried.has_value() && retried->has_value());
        EXPECT_EQ((*retried)->status, JobStatus::Done) << (*retried)->last_error.value_or("");
        EXPECT_EQ(count(upload_requests(), kSingle), 2u);
        // The price of the user's retry: where the lost request had made a meeting there are now
        // two, which is why no run sends it unasked.
        EXPECT_EQ(stub.meetings(), row.meetings + 1);
        EXPECT_FALSE(fs::exists(audio));
        EXPECT_EQ(file_jobs()[0].status, JobStatus::Done);
        // The flag must be gone once an answer has come, or the next load would hold a job that is
        // Done.
        EXPECT_FALSE(file_jobs()[0].single_upload_in_flight);
    }
}

// A program killed once the single request was marked in flight: at the
// next start the job is held, and the run sends nothing for it.
TEST_F(QueueRunTest, AJobStillMarkedInFlightAtStartUpIsHeld) {
    // Used for the WAV, the path and the id; the run below works on `loaded`, not on this store.
    const std::string audio = add_job(kOneChunkFrames, "Point").file_path;
    const std::string id = store.jobs[0].id;
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // load() reads it. Doubled braces are format's escape for single ones. "uploading" together
    // with the flag is the state a killed program leaves.
    std::ofstream(store.path) << fmt::format(R"({{
  "jobs": [
    {{
      "id": "{}",
      "file_path": "{}",
      "status": "uploading",
      "retries": 1,
      "last_error": null,
      "updated_at": "2026-01-02T03:04:05Z",
      "result": null,
      "title": "Point",
      "created_at": "2026-01-02T03:04:05Z",
      "auto_recovered": false,
      "single_upload_in_flight": true
    }}
  ]
}})",
                                             id, audio);
    auto loaded = QueueStore::load(store.path, audio_dir);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().text();
    ASSERT_EQ(loaded->jobs.size(), 1u);
    EXPECT_EQ(loaded->jobs[0].status, JobStatus::Failed);
    EXPECT_EQ(loaded->jobs[0].last_error, kHeldText);
    // Stays at the stored 1: being held at load adds no attempt.
    EXPECT_EQ(loaded->jobs[0].retries, 1u);
    EXPECT_EQ(file_jobs(), loaded->jobs);  // saved as held

    ASSERT_TRUE(process_jobs(*loaded, api).has_value());
    EXPECT_TRUE(upload_requests().empty());
    EXPECT_EQ(loaded->jobs[0].status, JobStatus::Failed);
    EXPECT_TRUE(fs::exists(audio));
    // Neither the next load nor the purge of old failed jobs drops it.
    auto again = QueueStore::load(store.path, audio_dir, app::utc_now() + std::chrono::days(365));
    ASSERT_TRUE(again.has_value());
    // Compares whole jobs, so a second load may not alter a held job in any compared field, even
    // with the clock a year ahead.
    EXPECT_EQ(again->jobs, loaded->jobs);
    EXPECT_TRUE(fs::exists(audio));
}

// A single request that surely sent nothing (refused connection) or was
// refused with an answer fails as before: counted, and sent again next run.
TEST_F(QueueRunTest, ASingleRequestThatSurelyMadeNothingIsRetriedAsBefore) {
    {
        SCOPED_TRACE("refused connection");
        // Nothing listens on this port, so the connection is refused before a byte of the body
        // goes out and no meeting can exist.
        api = testing::client_for("http://127.0.0.1:" + std::to_string(testing::closed_port()));
        // The new client comes with its own pacing, so the no-op pause from SetUp has to be set
        // again.
        api.upload_pacing.sleep = [](std::chrono::milliseconds) {};
        add_job(kOneChunkFrames, "Point");
        ASSERT_TRUE(process_jobs(store, api).has_value());
        EXPECT_EQ(store.jobs[0].status, JobStatus::Failed);
        EXPECT_EQ(store.jobs[0].retries, 1u);
        EXPECT_NE(store.jobs[0].last_error.value_or("").find("Impossible de se connecter"), std::string::npos)
            << store.jobs[0].last_error.value_or("");
        // The request failed for certain, so the mark set for it must be taken back in the file;
        // left there, it would have the job held at the next start.
        EXPECT_FALSE(file_jobs()[0].single_upload_in_flight);
        ASSERT_TRUE(process_jobs(store, api).has_value());
        // A second attempt was made and counted, which a held job would not have had.
        EXPECT_EQ(store.jobs[0].retries, 2u);
    }
    {
        SCOPED_TRACE("answered 500");
        store.jobs.clear();
        api = testing::client_for(stub.base_url());
        api.upload_pacing.sleep = [](std::chrono::milliseconds) {};
        stub.script(script("POST", kStart, json::array({reply(500)}), "repeat_last"));
        // One refusal only: the first run fails with retries 1, and the second gets the ordinary
        // answer and is Done. That makes two single requests but one meeting.
        stub.script(script("POST", kSingle, json::array({reply(500)})));
        add_job(kOneChunkFrames, "Point");
        ASSERT_TRUE(process_jobs(store, api).has_value());
        EXPECT_EQ(store.jobs[0].retries, 1u);
        EXPECT_FALSE(file_jobs()[0].single_upload_in_flight);
        ASSERT_TRUE(process_jobs(store, api).has_value());
        EXPECT_EQ(store.jobs[0].status, JobStatus::Done);
        EXPECT_EQ(count(upload_requests(), kSingle), 2u);
        EXPECT_EQ(stub.meetings(), 1);
    }
}

// Each attempt re-splits the file; the earlier attempt's chunk files go as
// soon as the queue file names the new ones.
TEST_F(QueueRunTest, AFreshAttemptReplacesTheEarlierRecordAndItsChunkFiles) {
    // First attempt: the chunk is refused, and so is the single request.
    stub.script(script("POST", kChunk, json::array({reply(404)})));
    // Both refusals are scripted once, so the first attempt fails on both routes and the second
    // one meets a backend that answers normally.
    stub.script(script("POST", kSingle, json::array({reply(500)})));
    add_job(kOneChunkFrames);
    ASSERT_TRUE(process_jobs(store, api).has_value());
    ASSERT_EQ(store.jobs[0].status, JobStatus::Failed);
    const auto first = chunk_files();
    ASSERT_EQ(first.size(), 1u);
    // Copied now, because the second attempt overwrites chunked_state with its own record.
    const std::string first_session = store.jobs[0].chunked_state->upload_session_id;

    // Second attempt: the stored session has no meeting, so a new one goes.
    ASSERT_TRUE(process_jobs(store, api).has_value());
    const QueueJob& job = store.jobs[0];
    EXPECT_EQ(job.status, JobStatus::Done);
    EXPECT_EQ(job.upload_strategy, backend::UploadStrategy::Chunked);
    EXPECT_NE(job.chunked_state->upload_session_id, first_session);
    EXPECT_FALSE(fs::exists(first[0]));
    EXPECT_TRUE(chunk_files().empty());
    EXPECT_EQ(stub.meetings(), 1);
}

// "done" reaches the queue file before the recording is deleted: when that
// save fails, the recording stays.
TEST_F(QueueRunTest, TheRecordingStaysWhenDoneCannotBeSaved) {
    // The finalize does its work but answers only after 1500 ms, which leaves the other thread
    // time to block the queue file before the run saves "done".
    stub.script(script("POST", kFinalize, json::array({{{"act", true}, {"delay_ms", 1500}}})));
    const std::string audio = add_job(kOneChunkFrames).file_path;
    std::thread breaker([&] {
        // While the finalize is answered slowly, the queue file can no longer be replaced.
        for (int i = 0; i < 200 && count(upload_requests(), "/finalize") == 0; ++i) std::this_thread::sleep_for(10ms);
        // The save goes through this temporary path. A folder with something in it stands there
        // now, so the new queue file cannot be written and the old one stays in place.
        fs::create_directories(queue_temp_path(store.path) / "in-the-way");
    });
    auto walked = process_jobs(store, api);
    // Joined before the first ASSERT, which may return early: destroying a std::thread that is
    // still joinable ends the program.
    breaker.join();
    ASSERT_FALSE(walked.has_value());
    EXPECT_EQ(walked.error().kind, QueueError::Kind::Io);
    EXPECT_TRUE(fs::exists(audio));
    // The last save that worked was the one at the start of the upload, so the file still shows
    // that state.
    EXPECT_EQ(file_jobs()[0].status, JobStatus::Uploading);
}

TEST_F(QueueRunTest, JobsAtTheAttemptLimitAreGivenUpWithoutAnUpload) {
    // All its fields are set before the next add_job, which may move the vector's elements and
    // leave this reference dangling.
    QueueJob& pending = add_job(kOneChunkFrames);
    pending.retries = MAX_JOB_RETRIES;
    pending.last_error = "api error: upload chunked KO: http: boom";
    QueueJob& abandoned = add_job(kOneChunkFrames);
    // Above the limit, not at it, so a test for equality alone would let this job through.
    abandoned.retries = 12;
    abandoned.status = JobStatus::Failed;
    abandoned.last_error = "Abandon après 10 tentatives";
    const auto stamped = abandoned.updated_at;

    auto walked = process_jobs(store, api);
    ASSERT_TRUE(walked.has_value());
    EXPECT_EQ(store.jobs[0].status, JobStatus::Failed);
    EXPECT_EQ(store.jobs[0].last_error, "Abandon après 10 tentatives");
    // A job already given up is left alone. Stamping it again on each run would keep making it
    // look recent.
    EXPECT_EQ(store.jobs[1].updated_at, stamped);
    EXPECT_TRUE(upload_requests().empty());
}

TEST_F(QueueRunTest, WithoutATokenNothingIsUploadedOrSaved) {
    backend::set_active_user_token(std::nullopt);
    add_job(kOneChunkFrames);
    auto walked = process_jobs(store, api);
    ASSERT_TRUE(walked.has_value());
    // The failure is in the returned list, so the caller can show it, but it costs no attempt and
    // does not reach the disk: the absent queue file below proves that no save took place.
    EXPECT_EQ((*walked)[0].status, JobStatus::Failed);
    EXPECT_EQ((*walked)[0].last_error, "Token manquant — reconnectez-vous");
    EXPECT_EQ((*walked)[0].retries, 0u);
    EXPECT_FALSE(fs::exists(store.path));
    EXPECT_TRUE(upload_requests().empty());
}

TEST_F(QueueRunTest, AMissingRecordingCountsOneAttemptWithoutARequest) {
    QueueJob& job = add_job(kOneChunkFrames);
    // The queue still names the recording. The run has to notice that it is gone before it
    // contacts the backend, and the attempt counts, so such a job cannot be tried for ever.
    fs::remove(job.file_path);
    ASSERT_TRUE(process_jobs(store, api).has_value());
    EXPECT_EQ(store.jobs[0].status, JobStatus::Failed);
    EXPECT_EQ(store.jobs[0].retries, 1u);
    EXPECT_EQ(store.jobs[0].last_error, "io error: fichier audio absent: " + store.jobs[0].file_path);
    EXPECT_TRUE(upload_requests().empty());
}

// The single-job retry renews the token first.
TEST_F(QueueRunTest, TheRetryRenewsTheTokenOrWaitsForANewSignIn) {
    {
        SCOPED_TRACE("renewal refused");
        stub.script(script("POST", "/auth/refresh-token", json::array({reply(401)})));
        const std::string id = add_job(kOneChunkFrames).id;
        auto job = retry_job(store, api, id);
        ASSERT_TRUE(job.has_value() && job->has_value());
        // Pending, not Failed: the job waits for a new sign-in, and no upload is started with a
        // token that was refused.
        EXPECT_EQ((*job)->status, JobStatus::Pending);
        EXPECT_EQ((*job)->last_error, "Session expirée — reconnectez-vous");
        EXPECT_EQ(file_jobs()[0].status, JobStatus::Pending);
        // Counts only starts, since the refused renewal is itself among the recorded requests.
        EXPECT_EQ(count(upload_requests(), "/start"), 0u);
    }
    {
        SCOPED_TRACE("renewed");
        // Drops the refused renewal and its recorded requests. The store is kept: the job left
        // Pending by the block above is the one retried here.
        stub.reset();
        stub.script(script("POST", "/auth/refresh-token", json::array({reply(200, {{"access_token", "T2"}})})));
        auto job = retry_job(store, api, store.jobs[0].id);
        ASSERT_TRUE(job.has_value() && job->has_value());
        EXPECT_EQ((*job)->status, JobStatus::Done);
        EXPECT_EQ(backend::get_active_user_token(), "T2");
        for (const json& e : upload_requests()) {
            // The renewal is what fetches T2, so it cannot carry it; every later request must.
            if (e["path"] == "/auth/refresh-token") continue;
            bool bearer_t2 = false;
            for (const json& h : e["headers"]) bearer_t2 |= h[0] == "Authorization" && h[1] == "Bearer T2";
            EXPECT_TRUE(bearer_t2) << e["path"];
        }
    }
    {
        SCOPED_TRACE("unknown id");
        auto job = retry_job(store, api, "no-such-job");
        // An unknown id is no error: the outer value is there and the inner one is empty.
        ASSERT_TRUE(job.has_value());
        EXPECT_FALSE(job->has_value());
    }
    {
        SCOPED_TRACE("at the attempt limit");
        // The Done job from above is still in the store, so this one is at index 1, in the file as
        // well.
        QueueJob& limited = add_job(kOneChunkFrames);
        limited.retries = MAX_JOB_RETRIES;
        auto job = retry_job(store, api, limited.id);
        ASSERT_TRUE(job.has_value() && job->has_value());
        EXPECT_EQ((*job)->status, JobStatus::Failed);
        EXPECT_EQ((*job)->last_error, "Abandon après 10 tentatives");
        EXPECT_EQ(file_jobs()[1].last_error, "Abandon après 10 tentatives");
    }
}

}  // namespace
}  // namespace vantrel::queue
