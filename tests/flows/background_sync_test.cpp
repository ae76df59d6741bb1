// The background synchronisation's cycles on a fake wall clock, with the
// stand-in backend answering the probe and the uploads, and the events and
// notifications recorded.

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

#include "app/event_sink.h"
#include "app_state_on_stub.h"
#include "backend/active_user_token.h"
#include "backend/backend_test_helpers.h"
#include "flows/background_sync.h"
#include "flows/queue_delivery.h"
#include "platform/notifications.h"
#include "recording/set_aside.h"
#include "support/audio_test_utils.h"
#include "support/backend_stub.h"
#include "support/recording_event_sink.h"
#include "support/scratch_folder.h"

namespace vantrel::flows {
namespace {

namespace fs = std::filesystem;
namespace vt = vantrel::testing;
using nlohmann::json;
using queue::JobStatus;
using queue::QueueJob;

using RecordingSink = vt::RecordingEventSink;

// Keeps notices in a list instead of showing them. The mutex lets notify run on a different thread
// from the test that reads the list.
class RecordingNotifier final : public platform::Notifier {
public:
    void notify(const std::string& title, const std::string& body) override {
        std::lock_guard lock(mutex_);
        shown_.push_back({title, body});
    }
    // Hands over the list and leaves an empty one, so each check sees just the notices since the
    // previous take.
    std::vector<std::pair<std::string, std::string>> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(shown_, {});
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<std::string, std::string>> shown_;
};

using Events = std::vector<std::pair<std::string, json>>;
using Shown = std::vector<std::pair<std::string, std::string>>;

// Drives the synchronisation one cycle at a time, with no loop or real waiting: the test moves
// `wall`, scripts the probe's answer and calls run_cycle itself. The two hooks let it change the
// world at exact points inside a retry.
class BackgroundSyncTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppStateSettings settings;
        settings.notifier = notifier;
        state = app_state_on_stub(folder, stub.base_url(), std::move(settings));
        install_event_sink(sink);
        backend::set_active_user_token("T");
    }
    void TearDown() override {
        // The sink and the token are installed through free functions, outside the state object,
        // so they would carry over into the next test if they were not cleared here.
        install_event_sink(nullptr);
        state->request_shutdown();
        backend::set_active_user_token(std::nullopt);
    }

    // The cycles of one loop; automatic retries run at once, on the caller.
    BackgroundSync sync_with_clock() {
        // The callbacks capture the fixture and read its members when called, so a test may change
        // `wall` or set a hook after the sync object is built. Since the retry runs inline,
        // run_cycle returns only once the uploads are finished, and events can be checked straight
        // away.
        BackgroundSyncSettings settings;
        settings.wall_seconds = [this] { return wall; };
        settings.start_retry = [this](std::function<void()> retry) {
            // Counted before the hook and the retry run, so a retry that then uploads nothing
            // still counts as started.
            ++retries_started;
            if (before_retry) before_retry();
            retry();
        };
        settings.between_reattempt_phases = [this] {
            if (between_phases) between_phases();
        };
        return BackgroundSync(state, std::move(settings));
    }
    void set_offline(bool offline) {
        if (offline)
            stub.script({{"method", "GET"},
                         {"path", "/generate_204"},
                         {"responses", {{{"status", 503}}}},
                         {"then", "repeat_last"}});
        else
            stub.script({{"method", "GET"},
                         {"path", "/generate_204"},
                         {"responses", {{{"status", 204}}}},
                         {"then", "repeat_last"}});
    }
    // Writes a real mono WAV file, since the uploads read it: the defaults give 2 s at 16 kHz,
    // which is 64,000 bytes of samples. The returned job is a copy, so it keeps the old path and
    // status for comparison while the queue's entry changes.
    QueueJob add_job(JobStatus status, std::uint32_t sample_rate = 16'000, std::size_t seconds = 2) {
        auto held = state->queue->lock();
        // The file number is the queue's length, so the first job gets rec-0.wav and the next
        // rec-1.wav. The lock is held until the job is listed, which keeps length and name in
        // step.
        const fs::path path = state->paths.audio_dir / fmt::format("rec-{}.wav", held->jobs.size());
        vt::write_pcm16_wav(path, 1, sample_rate, vt::sine_tone(440, sample_rate, sample_rate * seconds));
        QueueJob job = QueueJob::create(path, "Point", seconds);
        job.status = status;
        held->jobs.push_back(job);
        return job;
    }
    // Copies the list under a lock that ends with the statement, so the result is a snapshot and
    // has to be fetched again after each cycle.
    std::vector<QueueJob> jobs() { return state->queue->lock()->jobs; }
    static std::vector<json> payloads(const Events& events, const std::string& name) {
        return vt::payloads_of(events, name);
    }

    vt::ScratchFolder folder;
    vt::BackendStub stub;
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    std::shared_ptr<RecordingNotifier> notifier = std::make_shared<RecordingNotifier>();
    std::shared_ptr<AppState> state;
    std::uint64_t wall = 1'000'000;
    int retries_started = 0;
    std::function<void()> before_retry;
    std::function<void()> between_phases;
};

