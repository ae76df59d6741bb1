// The shared state and the recording commands in this process, with the
// stand-in backend answering the probe: the status never waits for the
// queue, waits end at shutdown, and the session file's legacy token.

#include "flows/recording_control.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

#include "../backend/backend_test_helpers.h"
#include "backend/active_user_token.h"
#include "commands/queue_commands.h"
#include "commands/recording_commands.h"
#include "commands/worker_pool.h"
#include "support/backend_stub.h"
#include "support/scratch_folder.h"
#include "support/stub_requests.h"

namespace vantrel::flows {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

// The path names no file on disk, which is enough here because these tests count and list jobs by
// status and never read their audio.
queue::QueueJob job_with(queue::JobStatus status) {
    auto job = queue::QueueJob::create("/nowhere.wav", std::nullopt, std::nullopt);
    job.status = status;
    return job;
}

// Replies by call number, as they come.
class Replies {
public:
    // The returned function captures `this`, so this object has to outlive the calls it was handed
    // to. It runs on whichever thread answers, hence the lock. `emplace` keeps the first reply
    // stored for an id, so a test must give each call its own number.
    commands::ReplyFn for_call(int id) {
        return [this, id](commands::CommandReply reply) {
            std::lock_guard lock(mutex_);
            replies_.emplace(id, std::move(reply));
            changed_.notify_all();
        };
    }
    // The reply to call `id`, waiting at most `wait`.
    std::optional<commands::CommandReply> wait_for(int id, std::chrono::milliseconds wait) {
        std::unique_lock lock(mutex_);
        // The predicate is checked before sleeping and after each wake-up, so a reply already
        // stored is returned at once, a reply to another id does not end the wait, and a wait of 0
        // ms is a plain look without blocking.
        if (!changed_.wait_for(lock, wait, [&] { return replies_.contains(id); })) return std::nullopt;
        // The entry is copied and stays in the map, so the same id can be asked for again.
        return replies_.at(id);
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<int, commands::CommandReply> replies_;
};

class RecordingControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(folder / "audio");
        app::AppDataPaths paths;
        paths.data_dir = folder.path();
        paths.audio_dir = folder / "audio";
        queue::QueueStore store;
        // Two pending, one failed and one done job: the queue length is 4, and the count of
        // pending ones is 3, since a failed job still has to be delivered and the done one does
        // not.
        for (auto status :
             {queue::JobStatus::Pending, queue::JobStatus::Failed, queue::JobStatus::Done, queue::JobStatus::Pending})
            store.jobs.push_back(job_with(status));
        AppStateSettings settings;
        settings.probe_url = stub.base_url() + "/generate_204";
        state = new_app_state(paths, testing::client_for(stub.base_url()),
                              std::make_shared<queue::QueueHandle>(std::move(store)), std::move(settings));
        // The stop token is what lets a queue command that waits for the lock give up at shutdown;
        // the second test relies on it.
        commands::register_queue_commands(dispatcher, state->queue, state->stop_token());
        commands::register_recording_commands(dispatcher, state);
    }
    void TearDown() override {
        // The shutdown comes first: a worker still waiting for the queue or for a reply would
        // otherwise hold up `wait_idle`. The pool must be idle before the members go, because
        // running commands write into `replies`.
        state->request_shutdown();
        pool.wait_idle();
    }

    // The assertion shows that the command was accepted, not that it has run; the answer comes
    // later through `replies`. Being fatal, it leaves this helper but not the test that called it.
    void call(int id, const std::string& name) {
        ASSERT_TRUE(dispatcher.dispatch(name, json::object(), commands::CallContext{"main"}, replies.for_call(id)));
    }

    testing::ScratchFolder folder;
    testing::BackendStub stub;
    std::shared_ptr<AppState> state;
    commands::WorkerPool pool{4, 64};
    // Built on `pool`, so it must be declared after it.
    commands::CommandDispatcher dispatcher{pool};
    // Declared last and so destroyed first, while the pool still exists; this is sound because
    // TearDown has let the pool run empty.
    Replies replies;
};

