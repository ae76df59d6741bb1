// The chunked protocol calls against the stand-in backend on 127.0.0.1, with
// a fake clock for the back-off.
#include "backend/chunked_protocol.h"
#include "backend/session_answers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "app/tasks.h"
#include "backend/active_user_token.h"
#include "backend_test_helpers.h"
#include "support/backend_stub.h"
#include "support/mic_error_capture.h"
#include "support/scratch_folder.h"

namespace vantrel::testing {
namespace {

namespace fs = std::filesystem;
using backend::ChunkedUploadError;
using backend::ChunkState;
using Kind = ChunkedUploadError::Kind;
using json = nlohmann::json;

// The word SECRET is the mark that TearDown looks for in the captured output, so a new token value
// must keep it.
constexpr const char* kToken = "tok-5e1d9c7b3a-SECRET";
constexpr const char* kKey = "6f9619ff-8b86-4d01-b42d-00c04fc964ff";

std::string header(const json& entry, std::string_view name) {
    for (const auto& h : entry["headers"])
        if (h[0] == name) return h[1];
    return "<absent>";
}

// A null body leaves the "body" key out of the scripted reply altogether, instead of scripting a
// JSON null.
json reply(int status, json body = nullptr) {
    json r{{"status", status}};
    if (!body.is_null()) r["body"] = std::move(body);
    return r;
}

// Every call made with a fake clock: waits are recorded, never slept.
class ChunkedProtocolTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The back-off goes through this hook, so the waits can be checked without time passing.
        // on_wait_ runs in the middle of the call under test, between two attempts, which lets a
        // test change files or state at exactly that point.
        uploader_.pacing.sleep = [this](std::chrono::milliseconds delay) {
            waits_.push_back(delay.count());
            if (on_wait_) on_wait_();
        };
        // Bounds how long a hanging reply can hold up a chunk attempt, so the hang case costs 1.5
        // seconds of real time.
        uploader_.pacing.chunk_timeout = std::chrono::milliseconds(1'500);
        chunk_path_ = folder_.path() / "x_chunk_000003.wav";
        write_random_file(chunk_path_, 700 * 1024 + 3);
        chunk_ = ChunkState{3, chunk_path_.string(), fs::file_size(chunk_path_), false, 0};
        ::testing::internal::CaptureStderr();  // where the attempt lines go
        capturing_ = true;
    }
    // Runs after each test of the fixture, so the token check covers the output of all of them
    // without a line in the test bodies.
    void TearDown() override {
        std::string printed = printed_lines();
        EXPECT_EQ(printed.find("SECRET"), std::string::npos) << "the token was printed";
    }
    // The captured text can be fetched only once per capture, and fetching ends the capture. It is
    // therefore kept, and later calls return the same text. Output printed after the first call is
    // missing from it, so call this after the last protocol call whose lines matter.
    std::string printed_lines() {
        if (capturing_) {
            capturing_ = false;
            printed_ = ::testing::internal::GetCapturedStderr();
        }
        return printed_;
    }
    void script(const std::string& method, const std::string& path, std::vector<json> responses,
                const std::string& then = "default") {
        stub_.script({{"method", method}, {"path", path}, {"responses", responses}, {"then", then}});
    }
    // Opens a session on the stand-in; logged() starts after the start call.
    std::string open_session() {
        auto id = backend::start_session(uploader_, kToken, kKey, std::nullopt);
        // Throws because the ASSERT macros can be used only in functions that return void, and
        // this one returns the id.
        if (!id) throw std::runtime_error(id.error().text());
        forget_requests();
        return *id;
    }
    // The requests since the last forget_requests() or reset_stub().
    std::vector<json> logged() const {
        auto all = stub_.requests();
        // The skip count is capped at the log's size, so a log shorter than expected gives an
        // empty list and not a range past its end.
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(skip_, all.size())), all.end()};
    }
    void forget_requests() { skip_ = stub_.requests().size(); }
    // Forgets scripts and sessions too.
    void reset_stub() {
        stub_.reset();
        // The log starts from nothing after a reset; an old skip count would hide the first new
        // requests.
        skip_ = 0;
    }
    // A client without pooled connections: libcurl re-sends a request once,
    // unseen, when a reused connection turns out dead before any answer, so a
    // scripted reset on a reused connection would eat two replies.
    void use_fresh_connections() { uploader_.http = make_http(); }
    // Works on the fixture's chunk_, so the uploaded mark and the retry count carry over from one
    // call to the next within a test.
    std::expected<void, ChunkedUploadError> send_chunk(const std::string& session,
                                                       const std::optional<std::string>& recording = std::nullopt) {
        return backend::upload_chunk(uploader_, kToken, session, chunk_, recording);
    }
    std::expected<json, ChunkedUploadError> finalize(const std::string& session, std::uint32_t total = 1,
                                                     std::optional<double> duration = std::nullopt,
                                                     const std::optional<std::string>& recording = std::nullopt) {
        return backend::finalize_session(uploader_, kToken, session, kKey, "Réunion", total, duration, recording);
    }

    ScratchFolder folder_{"vantrel-chunked-"};
    BackendStub stub_;
    backend::ChunkedUploader uploader_{stub_.base_url(), "desktop-test", make_http(), {}};
    std::size_t skip_ = 0;
    std::vector<std::int64_t> waits_;
    std::function<void()> on_wait_;
    fs::path chunk_path_;
    ChunkState chunk_;
    bool capturing_ = false;
    std::string printed_;
};