// Three jobs are listed but the counts say 2: pending and failed ones wait, the finished one does
// not. After the regain the failed job is put back to pending and goes up with the other, giving
// done 2 and two meetings at the backend.
TEST_F(BackgroundSyncTest, ALostConnectionIsNotifiedOnceAndARegainedOneUploadsWhatWaited) {
    add_job(JobStatus::Done);  // an upload of long ago, still listed
    add_job(JobStatus::Pending);
    add_job(JobStatus::Failed);
    set_offline(true);
    BackgroundSync sync = sync_with_clock();

    sync.run_cycle();
    EXPECT_EQ(notifier->take(),
              (Shown{{"Vantrel — Connexion perdue",
                      "2 enregistrements sauvegardés localement. Upload automatique à la reconnexion."}}));
    Events events = sink->take();
    EXPECT_EQ(events, (Events{{"sync-status", {{"status", "pending_manual_upload"}, {"pending_count", 2}}},
                              {"queue-status", {{"is_online", false}, {"pending_count", 2}}}}));
    EXPECT_FALSE(state->online.get());

    sync.run_cycle();  // still offline: the events again, not the notification
    EXPECT_TRUE(notifier->take().empty());
    EXPECT_EQ(sink->take(), events);

    set_offline(false);
    sync.run_cycle();
    EXPECT_EQ(retries_started, 1);
    events = sink->take();
    EXPECT_EQ(payloads(events, "sync-status"),
              (std::vector<json>{{{"status", "auto_retrying"}, {"pending_count", 2}},
                                 {{"status", "all_uploaded"}, {"done", 2}, {"failed", 0}}}));
    EXPECT_TRUE(payloads(events, "queue-updated").empty());
    EXPECT_EQ(notifier->take(),
              (Shown{{"Vantrel — Enregistrement(s) uploadé(s)", "2 enregistrements uploadés avec succès."}}));
    for (const auto& job : jobs()) EXPECT_EQ(job.status, JobStatus::Done);
    EXPECT_EQ(stub.meetings(), 2);
}

TEST_F(BackgroundSyncTest, ARetryWithAFailureReportsBothCountsAndBothNotices) {
    add_job(JobStatus::Pending);
    add_job(JobStatus::Pending);
    set_offline(true);
    BackgroundSync sync = sync_with_clock();
    sync.run_cycle();
    (void)sink->take();
    (void)notifier->take();

    // The second job's chunk is refused and so is its single upload.
    before_retry = [&] {
        stub.script(
            {{"method", "POST"}, {"path", "/api/chunked-upload/ups_2/chunk"}, {"responses", {{{"status", 404}}}}});
        stub.script({{"method", "POST"}, {"path", "/simple/meetings/upload"}, {"responses", {{{"status", 500}}}}});
    };
    set_offline(false);
    sync.run_cycle();
    // Only the last status is compared, because the same cycle also announces the start of the
    // retry.
    EXPECT_EQ(payloads(sink->take(), "sync-status").back(),
              (json{{"status", "partial_upload"}, {"done", 1}, {"failed", 1}}));
    EXPECT_EQ(
        notifier->take(),
        (Shown{{"Vantrel — Enregistrement(s) uploadé(s)", "1 enregistrement uploadé avec succès."},
               {"Vantrel — Échec upload", "1 enregistrement n'a pas pu être uploadé. Ouvrez Vantrel → Récupérer."}}));
}

TEST_F(BackgroundSyncTest, TheSixtySecondGateAndTheQuietCycles) {
    BackgroundSync sync = sync_with_clock();
    {
        SCOPED_TRACE("online, nothing waiting");
        sync.run_cycle();
        EXPECT_EQ(sink->take(), (Events{{"queue-status", {{"is_online", true}, {"pending_count", 0}}}}));
    }
    add_job(JobStatus::Pending);
    // A retry hangs on the change from offline to online, not on being online, so each round takes
    // two cycles.
    auto lose_and_regain = [&] {
        set_offline(true);
        sync.run_cycle();
        set_offline(false);
        sync.run_cycle();
    };
    // The run of each retry is refused: the probe goes offline right after the regain.
    before_retry = [&] { set_offline(true); };
    lose_and_regain();
    EXPECT_EQ(retries_started, 1);  // the first regain always passes
    Events events = sink->take();
    EXPECT_EQ(payloads(events, "sync-status").back(),
              (json{{"status", "pending_manual_upload"}, {"pending_count", 1}}));

    // The first retry started at 1,000,000, so this regain at 1,000,059 falls one second short.
    wall += 59;
    lose_and_regain();
    EXPECT_EQ(retries_started, 1);  // within the minute: nothing starts, nothing is deferred
    // Now 1,000,060: the minute is over, but the last cycle already ended online. The regain after
    // it passes at exactly 60 s, so the limit itself is allowed.
    wall += 1;
    set_offline(false);
    sync.run_cycle();  // online again, but no regain: still nothing
    EXPECT_EQ(retries_started, 1);
    lose_and_regain();
    EXPECT_EQ(retries_started, 2);
}