TEST_F(RecordingControlTest, WithTheQueueHeldAndListsWaitingTheStatusAnswersAtOnceWithTheCounts) {
    // The guard sits in an optional so that `reset` can release the queue in the middle of the
    // test.
    std::optional<queue::QueueHandle::Guard> held = state->queue->lock();
    for (int id = 1; id <= 8; ++id) call(id, "list_jobs");
    const auto asked = Clock::now();
    call(100, "get_status");
    // The held queue would keep a status that waited for it forever.
    auto reply = replies.wait_for(100, 5s);
    ASSERT_TRUE(reply) << "no status within 5 s";
    EXPECT_LT(Clock::now() - asked, 5s);
    // Two layers: the optional is empty when no reply came in time, and the reply inside holds
    // either the JSON value or an error text. Both are checked before `**reply` reads the value.
    ASSERT_TRUE(*reply) << reply->error();
    EXPECT_EQ((**reply)["queue_len"], 4);
    EXPECT_EQ((**reply)["pending_queue_count"], 3);
    EXPECT_EQ((**reply)["online"], true);
    EXPECT_FALSE(replies.wait_for(1, 0ms));  // the lists still wait

    // Once the guard is gone the eight lists get the queue in turn, in no fixed order, so each is
    // awaited by its id and must show all 4 jobs.
    held.reset();
    for (int id = 1; id <= 8; ++id) {
        auto listed = replies.wait_for(id, 5s);
        ASSERT_TRUE(listed && *listed) << id;
        EXPECT_EQ((**listed).size(), 4u);
    }
}

TEST_F(RecordingControlTest, AShutdownEndsTheWaitsOfTheQueueAndOfTheProbe) {
    // The probe's request is left hanging, so nothing but the shutdown can end it before its own
    // time-out.
    stub.script({{"method", "GET"},
                 {"path", "/generate_204"},
                 {"responses", json::array({{{"hang", true}}})},
                 {"then", "repeat_last"}});
    std::optional<queue::QueueHandle::Guard> held = state->queue->lock();
    call(1, "list_jobs");
    call(2, "get_status");
    std::this_thread::sleep_for(200ms);  // both are waiting now
    const auto stopping = Clock::now();
    state->request_shutdown();
    pool.wait_idle();
    EXPECT_LT(Clock::now() - stopping, 2500ms);  // not the probe's 4 s, not the queue run
    // The pool is idle, so the replies are already stored and no waiting time is needed.
    auto listed = replies.wait_for(1, 0ms);
    ASSERT_TRUE(listed);
    EXPECT_EQ(*listed, std::unexpected(std::string("queue: shutting down")));
    // The status answered with the last known flag; the probe it started
    // ended with the shutdown and stored its answer.
    auto status = replies.wait_for(2, 0ms);
    ASSERT_TRUE(status && *status);
    EXPECT_EQ((**status)["online"], true);
    // An idle pool does not prove that the probe is over, so its flag is polled. The check after
    // it reads `online` as soon as the flag drops, which requires the probe to store its answer
    // before it clears the flag.
    EXPECT_TRUE(testing::eventually([&] { return !state->online_probe_under_way.load(); }, 2500ms));
    EXPECT_FALSE(state->online.get());
}