TEST_F(ChunkedProtocolTest, StartSendsTheSessionHeadersAndReturnsTheId) {
    for (std::optional<std::string> recording : {std::optional<std::string>("rec-42"), std::optional<std::string>()}) {
        SCOPED_TRACE(recording.value_or("no recording session"));
        reset_stub();
        auto id = backend::start_session(uploader_, kToken, kKey, recording);
        ASSERT_TRUE(id) << id.error().text();
        EXPECT_EQ(*id, "ups_1");
        auto seen = logged();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0]["method"], "POST");
        EXPECT_EQ(seen[0]["path"], "/api/chunked-upload/start");
        EXPECT_EQ(seen[0]["body_size"], 0);
        EXPECT_EQ(header(seen[0], "Authorization"), std::string("Bearer ") + kToken);
        EXPECT_EQ(header(seen[0], "Idempotency-Key"), kKey);
        EXPECT_EQ(header(seen[0], "X-Recording-Client"), "desktop");
        EXPECT_EQ(header(seen[0], "X-Device-Type"), "desktop");
        EXPECT_EQ(header(seen[0], "X-Device-ID"), "desktop-test");
        EXPECT_EQ(header(seen[0], "X-Recording-Session-Id"), recording.value_or("<absent>"));
    }
}

TEST_F(ChunkedProtocolTest, StartFailuresAreHttpErrorsWithTheirTexts) {
    struct Case {
        std::string name;
        json response;
        std::string text;  // exact, or a prefix when it ends with "*"
    };
    // The reasons fall into three groups: a status that is not a success, a successful answer
    // without a usable id, and a broken connection. The id becomes part of later request paths, so
    // an answer such as "../admin" is refused here, before any other call can use it.
    const std::vector<Case> cases = {
        {"server error", reply(500, "boom"), "http: /start failed (500 Internal Server Error): boom"},
        {"unauthorized", reply(401, "no"), "http: /start failed (401 Unauthorized): no"},
        {"unknown status", reply(599, "odd"), "http: /start failed (599 <unknown status code>): odd"},
        {"id is a number", reply(200, {{"upload_session_id", 5}}), "http: /start: pas de upload_session_id"},
        {"no id", reply(200, json::object()), "http: /start: pas de upload_session_id"},
        {"not JSON", reply(200, "<html>"), "http: parse error at line 1, column 1: syntax error*"},
        {"id with a slash", reply(200, {{"upload_session_id", "../admin"}}),
         "http: /start: upload_session_id invalide: \"../admin\""},
        {"id with a query", reply(200, {{"upload_session_id", "a?b=c"}}),
         "http: /start: upload_session_id invalide: \"a?b=c\""},
        {"reset", {{"reset", true}}, "http: *"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        use_fresh_connections();
        // One scripted reply is enough, since start reports its first failure and does not try
        // again.
        script("POST", "/api/chunked-upload/start", {c.response});
        auto id = backend::start_session(uploader_, kToken, kKey, std::nullopt);
        ASSERT_FALSE(id);
        EXPECT_EQ(id.error().kind, Kind::Http);
        // A trailing star marks texts whose end comes from a library: the star is dropped and the
        // rest compared as a prefix.
        if (c.text.ends_with("*"))
            EXPECT_EQ(id.error().text().rfind(c.text.substr(0, c.text.size() - 1), 0), 0u) << id.error().text();
        else EXPECT_EQ(id.error().text(), c.text);
    }
}

TEST_F(ChunkedProtocolTest, AChunkThatFailsTwiceIsRetriedWithTheSameDigestAndJitteredWaits) {
    std::string session = open_session();
    // Only two failures are scripted. The third attempt reaches the normal route, which accepts it
    // because open_session() has made the session known there.
    script("POST", "/api/chunked-upload/*/chunk", {reply(500, "boom"), reply(500, "boom")});

    auto sent = send_chunk(session, "rec-42");
    ASSERT_TRUE(sent) << sent.error().text();
    EXPECT_TRUE(chunk_.uploaded);
    // Counts failed attempts, not requests: three requests, of which two failed. The attempt
    // header, in contrast, starts from 1.
    EXPECT_EQ(chunk_.retry_count, 2u);

    std::string expected_digest = sha256sum(chunk_path_);
    auto seen = logged();
    ASSERT_EQ(seen.size(), 3u);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        const json& entry = seen[i];
        EXPECT_EQ(entry["path"], "/api/chunked-upload/" + session + "/chunk");
        EXPECT_EQ(header(entry, "X-Chunk-Attempt"), std::to_string(i + 1));
        EXPECT_EQ(header(entry, "X-Chunk-SHA256"), expected_digest);
        EXPECT_EQ(header(entry, "X-Recording-Session-Id"), "rec-42");
        EXPECT_EQ(header(entry, "X-Device-ID"), "desktop-test");
        EXPECT_EQ(header(entry, "Idempotency-Key"), "<absent>");
        ASSERT_EQ(entry["parts"].size(), 2u);
        EXPECT_EQ(entry["parts"][0]["name"], "chunk_index");
        EXPECT_EQ(entry["parts"][0]["value"], "3");
        EXPECT_EQ(entry["parts"][1]["name"], "file");
        // The name sent is not that of the local file, which carries an "x_" in front.
        EXPECT_EQ(entry["parts"][1]["filename"], "chunk_000003.wav");
        EXPECT_EQ(entry["parts"][1]["content_type"], "audio/wav");
        EXPECT_EQ(entry["parts"][1]["size"], chunk_.size_bytes);
        EXPECT_EQ(entry["parts"][1]["sha256"], expected_digest);
        EXPECT_EQ(entry["response_status"], i < 2 ? 500 : 200);
    }
    // The gaps between attempts, on the injected clock: 1 s and 2 s, ±25 %.
    ASSERT_EQ(waits_.size(), 2u);
    // A quarter of 1000 ms is 250, giving 750 to 1250; a quarter of 2000 ms is 500, giving 1500 to
    // 2500. The jitter is random here, so only the range can be checked.
    EXPECT_GE(waits_[0], 750);
    EXPECT_LE(waits_[0], 1250);
    EXPECT_GE(waits_[1], 1500);
    EXPECT_LE(waits_[1], 2500);

    std::string printed = printed_lines();
    EXPECT_NE(printed.find("[CHUNKED] chunk 3 attempt 1/6 → HTTP 500 Internal Server Error boom\n"), std::string::npos);
    EXPECT_NE(printed.find("[CHUNKED] chunk 3 attempt 2/6 → HTTP 500 Internal Server Error boom\n"), std::string::npos);

    // Uploaded once, never sent again.
    reset_stub();
    // The uploaded mark set above makes the call succeed without a request. The stub was reset
    // just before, so its session is gone and a request would not have been accepted.
    ASSERT_TRUE(send_chunk(session));
    EXPECT_TRUE(logged().empty());
}