TEST_F(BackgroundSyncTest, FailedJobsGetTheirOneFreshStartFromAFileThatCanGoUp) {
    // At 48 kHz this file has to be converted before it can go up, which is why its path changes
    // and the original disappears below.
    const QueueJob loud = add_job(JobStatus::Failed, 48'000);
    QueueJob gone = add_job(JobStatus::Failed);
    fs::remove(gone.file_path);
    QueueJob too_big = add_job(JobStatus::Failed);
    QueueJob at_limit = add_job(JobStatus::Failed);
    // resize_file extends the short recordings to one byte over the limit and to exactly the
    // limit, which pins down that the limit itself is still accepted.
    fs::resize_file(too_big.file_path, recording::kMaxQueuedRecordingBytes + 1);
    fs::resize_file(at_limit.file_path, recording::kMaxQueuedRecordingBytes);
    QueueJob recovered = add_job(JobStatus::Failed);
    {
        auto held = state->queue->lock();
        held->jobs[0].retries = 10;
        // Marks the last job as having used its one fresh start, while the first job's 10 retries
        // must not keep it from getting one.
        held->jobs.back().auto_recovered = true;
    }

    auto requeued = reattempt_failed_jobs(*state);
    ASSERT_TRUE(requeued.has_value());
    // The two are the converted job and the one exactly at the limit.
    EXPECT_EQ(*requeued, 2u);
    auto after = jobs();
    EXPECT_EQ(after[0].status, JobStatus::Pending);
    EXPECT_EQ(after[0].retries, 0u);
    EXPECT_TRUE(after[0].auto_recovered);
    EXPECT_TRUE(after[0].file_path.ends_with("-16k.wav")) << after[0].file_path;
    EXPECT_FALSE(fs::exists(loud.file_path));
    // The missing and the oversized file fail for good: the flag is set although nothing was
    // requeued, so the next pass will not try them again.
    for (std::size_t i : {1u, 2u}) {
        EXPECT_EQ(after[i].status, JobStatus::Failed);
        EXPECT_TRUE(after[i].auto_recovered);
        EXPECT_EQ(after[i].last_error, "Audio non ré-uploadable (fichier absent ou trop volumineux)");
    }
    EXPECT_EQ(after[2].file_path, too_big.file_path);
    EXPECT_TRUE(fs::exists(state->paths.data_dir / "too_large_recordings" / fs::path(too_big.file_path).filename()));
    EXPECT_EQ(after[3].status, JobStatus::Pending);
    EXPECT_EQ(after[4].status, JobStatus::Failed);  // had its fresh start already
    EXPECT_EQ(after[4].last_error, recovered.last_error);

    // The converted job goes up.
    {
        // Drops all but the converted job, so the run's first result is certain to be its own. The
        // block gives the lock back before process_queue works on the queue.
        auto held = state->queue->lock();
        held->jobs.resize(1);
    }
    auto run = process_queue(*state);
    ASSERT_TRUE(run.has_value()) << run.error().text();
    EXPECT_EQ((*run)[0].status, JobStatus::Done);
}

// A job handled between the two phases (here: uploaded by a single-job
// retry) is left as it is, and goes up once.
TEST_F(BackgroundSyncTest, AJobUploadedBetweenThePhasesIsNotReset) {
    const QueueJob job = add_job(JobStatus::Failed);
    // Runs after the first phase has looked at the failed job and before the second writes its
    // result, so the second phase has to check the status again instead of trusting the earlier
    // look.
    between_phases = [&] {
        // Two layers are checked: the call itself may fail, or it may succeed without returning a
        // job.
        auto retried = retry_single_job(*state, job.id);
        ASSERT_TRUE(retried.has_value() && retried->has_value());
        ASSERT_EQ((*retried)->status, JobStatus::Done);
    };
    set_offline(true);
    BackgroundSync sync = sync_with_clock();
    add_job(JobStatus::Pending);  // something else to wait for
    sync.run_cycle();
    set_offline(false);
    sync.run_cycle();
    auto after = jobs();
    EXPECT_EQ(after[0].status, JobStatus::Done);
    // The job went up by another route, so its one fresh start is not used up.
    EXPECT_FALSE(after[0].auto_recovered);
    EXPECT_EQ(stub.meetings(), 2);  // the retried job once, the pending job once
}

// Calls the text functions without the fixture. The count of 2 is covered by the lost-connection
// test above, for the lost and the uploaded notices.
TEST(BackgroundSyncTextTest, PluralsStartAtTwo) {
    EXPECT_EQ(lost_connection_body(1), "1 enregistrement sauvegardé localement. Upload automatique à la reconnexion.");
    EXPECT_EQ(uploaded_body(3), "3 enregistrements uploadés avec succès.");
    EXPECT_EQ(failed_upload_body(3), "3 enregistrements n'a pas pu être uploadé. Ouvrez Vantrel → Récupérer.");
}

}  // namespace
}  // namespace vantrel::flows