// On a network that drops the probe's packets the page's status poll gets
// its answer at once, with the flag the last probe left; the probe goes on
// in the background, one at a time, and its answer is there for later polls.
TEST_F(RecordingControlTest, AStatusPollAnswersAtOnceWhileOneProbeRunsInTheBackground) {
    // The first probe hangs and the second gets a 503, which is repeated for later ones, so a
    // second probe started too early would show up in the request count.
    stub.script({{"method", "GET"},
                 {"path", "/generate_204"},
                 {"responses", json::array({{{"hang", true}}, {{"status", 503}}})},
                 {"then", "repeat_last"}});
    for (int id = 1; id <= 5; ++id) {
        call(id, "get_status");
        // The probe's own time-out is 4 s.
        auto reply = replies.wait_for(id, 2s);
        ASSERT_TRUE(reply) << "poll " << id << " waited for the probe";
        ASSERT_TRUE(*reply) << reply->error();
        EXPECT_EQ((**reply)["online"], true) << id;
    }
    // The comparison adds 1 for each logged request to the probe's path and 0 for others.
    auto probes = [&] {
        int count = 0;
        for (const auto& entry : stub.requests()) count += entry["path"] == "/generate_204";
        return count;
    };
    // Once the hung probe gave up (the stand-in logs it then), the next poll
    // starts another, whose answer (offline) the poll after it shows.
    ASSERT_TRUE(testing::eventually([&] { return !state->online_probe_under_way.load(); }, 10s));
    EXPECT_TRUE(testing::eventually([&] { return probes() == 1; }, 2s)) << probes();  // one probe at a time
    call(6, "get_status");
    ASSERT_TRUE(replies.wait_for(6, 2s));
    ASSERT_TRUE(testing::eventually([&] { return probes() == 2 && !state->online_probe_under_way.load(); }, 10s));
    call(7, "get_status");
    auto last = replies.wait_for(7, 2s);
    ASSERT_TRUE(last && *last);
    EXPECT_EQ((**last)["online"], false);
}

TEST_F(RecordingControlTest, TheIdleStatusHasItsKeysInOrderAndLeavesOutTheRecordingOnes) {
    // Comparing the dumped text instead of the parsed JSON makes the order of the keys part of the
    // test. A missing last result is written as null, while the stop error and the recording times
    // leave no key at all.
    const std::string payload = to_json(status(*state)).dump();
    EXPECT_EQ(payload, R"({"is_recording":false,"is_paused":false,"is_system_audio_recording":false,)"
                       R"("system_audio_available":true,"system_audio_permission":false,"online":true,"queue_len":4,)"
                       R"("pending_queue_count":3,"last_result":null})");
    state->last_result.set(backend::ApiResult{"transcript", std::nullopt});
    StatusPayload with_result = status(*state);
    // These fields are filled by hand on the payload, since no recording runs here; the test is
    // about how they are written, after the fixed keys.
    with_result.stop_error = StopError{"broken_wav", "m", "/b.wav"};
    with_result.recording_started_at_ms = 5;
    with_result.recording_duration_secs = 2;
    EXPECT_EQ(to_json(with_result).dump(),
              R"({"is_recording":false,"is_paused":false,"is_system_audio_recording":false,)"
              R"("system_audio_available":true,"system_audio_permission":false,"online":true,"queue_len":4,)"
              R"("pending_queue_count":3,"last_result":{"transcript":"transcript","summary":null},)"
              R"("stop_error":{"kind":"broken_wav","message":"m","broken_path":"/b.wav"},)"
              R"("recording_started_at_ms":5,"recording_duration_secs":2})");
}

TEST_F(RecordingControlTest, TheProbeAnswerIsStoredAtEveryRefresh) {
    stub.script({{"method", "GET"},
                 {"path", "/generate_204"},
                 {"responses", json::array({{{"status", 503}}, {{"status", 204}}})}});
    // Called directly, the refresh returns with the answer stored: 503 makes the flag false, and
    // the following 204 makes it true again. Two requests for two calls show that no earlier
    // answer is reused.
    refresh_online_status(*state);
    EXPECT_FALSE(state->online.get());
    refresh_online_status(*state);
    EXPECT_TRUE(state->online.get());
    EXPECT_EQ(stub.requests().size(), 2u);
}