TEST_F(ChunkedProtocolTest, ResetsAndHangsAreRetriedAsNetworkErrors) {
    std::string session = open_session();
    use_fresh_connections();
    // The reset breaks the first attempt and the chunk time-out ends the second, whose "timed out"
    // is looked for below. With the script used up, the third attempt gets the normal answer.
    script("POST", "/api/chunked-upload/*/chunk", {{{"reset", true}}, {{"hang", true}}});
    auto sent = send_chunk(session);
    ASSERT_TRUE(sent) << sent.error().text();
    EXPECT_EQ(chunk_.retry_count, 2u);
    EXPECT_EQ(logged().size(), 3u);
    std::string printed = printed_lines();
    EXPECT_NE(printed.find("[CHUNKED] chunk 3 attempt 1/6 → network error: "), std::string::npos);
    EXPECT_NE(printed.find("[CHUNKED] chunk 3 attempt 2/6 → network error: "), std::string::npos);
    EXPECT_NE(printed.find("timed out"), std::string::npos);
}

TEST_F(ChunkedProtocolTest, AStopRequestEndsTheBackOffAtOnce) {
    using namespace std::chrono_literals;
    // The product's own sleeper, the jitter at its top: after a first 503 a
    // chunk waits 1.25 s and finalize 2.5 s, after a second one a chunk waits
    // 2.5 s. Each call is stopped in a back-off of 2.5 s, right after the
    // answer before it.
    uploader_.pacing.sleep = nullptr;
    // Always taking the top of the jitter makes the waits exact: 1000 + 250 = 1250 ms and 2000 +
    // 500 = 2500 ms.
    uploader_.pacing.draw = [](std::int64_t, std::int64_t high) { return high; };
    const std::string session = open_session();
    struct Case {
        const char* name;
        const char* path;
        // Picks the 2.5 s back-off for both calls. A chunk starts from a base of 1 s and reaches
        // it after its second failure, while finalize starts from 2 s and is there after the
        // first.
        std::size_t requests_before_stop;
        std::function<std::optional<ChunkedUploadError>(std::stop_token)> call;
    };
    const std::vector<Case> cases = {
        {"chunk", "/api/chunked-upload/*/chunk", 2,
         [&](std::stop_token stop) -> std::optional<ChunkedUploadError> {
             auto sent = backend::upload_chunk(uploader_, kToken, session, chunk_, std::nullopt, stop);
             if (sent) return std::nullopt;
             return sent.error();
         }},
        {"finalize", "/api/chunked-upload/*/finalize", 1,
         [&](std::stop_token stop) -> std::optional<ChunkedUploadError> {
             auto done = backend::finalize_session(uploader_, kToken, session, kKey, "Réunion", 1, std::nullopt,
                                                   std::nullopt, stop);
             if (done) return std::nullopt;
             return done.error();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script("POST", c.path, {reply(503, "busy")}, "repeat_last");
        forget_requests();
        std::optional<ChunkedUploadError> failure;
        auto task = app::spawn_named_task("upload-test", [&](std::stop_token stop) { failure = c.call(stop); });
        // Waits at most about 5 s (500 × 10 ms) for the expected requests. If they do not come the
        // loop simply ends, and the request count below reports the failure.
        for (int i = 0; i < 500 && logged().size() < c.requests_before_stop; ++i) std::this_thread::sleep_for(10ms);
        // Time for the answer to come back, well inside the back-off that follows.
        std::this_thread::sleep_for(300ms);
        const auto stopped_at = std::chrono::steady_clock::now();
        task.request_stop();
        // `failure` is written in the task and read here, so the task must have ended before the
        // checks.
        task.wait();
        const auto after_stop = std::chrono::steady_clock::now() - stopped_at;
        EXPECT_LT(after_stop, 1s) << "not the back-off's 2.5 s: "
                                  << std::chrono::duration_cast<std::chrono::milliseconds>(after_stop).count() << " ms";
        ASSERT_TRUE(failure);
        EXPECT_EQ(*failure, ChunkedUploadError::stopped());
        EXPECT_EQ(failure->text(), "upload stopped");
        EXPECT_EQ(logged().size(), c.requests_before_stop) << "no attempt after the stop";
    }
    EXPECT_FALSE(chunk_.uploaded);
    // The two 503 answers count as failed attempts; the stop during the wait that follows adds
    // nothing.
    EXPECT_EQ(chunk_.retry_count, 2u);
}

TEST_F(ChunkedProtocolTest, AChunkKeptBusyByFinalizeGivesUpAfterSixAttempts) {
    std::string session = open_session();
    // A 423 is retried like a server error, although it has a log line of its own that names the
    // running finalize.
    script("POST", "/api/chunked-upload/*/chunk", {reply(423, "locked")}, "repeat_last");
    auto sent = send_chunk(session);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error(), ChunkedUploadError::max_retries(3, "6 tentatives toutes échouées"));
    EXPECT_EQ(sent.error().text(), "max retries exceeded for chunk 3: 6 tentatives toutes échouées");
    EXPECT_EQ(sent.error().debug(), "MaxRetries(3, \"6 tentatives toutes échouées\")");
    EXPECT_EQ(chunk_.retry_count, 6u);
    EXPECT_FALSE(chunk_.uploaded);

    auto seen = logged();
    ASSERT_EQ(seen.size(), 6u);
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(header(seen[i], "X-Chunk-Attempt"), std::to_string(i + 1));
    // The base doubles with each failure. Six attempts have five gaps between them, and there is
    // no wait after the last failure.
    const std::vector<std::int64_t> bases = {1000, 2000, 4000, 8000, 16000};
    ASSERT_EQ(waits_.size(), bases.size());
    for (std::size_t i = 0; i < bases.size(); ++i) {
        EXPECT_GE(waits_[i], bases[i] * 3 / 4);
        EXPECT_LE(waits_[i], bases[i] * 5 / 4);
    }
    EXPECT_NE(printed_lines().find("[CHUNKED] chunk 3 → 423 (finalize en cours): locked\n"), std::string::npos);
}

TEST_F(ChunkedProtocolTest, UnauthorizedStopsAtOnceWithOneSessionExpiredNotice) {
    testing::MicErrorCapture warnings;
    // The notice is remembered across calls, so it is cleared first; otherwise one given by an
    // earlier test could suppress the one expected here.
    backend::reset_session_expired_notice();
    std::string session = open_session();
    script("POST", "/api/chunked-upload/*/chunk", {reply(401, "expired")}, "repeat_last");

    auto first = send_chunk(session);
    ChunkState other = chunk_;
    // A second chunk of the same file is enough, as only the answer matters. It shows that another
    // failing upload does not bring a second notice.
    other.index = 4;
    auto second = backend::upload_chunk(uploader_, kToken, session, other, std::nullopt);

    for (const auto* sent : {&first, &second}) {
        ASSERT_FALSE(*sent);
        EXPECT_EQ(sent->error().text(), "http: chunk HTTP 401 (token expiré)");
    }
    EXPECT_EQ(logged().size(), 2u) << "one request per chunk";
    // A 401 ends a chunk upload at its first answer: no wait and no second attempt. Finalize
    // treats the same status differently and retries it.
    EXPECT_TRUE(waits_.empty());
    auto records = warnings.take();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].message, "Session expirée. Reconnectez-vous pour ne pas perdre l'enregistrement en cours.");
    EXPECT_FALSE(records[0].recoverable);
}

TEST_F(ChunkedProtocolTest, AnUnknownSessionIsLostAfterOneRequest) {
    auto sent = send_chunk("ups_999");  // the stand-in never opened it: its default route answers 404
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error(), ChunkedUploadError::session_lost());
    EXPECT_EQ(sent.error().text(), "session not found on server");
    EXPECT_EQ(logged().size(), 1u);
    // A 404 is final for the session and does not count as a failed attempt of the chunk.
    EXPECT_EQ(chunk_.retry_count, 0u);
}

TEST_F(ChunkedProtocolTest, AChunkFileThatDisappearsEndsTheCallWithIo) {
    std::string session = open_session();
    script("POST", "/api/chunked-upload/*/chunk", {reply(500)});
    // The file vanishes during the wait after the first 500. The second attempt then fails on
    // reading it, before anything is sent, so one request is logged and the retry count stays at
    // one.
    on_wait_ = [this] { fs::remove(chunk_path_); };
    auto sent = send_chunk(session);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().text(), "io: lecture chunk 3 échouée: No such file or directory");
    EXPECT_EQ(chunk_.retry_count, 1u) << "left as the failed first attempt set it";
    EXPECT_EQ(logged().size(), 1u);
}

TEST_F(ChunkedProtocolTest, SessionIdsThatAreNotPlainIdentifiersNeverReachAUrl) {
    // The names "." and ".." consist of permitted characters but have a meaning in paths, so they
    // are refused as whole names, while "..a" passes. A percent sign is refused too, so "s%2F"
    // cannot bring in an encoded slash.
    for (std::string id : {"a/b", "..", ".", "", "x?y=1", "a b", "s%2F", "sé", "id#frag"}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(backend::is_plain_identifier(id));
        auto sent = send_chunk(id);
        auto finalized = finalize(id);
        auto reconciled = backend::reconcile_session(uploader_, kToken, id, kKey, std::nullopt);
        auto discarded = backend::discard_session(uploader_, kToken, id);
        for (const ChunkedUploadError* error :
             {&sent.error(), &finalized.error(), &reconciled.error(), &discarded.error()}) {
            EXPECT_EQ(error->kind, Kind::Http);
            EXPECT_EQ(error->text().rfind("http: upload_session_id invalide: ", 0), 0u) << error->text();
        }
    }
    EXPECT_TRUE(logged().empty());
    for (std::string id : {"ups_1", "0f3a-B.9~x", "..a"}) EXPECT_TRUE(backend::is_plain_identifier(id)) << id;
}