TEST_F(RecordingControlTest, TheModeIsComparedExactly) {
    using recording::AudioMode;
    // Just the lower-case words "mic" and "system" narrow the recording to one source. Other
    // spellings, and no mode at all, fall back to both sources, so that nothing is left
    // unrecorded.
    const std::pair<std::optional<std::string>, AudioMode> cases[] = {
        {"mic", AudioMode::MicOnly}, {"system", AudioMode::SystemOnly}, {"both", AudioMode::Both},
        {"Mic", AudioMode::Both},    {"MIC", AudioMode::Both},          {std::nullopt, AudioMode::Both},
    };
    for (const auto& [mode, chosen] : cases) EXPECT_EQ(record_mode(mode), chosen) << mode.value_or("<none>");
}

TEST_F(RecordingControlTest, TheLiveStreamIsTakenOnceWithItsStopFlagRaised) {
    EXPECT_FALSE(take_live_stream(*state));
    recording::LiveStream stream;
    stream.upload_session_id = "ups_1";
    // The state gets a copy, but the stop flag is held by pointer, so the local `stream` still
    // sees the flag raised when the stored one is taken.
    state->live_stream.set(stream);
    auto taken = take_live_stream(*state);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->upload_session_id, "ups_1");
    EXPECT_TRUE(stream.stop_flag->load());  // shared with the live task
    EXPECT_FALSE(take_live_stream(*state));
}

TEST_F(RecordingControlTest, NoSessionTargetWhileNothingRecords) {
    // Both the session id and the token are present, so the missing target below can come from
    // nothing but the fact that no recording runs; the two single getters do not look at that.
    state->recording_session_id.set("rs_1");
    state->recording_token.set("T");
    EXPECT_EQ(current_session_target(*state), std::nullopt);
    EXPECT_EQ(current_recording_session_id(*state), "rs_1");
    EXPECT_EQ(current_recording_token(*state), "T");
}

TEST_F(RecordingControlTest, ALegacyTokenLeavesTheSessionFileAndIsNeverShown) {
    const std::string secret = "legacy-S3CR3T-token";
    struct Case {
        std::string text;
        std::optional<std::string> active_before;
        std::optional<std::string> active_after;
        std::optional<std::string> title;
    };
    // In the first case no token is active, so the one in the file becomes the active one. In the
    // second "page" is active and wins over the file's. The file's token has to be gone from the
    // file in both.
    const Case cases[] = {
        {R"({"token": ")" + secret + R"(", "title": "Réunion"})", std::nullopt, secret, "Réunion"},
        {R"({"token": ")" + secret + R"(", "started_at": "2025-01-01T00:00:00+00:00", "title": null})", "page", "page",
         std::nullopt},
    };
    const auto path = folder / "recording_session.json";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        testing::write_file(path, c.text);
        backend::set_active_user_token(c.active_before);
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        auto loaded = load_recording_session(state->paths);
        const std::string printed = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->token, std::nullopt);
        EXPECT_EQ(loaded->title, c.title);
        EXPECT_EQ(backend::get_active_user_token(), c.active_after);
        // The file is read again because loading must also rewrite it; clearing the token in the
        // returned value alone would leave it on disk.
        const std::string after = testing::read_file(path);
        EXPECT_EQ(after.find(secret), std::string::npos) << after;
        EXPECT_EQ(printed.find(secret), std::string::npos) << printed;
        EXPECT_EQ(testing::permission_bits(path), 0600);
    }
    // The active token belongs to the whole process, so it is cleared for the tests that follow.
    // The file of the second case is still there, now without a token, and loading it again must
    // give none.
    backend::set_active_user_token(std::nullopt);
    EXPECT_EQ(load_recording_session(state->paths)->token, std::nullopt);  // nothing left to strip
    fs::remove(path);
    // A missing file is a plain "no session", not an error.
    EXPECT_EQ(load_recording_session(state->paths), std::nullopt);
}

}  // namespace
}  // namespace vantrel::flows