TEST_F(ChunkedProtocolTest, FinalizeSendsItsFormAndReturnsTheAnswer) {
    struct Case {
        std::optional<double> duration;
        std::optional<std::string> recording;
        std::vector<std::pair<std::string, std::string>> fields;
    };
    // The last two fields are left out when there is no value, not sent empty. The duration is
    // written with one decimal, so 60.04 becomes "60.0". The fields are compared as a list, which
    // makes their order part of the check.
    const std::vector<Case> cases = {
        {std::nullopt,
         std::nullopt,
         {{"title", "Réunion"}, {"mime_type", "audio/wav"}, {"total_chunks", "1"}, {"recording_client", "desktop"}}},
        {1834.5,
         "rec-42",
         {{"title", "Réunion"},
          {"mime_type", "audio/wav"},
          {"total_chunks", "1"},
          {"recording_client", "desktop"},
          {"total_duration", "1834.5"},
          {"recording_session_id", "rec-42"}}},
        {60.04,
         std::nullopt,
         {{"title", "Réunion"},
          {"mime_type", "audio/wav"},
          {"total_chunks", "1"},
          {"recording_client", "desktop"},
          {"total_duration", "60.0"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fields.size());
        reset_stub();
        std::string session = open_session();
        chunk_.index = 0;  // the stand-in makes the meeting only from chunks 0 to total - 1
        // The mark from the previous round must go. With it set, send_chunk would succeed without
        // sending, and the new session would have no chunk to finalize.
        chunk_.uploaded = false;
        ASSERT_TRUE(send_chunk(session));
        forget_requests();
        auto answer = finalize(session, 1, c.duration, c.recording);
        ASSERT_TRUE(answer) << answer.error().text();
        EXPECT_EQ((*answer)["id"], "meeting_" + session);

        auto seen = logged();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0]["path"], "/api/chunked-upload/" + session + "/finalize");
        EXPECT_EQ(header(seen[0], "Idempotency-Key"), kKey);
        EXPECT_EQ(header(seen[0], "X-Device-ID"), "desktop-test");
        EXPECT_EQ(header(seen[0], "X-Recording-Session-Id"), "<absent>") << "the id travels in the form only";
        std::vector<std::pair<std::string, std::string>> fields;
        for (const auto& part : seen[0]["parts"]) fields.emplace_back(part["name"], part["value"]);
        EXPECT_EQ(fields, c.fields);
    }
}

TEST_F(ChunkedProtocolTest, FinalizeFailuresRetryOrStopAsTheirStatusSays) {
    struct Case {
        std::string name;
        std::vector<json> responses;
        std::size_t requests;
        std::optional<ChunkedUploadError> error;            // nothing: success
        std::optional<std::string> meeting = std::nullopt;  // on success, as the reply is read
    };
    // Of the failures here only the 422 is final at once, since it rejects the content. A 401, a
    // 5xx or a network error uses up to three attempts, and the error then quotes the last answer:
    // of "x", "x" and "no" it keeps "no".
    const std::vector<Case> cases = {
        {"integrity refusal",
         {reply(422, "sha mismatch chunk 2")},
         1,
         ChunkedUploadError::integrity("sha mismatch chunk 2")},
        {"unavailable three times",
         {reply(503, "down"), reply(503, "down"), reply(503, "down")},
         3,
         ChunkedUploadError::http("finalize KO après 3 tentatives: HTTP 503 Service Unavailable : down")},
        {"unauthorized is retried",
         {reply(401, "x"), reply(401, "x"), reply(401, "no")},
         3,
         ChunkedUploadError::http("finalize KO après 3 tentatives: HTTP 401 Unauthorized : no")},
        // A 2xx is delivered whatever it holds: an error would make the next attempt send again.
        {"answer is an array", {reply(200, json::array({1, 2}))}, 1, std::nullopt},
        {"answer is not JSON", {reply(200, "ok")}, 1, std::nullopt},
        {"answer has a numeric id", {reply(201, {{"id", 7}})}, 1, std::nullopt},
        {"network, then an answer",
         {{{"reset", true}}, reply(500, "x"), reply(200, {{"id", "m-1"}})},
         3,
         std::nullopt,
         "m-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset_stub();
        // The recorded waits belong to the fixture and would add up over the cases, which would
        // break the count checked against the requests below.
        waits_.clear();
        use_fresh_connections();
        script("POST", "/api/chunked-upload/*/finalize", c.responses);
        auto answer = finalize("ups_1");
        EXPECT_EQ(logged().size(), c.requests);
        if (c.error) {
            ASSERT_FALSE(answer);
            EXPECT_EQ(answer.error(), *c.error) << answer.error().debug();
        } else {
            ASSERT_TRUE(answer) << answer.error().text();
            // Delivery and the meeting id are separate matters. An array, plain text or the number
            // 7 as the id all count as success but yield no meeting id; only the text "m-1" does.
            EXPECT_EQ(backend::read_finalize_reply(*answer).meeting_id, c.meeting);
        }
        // There is one wait between each two requests and none after the last. The bases are 2 s
        // and 4 s, so a quarter either way gives 1500 to 2500 and 3000 to 5000 ms.
        ASSERT_EQ(waits_.size(), c.requests - 1);
        if (waits_.size() >= 1) {
            EXPECT_TRUE(waits_[0] >= 1500 && waits_[0] <= 2500) << waits_[0];
        }
        if (waits_.size() >= 2) {
            EXPECT_TRUE(waits_[1] >= 3000 && waits_[1] <= 5000) << waits_[1];
        }
    }
    // A body that is not JSON is delivered too, and not retried; what came is logged.
    reset_stub();
    script("POST", "/api/chunked-upload/*/finalize", {reply(200, "not json")});
    auto answer = finalize("ups_1");
    ASSERT_TRUE(answer);
    // The caller gets a JSON null in place of the unreadable body, so code that reads the reply
    // must cope with a value that is not an object.
    EXPECT_TRUE(answer->is_null());
    EXPECT_EQ(logged().size(), 1u);
    EXPECT_NE(printed_lines().find("compté comme livré: not json\n"), std::string::npos);
    // The capture spans the whole test, so this line comes from the 503 case in the loop above.
    // printed_lines() must not be called inside the loop, or the output of the later cases would
    // be lost.
    EXPECT_NE(printed_lines().find("[CHUNKED] finalize attempt 1/3 → HTTP 503 Service Unavailable: down\n"),
              std::string::npos);
}

TEST_F(ChunkedProtocolTest, ReconcileEncodesItsQueryAndSendsOnlyItsHeaders) {
    std::string session = open_session();
    auto answer = backend::reconcile_session(uploader_, kToken, session, std::nullopt, std::string("a b/é"));
    ASSERT_TRUE(answer) << answer.error().text();
    EXPECT_EQ(*answer, (backend::ReconcileResponse{true, std::nullopt, "finalize", false}));
    auto with_key = backend::reconcile_session(uploader_, kToken, session, std::string(kKey), std::nullopt);
    ASSERT_TRUE(with_key);

    auto seen = logged();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0]["method"], "GET");
    EXPECT_EQ(seen[0]["path"], "/api/chunked-upload/" + session + "/reconcile");
    // The id is encoded byte by byte: the space becomes %20, the slash %2F, and the two UTF-8
    // bytes of é become %C3%A9. Without an id the query is empty.
    EXPECT_EQ(seen[0]["query"], "recording_session_id=a%20b%2F%C3%A9");
    EXPECT_EQ(seen[1]["query"], "");
    EXPECT_EQ(header(seen[0], "Idempotency-Key"), "<absent>");
    EXPECT_EQ(header(seen[1], "Idempotency-Key"), kKey);
    for (const auto& entry : seen) {
        EXPECT_EQ(header(entry, "Authorization"), std::string("Bearer ") + kToken);
        // Start and the chunk upload carry device headers; reconcile does not. The recording id
        // travels in the query, so its header has to be absent as well.
        for (const char* name : {"X-Recording-Client", "X-Device-Type", "X-Device-ID", "X-Recording-Session-Id"})
            EXPECT_EQ(header(entry, name), "<absent>") << name;
    }
}

TEST_F(ChunkedProtocolTest, ReconcileAnswersAreReadByTheRecordRules) {
    struct Case {
        std::string name;
        json response;
        std::optional<backend::ReconcileResponse> expected;  // nothing: an Http error
        std::string error_start;
    };
    // Missing fields keep their defaults and unknown ones are ignored, but a field of the wrong
    // type fails the whole answer. A 404 is an ordinary Http error here, not the lost session that
    // it means for a chunk upload.
    const std::vector<Case> cases = {
        {"empty object", reply(200, json::object()), backend::ReconcileResponse{}, ""},
        {"meeting found",
         reply(200, {{"session_exists", true}, {"meeting_id", "m-9"}, {"auto_finalized", true}, {"extra", 1}}),
         backend::ReconcileResponse{true, "m-9", std::nullopt, true}, ""},
        {"wrong type", reply(200, {{"session_exists", "yes"}}), std::nullopt, "http: invalid type"},
        {"not JSON", reply(200, "<html>"), std::nullopt, "http: "},
        {"refused", reply(500, "boom"), std::nullopt, "http: reconcile failed: boom"},
        {"not found", reply(404, "gone"), std::nullopt, "http: reconcile failed: gone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script("GET", "/api/chunked-upload/*/reconcile", {c.response});
        auto answer = backend::reconcile_session(uploader_, kToken, "ups_1", std::nullopt, std::nullopt);
        if (c.expected) {
            ASSERT_TRUE(answer) << answer.error().text();
            EXPECT_EQ(*answer, *c.expected);
        } else {
            ASSERT_FALSE(answer);
            EXPECT_EQ(answer.error().kind, Kind::Http);
            EXPECT_EQ(answer.error().text().rfind(c.error_start, 0), 0u) << answer.error().text();
        }
    }
}

TEST_F(ChunkedProtocolTest, DiscardTreatsAGoneSessionAsSuccess) {
    std::string session = open_session();
    EXPECT_TRUE(backend::discard_session(uploader_, kToken, session));  // 204
    EXPECT_TRUE(backend::discard_session(uploader_, kToken, session));  // 404: already gone
    auto seen = logged();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0]["method"], "DELETE");
    EXPECT_EQ(seen[0]["path"], "/api/chunked-upload/" + session);
    EXPECT_EQ(seen[0]["response_status"], 204);
    EXPECT_EQ(seen[1]["response_status"], 404);
    EXPECT_EQ(header(seen[0], "X-Device-ID"), "desktop-test");
    EXPECT_EQ(header(seen[0], "Idempotency-Key"), "<absent>");

    // A status other than success or 404 is an error that names the session and quotes the body.
    // The id "ups_7" needs no open session, because the script answers in its place.
    script("DELETE", "/api/chunked-upload/*", {reply(500, "boom")});
    auto refused = backend::discard_session(uploader_, kToken, "ups_7");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "http: discard ups_7 échoué (500 Internal Server Error): boom");

    ::testing::internal::CaptureStdout();
    // This form returns nothing, so its outcome can be seen only in what it prints: success goes
    // to standard output and failure to standard error. Hence the second capture beside the
    // fixture's own.
    backend::discard_streaming_session_on_cancel(uploader_, kToken, "ups_8");  // 404 by default: success
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "[STREAM] Session streaming ups_8 discardée (cancel)\n");
    script("DELETE", "/api/chunked-upload/*", {reply(409, "busy")});
    backend::discard_streaming_session_on_cancel(uploader_, kToken, "ups_9");
    std::string printed = printed_lines();
    EXPECT_NE(printed.find("[STREAM] ⚠️ discard cancel KO: http: discard ups_9 échoué (409 Conflict): busy\n"),
              std::string::npos);
}

TEST_F(ChunkedProtocolTest, WithoutAServerEveryCallFailsAsAnHttpError) {
    // A refused connection is retried like any network error: six attempts for the chunk and three
    // for finalize, while start gives up after one. The fixture's recorded waits keep this quick.
    uploader_.base_url = "http://127.0.0.1:" + std::to_string(closed_port());
    auto id = backend::start_session(uploader_, kToken, kKey, std::nullopt);
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error().text().rfind("http: Failed to connect", 0), 0u) << id.error().text();
    auto sent = send_chunk("ups_1");
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().kind, Kind::MaxRetries);
    EXPECT_EQ(chunk_.retry_count, 6u);
    auto finalized = finalize("ups_1");
    ASSERT_FALSE(finalized);
    EXPECT_EQ(finalized.error().text().rfind("http: finalize KO après 3 tentatives: Failed to connect", 0), 0u)
        << finalized.error().text();
}

TEST(JitteredDelayTest, StaysWithinAQuarterOfTheBaseAndNeverBelowTheFloor) {
    struct Case {
        std::uint64_t base;
        std::uint64_t low;
        std::uint64_t high;
    };
    // The floor of 100 ms is applied after the jitter. Base 100 would range from 75 to 125 and so
    // becomes 100 to 125, while bases 0 and 3 end up at exactly 100.
    for (const Case& c : {Case{1000, 750, 1250}, Case{2000, 1500, 2500}, Case{100, 100, 125}, Case{0, 100, 100},
                          Case{16000, 12000, 20000}, Case{3, 100, 100}}) {
        SCOPED_TRACE(c.base);
        std::uint64_t seen_low = UINT64_MAX, seen_high = 0;
        for (int i = 0; i < 20'000; ++i) {
            std::uint64_t delay = backend::jittered_delay_ms(c.base);
            ASSERT_GE(delay, c.low);
            ASSERT_LE(delay, c.high);
            seen_low = std::min(seen_low, delay);
            seen_high = std::max(seen_high, delay);
        }
        // Base 2000 has 1001 possible values, so 20,000 draws all but surely meet both ends. Base
        // 16000 has 8001, and an end could well be missed.
        if (c.base <= 2000) {  // few enough values for 20,000 draws to reach both ends
            EXPECT_EQ(seen_low, c.low);
            EXPECT_EQ(seen_high, c.high);
        }
    }
    // The draw covers the whole spread, both ends included.
    std::vector<std::pair<std::int64_t, std::int64_t>> asked;
    auto extreme = [&](std::int64_t low, std::int64_t high) {
        asked.emplace_back(low, high);
        // The size is read after the new entry is added, so odd calls get the low end and even
        // calls the high one. The three calls below thus give 1000 - 250, 1000 + 250, and 7 - 1 =
        // 6, which is raised to 100.
        return asked.size() % 2 ? low : high;
    };
    EXPECT_EQ(backend::jittered_delay_ms(1000, extreme), 750u);
    EXPECT_EQ(backend::jittered_delay_ms(1000, extreme), 1250u);
    EXPECT_EQ(backend::jittered_delay_ms(7, extreme), 100u);
    EXPECT_EQ(asked.front(), (std::pair<std::int64_t, std::int64_t>{-250, 250}));
    // A quarter of 7 is rounded down to 1, which shows that the spread is computed in whole
    // milliseconds.
    EXPECT_EQ(asked.back(), (std::pair<std::int64_t, std::int64_t>{-1, 1}));
}

TEST(ChunkedUploadErrorTest, TextsAndDebugForms) {
    struct Case {
        ChunkedUploadError error;
        std::string text;
        std::string debug;
    };
    // text() gives the message as it is, line breaks included. debug() puts it in quotes and
    // escapes quotes, backslashes and newlines, but leaves é alone. Kinds without a message appear
    // as the bare name, and MaxRetries puts the chunk index first.
    const std::vector<Case> cases = {
        {ChunkedUploadError::io("disk \"full\""), "io: disk \"full\"", "Io(\"disk \\\"full\\\"\")"},
        {ChunkedUploadError::http("a\nb\\c"), "http: a\nb\\c", "Http(\"a\\nb\\\\c\")"},
        {ChunkedUploadError::session_lost(), "session not found on server", "SessionLost"},
        {ChunkedUploadError::integrity("{}"), "integrity check failed: {}", "Integrity(\"{}\")"},
        {ChunkedUploadError::missing_token(), "missing token", "MissingToken"},
        {ChunkedUploadError::invalid_wav(), "invalid wav header", "InvalidWav"},
        {ChunkedUploadError::max_retries(7, "é"), "max retries exceeded for chunk 7: é", "MaxRetries(7, \"é\")"},
        {ChunkedUploadError::stopped(), "upload stopped", "Stopped"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.text(), c.text);
        EXPECT_EQ(c.error.debug(), c.debug);
    }
}

}  // namespace
}  // namespace vantrel::testing
