// The start-up recovery's steps on a real data folder: the audio folder's
// contents as a crash may leave them, the upload leftovers, the resume of a
// half-sent chunked session against the stand-in backend, the failed jobs'
// fresh start and the run at start with what it counts.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <mutex>
#include <numeric>

#include "app/event_sink.h"
#include "app_state_on_stub.h"
#include "audio/wav_tools.h"
#include "backend/active_user_token.h"
#include "backend/backend_test_helpers.h"
#include "backend/chunk_splitter.h"
#include "backend/chunked_protocol.h"
#include "flows/background_sync.h"
#include "flows/orphan_recovery.h"
#include "flows/queue_delivery.h"
#include "flows/startup_recovery.h"
#include "recording/recording_session_file.h"
#include "support/audio_test_utils.h"
#include "support/backend_stub.h"
#include "support/recording_event_sink.h"
#include "support/scratch_folder.h"
#include "support/stub_requests.h"

namespace vantrel::flows {
namespace {

namespace fs = std::filesystem;
namespace vt = vantrel::testing;
using namespace std::chrono_literals;
using nlohmann::json;
using queue::JobStatus;
using queue::QueueJob;

using RecordingSink = vt::RecordingEventSink;
using Events = vt::RecordedEventList;

// Filtering by name lets a test compare one kind of event whole, in the order of sending, without
// listing the others.
std::vector<json> payloads(const Events& events, const std::string& name) { return vt::payloads_of(events, name); }

// A WAV file of a tone; `finished` false leaves both size fields 0, as a
// recording cut by a crash does.
void write_tone_wav(const fs::path& path, std::uint32_t rate, double seconds, double frequency, bool finished) {
    // The number of samples is seconds times rate, cut to a whole number: 0.16 s at 16,000 Hz
    // gives 2,560 samples, or 5,120 bytes of audio.
    const auto samples = vt::sine_tone(frequency, rate, static_cast<std::size_t>(seconds * rate), 0.4);
    const auto data = vt::pcm16_bytes(samples);
    std::vector<std::uint8_t> bytes = finished ? vt::wav_file_bytes(vt::RawWavFormat{1, 1, rate, 16}, data)
                                               : vt::wav_header(vt::RawWavFormat{1, 1, rate, 16}, 0, 0);
    // The header made above with zero sizes stands alone, so the audio is appended here. The
    // samples are all there and just the two size fields deny it, which is what the recovery has
    // to repair.
    if (!finished) bytes.insert(bytes.end(), data.begin(), data.end());
    vt::write_bytes(path, bytes);
}

class StartupRecoveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        state = app_state_on_stub(folder, stub.base_url());
        install_event_sink(sink);
        backend::set_active_user_token("T");
    }
    void TearDown() override {
        // The sink is taken out before the shutdown, so events sent while stopping no longer reach
        // this test's list.
        install_event_sink(nullptr);
        state->request_shutdown();
        backend::set_active_user_token(std::nullopt);
    }

    fs::path audio(const std::string& name) const { return state->paths.audio_dir / name; }
    // Files written before this instant are an earlier process's.
    OrphanScanLimits limits() const { return OrphanScanLimits{started, {}}; }
    // One hour to either side of now is far more than the time a test takes or a file system
    // rounds off, so a file falls clearly before or after `started`. Call it after the last write
    // to the file, since writing sets the time anew.
    void set_age(const fs::path& path, bool this_process) {
        const auto at = fs::file_time_type::clock::now() + (this_process ? 1h : -1h);
        fs::last_write_time(path, at);
    }
    // The file need not exist, which is how tests make a job whose recording is gone. The returned
    // job is a copy taken when the job was added; later changes are seen through `jobs()`.
    QueueJob add_job(const fs::path& file, JobStatus status, std::optional<std::uint64_t> secs = 2) {
        QueueJob job = QueueJob::create(file, "Point", secs);
        job.status = status;
        auto held = state->queue->lock();
        held->jobs.push_back(job);
        // The queue is saved under the same lock as the change, so memory and file agree before
        // the tested step begins.
        EXPECT_TRUE(held->persist().has_value());
        return job;
    }
    // The temporary guard lasts until the copy is made, so the caller reads a snapshot without
    // holding the queue.
    std::vector<QueueJob> jobs() { return state->queue->lock()->jobs; }
    // The requests since the last mark().
    std::vector<json> requests_since() const {
        auto all = stub.requests();
        return std::vector<json>(all.begin() + static_cast<std::ptrdiff_t>(std::min(seen, all.size())), all.end());
    }
    std::vector<json> requests_ending(const std::string& tail) const {
        std::vector<json> found;
        for (auto& e : requests_since())
            if (std::string(e["path"]).ends_with(tail)) found.push_back(e);
        return found;
    }
    // Requests and meetings are marked together, so `requests_since` and `new_meetings` speak of
    // the same stretch of the test.
    void mark() {
        seen = stub.requests().size();
        meetings_before = stub.meetings();
    }
    int new_meetings() const { return stub.meetings() - meetings_before; }
    // A probe answered 503 counts as offline. The answer repeats, so the state stays offline until
    // another script is set.
    void set_offline() {
        stub.script({{"method", "GET"},
                     {"path", "/generate_204"},
                     {"responses", {{{"status", 503}}}},
                     {"then", "repeat_last"}});
    }

    vt::ScratchFolder folder;
    vt::BackendStub stub;
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    std::shared_ptr<AppState> state;
    // Taken when the fixture is built, before any test file exists, and used as the border between
    // an earlier process's files and this one's.
    std::chrono::system_clock::time_point started = std::chrono::system_clock::now();
    std::size_t seen = 0;
    int meetings_before = 0;
};

// ---- the audio folder as a crash leaves it ----------------------------------

struct FileSpec {
    // A Tone is a finished WAV file, Unfinished is the same with zero size fields, and Bytes is
    // plain filler without any WAV header.
    enum Kind { Tone, Unfinished, Bytes } kind = Unfinished;
    std::string name;
    std::uint32_t rate = 48'000;
    double seconds = 2;
    double frequency = 440;
    std::size_t bytes = 0;      // Bytes only
    bool this_process = false;  // written since this process started
    bool live = false;          // named as the running recording's
};
// A job that is in the queue before the recovery starts; its file may or may not be among the
// case's files.
struct JobSpec {
    std::string file;
    JobStatus status;
};
// One folder before and after the recovery. The lists are compared whole, so a file or job too
// many fails a case as much as a missing one.
struct FolderCase {
    std::string name;
    std::vector<FileSpec> files;
    std::vector<JobSpec> jobs;
    std::vector<std::string> queued;       // the new jobs' files, in order
    std::vector<std::uint64_t> durations;  // their durations, when checked
    // In byte order, in which capitals come first: "X.WAV" stands before "a.wav".
    std::vector<std::string> left;         // the folder afterwards
    std::vector<std::string> untouched;    // files whose bytes stay as they were
};
// GoogleTest finds this by the argument's type and prints the name of a failing case instead of
// the raw bytes of the struct.
void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.name; }

using S = FileSpec;
// The names tie the files together: `mic-K`, `system-K` and `merged-K` belong to one recording,
// which ends as `merged-K-16k.wav`. Durations are whole seconds cut down, so the loose file of
// 0.16 s counts as 0. The mix of 0.05 s is made again because its tracks hold 3 s, and the new
// job's 3 shows which source was used. With a live track in the folder, even an old mix of the
// same recording stays.
const std::vector<FolderCase> kFolderCases = {
    {"TwoTracksAreMergedIntoOneJob",
     {{S::Unfinished, "mic-K.wav", 48'000, 3, 440}, {S::Unfinished, "system-K.wav", 48'000, 3, 1000}},
     {},
     {"merged-K-16k.wav"},
     {3},
     {"merged-K-16k.wav"},
     {}},
    {"ADoneJobsFileIsDeletedNotQueued",
     {{S::Tone, "merged-A-16k.wav", 16'000}},
     {{"merged-A-16k.wav", JobStatus::Done}},
     {},
     {},
     {},
     {}},
    {"APendingJobsMicIsLeftAndItsSystemTrackRecoveredAlone",
     {{S::Unfinished, "mic-B.wav"}, {S::Unfinished, "system-B.wav", 48'000, 2, 1000}},
     {{"mic-B.wav", JobStatus::Pending}},
     {"system-B-16k.wav"},
     {2},
     {"mic-B.wav", "system-B-16k.wav"},
     {"mic-B.wav"}},
    {"SmallCapitalAndExtensionlessFilesAreLeft",
     {{S::Bytes, "a.wav", 0, 0, 0, 1024}, {S::Unfinished, "X.WAV"}, {S::Unfinished, "noext"}},
     {},
     {},
     {},
     {"X.WAV", "a.wav", "noext"},
     {"X.WAV", "a.wav", "noext"}},
    {"ALooseWavIsQueuedAsItIs",
     {{S::Unfinished, "loose.wav", 16'000, 0.16}},
     {},
     {"loose.wav"},
     {0},
     {"loose.wav"},
     {}},
    {"AGoodMixIsKeptAndItsTracksGo",
     {{S::Tone, "merged-C.wav", 48'000, 2}, {S::Unfinished, "mic-C.wav"}, {S::Unfinished, "system-C.wav"}},
     {},
     {"merged-C-16k.wav"},
     {2},
     {"merged-C-16k.wav"},
     {}},
    {"AShortMixIsMadeAgainFromItsTracks",
     {{S::Tone, "merged-D.wav", 48'000, 0.05},
      {S::Unfinished, "mic-D.wav", 48'000, 3, 440},
      {S::Unfinished, "system-D.wav", 48'000, 3, 1000}},
     {},
     {"merged-D-16k.wav"},
     {3},
     {"merged-D-16k.wav"},
     {}},
    {"ASixteenKCopyBesideItsSourceGivesOneJob",
     {{S::Tone, "merged-E.wav", 48'000, 3}, {S::Tone, "merged-E-16k.wav", 16'000, 3}},
     {},
     {"merged-E-16k.wav"},
     {3},
     {"merged-E-16k.wav"},
     {}},
    {"ThisProcesssFilesAreLeftAlone",
     {{S::Unfinished, "mic-F.wav", 48'000, 2, 440, 0, true},
      {S::Unfinished, "system-F.wav", 48'000, 2, 1000, 0, true},
      {S::Unfinished, "system_audio_20250101_101010.wav", 48'000, 2, 1000, 0, true}},
     {},
     {},
     {},
     {"mic-F.wav", "system-F.wav", "system_audio_20250101_101010.wav"},
     {"mic-F.wav", "system-F.wav", "system_audio_20250101_101010.wav"}},
    {"TheRunningRecordingsTracksAreLeftByName",
     {{S::Unfinished, "mic-G.wav", 48'000, 2, 440, 0, false, true},
      {S::Unfinished, "system-G.wav", 48'000, 2, 1000, 0, false, true},
      {S::Unfinished, "merged-G.wav", 48'000, 2, 1000, 0, false, false}},
     {},
     {},
     {},
     {"merged-G.wav", "mic-G.wav", "system-G.wav"},
     {"merged-G.wav", "mic-G.wav", "system-G.wav"}},
    {"AMicPrefixAloneIsAMicOnlyRecording",
     {{S::Unfinished, "mic-.wav", 16'000, 1}},
     {},
     {"mic-.wav"},
     {1},
     {"mic-.wav"},
     {}},
};

// Combines the fixture's state and helpers with one row of the table per test, so each row starts
// with a fresh folder and an empty queue.
class OrphanFolderTest : public StartupRecoveryTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(OrphanFolderTest, Recovers) {
    const FolderCase& c = GetParam();
    OrphanScanLimits scan = limits();
    std::map<std::string, std::vector<std::uint8_t>> before;
    for (const FileSpec& f : c.files) {
        const fs::path path = audio(f.name);
        if (f.kind == S::Bytes) vt::write_bytes(path, std::vector<std::uint8_t>(f.bytes, 7));
        else write_tone_wav(path, f.rate, f.seconds, f.frequency, f.kind == S::Tone);
        // Set after the writing, which would otherwise give the file the present time and make it
        // look like this process's.
        set_age(path, f.this_process);
        // A live file is named to the scan by its path. Its time is set an hour back, so the path
        // alone has to protect it.
        if (f.live) scan.live_files.push_back(path);
        // The bytes are kept before the recovery runs, for the comparison of the files that must
        // not change.
        before[f.name] = vt::read_bytes(path);
    }
    for (const JobSpec& j : c.jobs) add_job(audio(j.file), j.status);

    recover_orphan_recordings(*state, scan);

    std::vector<std::string> queued;
    std::vector<std::uint64_t> durations;
    const auto after = jobs();
    // New jobs are appended behind the ones already there, so the loop below starts at
    // `c.jobs.size()`. The count is asserted first because a wrong one would make the comparisons
    // that follow meaningless.
    ASSERT_EQ(after.size(), c.jobs.size() + c.queued.size());
    for (std::size_t i = c.jobs.size(); i < after.size(); ++i) {
        queued.push_back(fs::path(after[i].file_path).filename().string());
        // 999 stands for a job without a duration; no case expects it, so a missing duration shows
        // up as a mismatch.
        durations.push_back(after[i].duration_secs.value_or(999));
        EXPECT_EQ(after[i].status, JobStatus::Pending);
        // With no session file in the folder there is no title to take over, and the recovery uses
        // this one.
        EXPECT_EQ(after[i].title, "Enregistrement récupéré");
        EXPECT_TRUE(fs::exists(after[i].file_path));
        // The queued file reads as a finished WAV file.
        auto info = vt::python_wave_info(after[i].file_path);
        ASSERT_TRUE(info.has_value()) << after[i].file_path;
        // A 44-byte header and then the audio the header announces, to the byte: 3 s at 16,000 Hz,
        // one channel, 2 bytes a sample, give 44 + 96,000 = 96,044. A header left with zero sizes
        // would announce no frames and fail here.
        EXPECT_EQ(fs::file_size(after[i].file_path), 44 + info->frames * info->channels * info->sample_width);
    }
    EXPECT_EQ(queued, c.queued);
    if (!c.durations.empty()) {
        EXPECT_EQ(durations, c.durations);
    }
    std::vector<std::string> left = vt::folder_names(state->paths.audio_dir);
    EXPECT_EQ(left, c.left);
    for (const std::string& name : c.untouched) EXPECT_EQ(vt::read_bytes(audio(name)), before[name]) << name;

    const auto summary = state->recovery_summary.get();
    // With nothing recovered there must be no summary at all, not one that counts 0.
    if (c.queued.empty()) {
        EXPECT_FALSE(summary.has_value());
    } else {
        ASSERT_TRUE(summary.has_value());
        EXPECT_EQ(summary->recovered_count, c.queued.size());
        if (!c.durations.empty()) {
            // The start value is a 64-bit zero because `accumulate` sums in the type of its start
            // value.
            EXPECT_EQ(summary->total_duration_secs,
                      std::accumulate(c.durations.begin(), c.durations.end(), std::uint64_t{0}));
        }
    }
}

// The case name becomes part of the test's name, so it has to be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(AudioFolder, OrphanFolderTest, ::testing::ValuesIn(kFolderCases),
                         [](const auto& info) { return info.param.name; });

// What the queue still has to deliver, by the state of the job that names a
// recording and whether its file is on disk: a job not done (pending,
// uploading, failed, held for the user) keeps its file out of the recovery,
// untouched and never queued a second time; a done job's file was delivered
// and goes. A recording no job names is queued beside them all the same.
TEST_F(StartupRecoveryTest, EachJobStateKeepsItsRecordingOrLetsItGo) {
    // Held stands beside the states although it is no plain status to assign: `hold_job` puts a
    // job into it.
    enum class Kind { Pending, Uploading, Failed, Held, Done };
    struct Row {
        const char* name;
        Kind kind;
        bool on_disk;
        bool file_left;
    };
    // `file_left` is whether the named recording is there afterwards. It differs from `on_disk` in
    // one row, the done job whose file is still on disk and gets deleted.
    const Row rows[] = {
        {"pending, on disk", Kind::Pending, true, true},     {"pending, gone", Kind::Pending, false, false},
        {"uploading, on disk", Kind::Uploading, true, true}, {"uploading, gone", Kind::Uploading, false, false},
        {"failed, on disk", Kind::Failed, true, true},       {"failed, gone", Kind::Failed, false, false},
        {"held, on disk", Kind::Held, true, true},           {"held, gone", Kind::Held, false, false},
        {"done, on disk", Kind::Done, true, false},          {"done, gone", Kind::Done, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one fixture, so queue, folder and summary are emptied by hand. A summary
        // left from the row before would satisfy the count check below even if this recovery wrote
        // none.
        state->queue->lock()->jobs.clear();
        fs::remove_all(state->paths.audio_dir);
        fs::create_directories(state->paths.audio_dir);
        state->recovery_summary.take();

        const fs::path named = audio("merged-J-16k.wav");
        const fs::path stray = audio("merged-S-16k.wav");
        if (row.on_disk) {
            write_tone_wav(named, 16'000, 2, 440, true);
            set_age(named, false);
        }
        // This second recording, which no job names, is in every row. It shows that the scan did
        // run, so that an untouched file means it was spared and not that nothing happened.
        write_tone_wav(stray, 16'000, 1, 1000, true);
        set_age(stray, false);
        const auto bytes = row.on_disk ? vt::read_bytes(named) : std::vector<std::uint8_t>{};
        QueueJob job = QueueJob::create(named, "Point", 2);
        switch (row.kind) {
            case Kind::Pending: break;
            case Kind::Uploading: job.status = JobStatus::Uploading; break;
            case Kind::Failed:
                job.status = JobStatus::Failed;
                job.retries = 1;
                break;
            case Kind::Held: queue::hold_job(job); break;
            case Kind::Done: job.status = JobStatus::Done; break;
        }
        {
            // The block ends the guard's life before the recovery starts, which needs the queue
            // itself.
            auto held = state->queue->lock();
            held->jobs.push_back(job);
            ASSERT_TRUE(held->persist().has_value());
        }

        recover_orphan_recordings(*state, limits());

        const auto after = jobs();
        // Recorded as a failure and skipped instead of asserted, so the remaining rows still run;
        // the skip also keeps `after[1]` from being read when it does not exist.
        if (after.size() != 2u) {
            ADD_FAILURE() << after.size() << " jobs after the recovery, not the row's and the stray recording's";
            continue;
        }
        // The whole job is compared: the recovery changes no field of a job that was already in
        // the queue, whether its file is there or not.
        EXPECT_EQ(after[0], job);
        EXPECT_EQ(after[1].file_path, stray.string());
        EXPECT_EQ(after[1].status, JobStatus::Pending);
        // Just the stray recording counts as recovered; a recording that already had its job does
        // not.
        EXPECT_EQ(state->recovery_summary.get()->recovered_count, 1u);
        EXPECT_EQ(fs::exists(named), row.file_left);
        if (row.file_left) {
            EXPECT_EQ(vt::read_bytes(named), bytes);
        }
        std::vector<std::string> left{"merged-S-16k.wav"};
        if (row.file_left) left.insert(left.begin(), "merged-J-16k.wav");
        EXPECT_EQ(vt::folder_names(state->paths.audio_dir), left);
    }
}

TEST_F(StartupRecoveryTest, TheMergedRecordingHoldsBothTracks) {
    write_tone_wav(audio("mic-T.wav"), 48'000, 2, 440, false);
    write_tone_wav(audio("system-T.wav"), 48'000, 2, 1000, false);
    for (const char* name : {"mic-T.wav", "system-T.wav"}) set_age(audio(name), false);
    recover_orphan_recordings(*state, limits());
    auto samples = vt::sox_decode_s16(audio("merged-T-16k.wav"));
    ASSERT_TRUE(samples.has_value());
    // The microphone track holds just 440 Hz and the system track just 1000 Hz, so finding both in
    // the result proves that both were mixed in. Each was written at 0.4; the limit of 0.1 leaves
    // room for a mix that lowers the level.
    EXPECT_GT(vt::goertzel_amplitude(*samples, 16'000, 440), 0.1);
    EXPECT_GT(vt::goertzel_amplitude(*samples, 16'000, 1000), 0.1);
}

TEST_F(StartupRecoveryTest, TheInterruptedRecordingsTitleIsUsedAndItsMarkConsumed) {
    recording::write_recording_session(state->paths, "Revue");
    const fs::path session = recording::recording_session_path(state->paths);
    // The session file was written a moment ago, so it has to be made older than `started` to
    // count as the interrupted recording's.
    set_age(session, false);
    write_tone_wav(audio("mic-R.wav"), 16'000, 1, 440, false);
    set_age(audio("mic-R.wav"), false);
    recover_orphan_recordings(*state, limits());
    ASSERT_EQ(jobs().size(), 1u);
    EXPECT_EQ(jobs()[0].title, "Revue");
    // The mark is used up with the job it named; left in place, it would give the same title to a
    // recording recovered later.
    EXPECT_FALSE(fs::exists(session));
    EXPECT_EQ(state->recovery_summary.get()->total_duration_secs, 1u);
}

TEST_F(StartupRecoveryTest, TheRunningRecordingsMarkIsNeitherReadNorConsumed) {
    recording::write_recording_session(state->paths, "En cours");
    const fs::path session = recording::recording_session_path(state->paths);
    // Dated after `started`, the mark belongs to a recording of this process. The old track beside
    // it is still recovered, but under the default title, and the mark stays for its own
    // recording.
    set_age(session, true);
    write_tone_wav(audio("mic-R.wav"), 16'000, 1, 440, false);
    set_age(audio("mic-R.wav"), false);
    recover_orphan_recordings(*state, limits());
    ASSERT_EQ(jobs().size(), 1u);
    EXPECT_EQ(jobs()[0].title, "Enregistrement récupéré");
    EXPECT_TRUE(fs::exists(session));
}

TEST_F(StartupRecoveryTest, NothingQueuedLeavesNoSummaryAndTheMark) {
    recording::write_recording_session(state->paths, "Revue");
    set_age(recording::recording_session_path(state->paths), false);
    // The mark is old enough to be used, but the folder has no recording it could name. It is
    // consumed just when something was queued, so it is still there afterwards.
    recover_orphan_recordings(*state, limits());
    EXPECT_FALSE(state->recovery_summary.get().has_value());
    EXPECT_TRUE(fs::exists(recording::recording_session_path(state->paths)));
    // Not even an event goes out when nothing was recovered.
    EXPECT_TRUE(sink->take().empty());
}

// ---- the upload leftovers ---------------------------------------------------

// A crash came between saving "done" and deleting the recording; the purge
// of done jobs then forgets the job: its recording goes with it, and the
// next start-up recovery has nothing to send again.
TEST_F(StartupRecoveryTest, APurgedDoneJobsRecordingIsNeverQueuedAgain) {
    const fs::path file = audio("mic-20240501_101500.wav");
    write_tone_wav(file, 48'000, 2, 440, true);
    // Old enough for the recovery to take it, so if the purge left the file behind, the last check
    // would find it queued again.
    set_age(file, false);
    add_job(file, JobStatus::Done);
    const fs::path outside = folder.path() / "elsewhere.wav";  // named by hand, outside the audio folder
    write_tone_wav(outside, 48'000, 2, 440, true);
    add_job(outside, JobStatus::Done);

    // Both jobs leave the queue, but a file is deleted only when it lies in the audio folder. The
    // one outside stays, and the recovery does not find it there either.
    ASSERT_TRUE(state->queue->lock()->purge_done_jobs().has_value());
    EXPECT_TRUE(jobs().empty());
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(fs::exists(outside));

    recover_orphan_recordings(*state, limits());
    EXPECT_TRUE(jobs().empty());
}

TEST_F(StartupRecoveryTest, LeftoversThatNothingNamesAreRemoved) {
    const fs::path chunks = state->paths.audio_dir / "chunks";
    // Two rules meet here. A file in `chunks` is judged by whether a job's session lists it: both
    // are written now, after `started`, and one goes all the same. Files ending in `.part` and
    // those in `stream-chunks` are judged by their age.
    const fs::path stream = state->paths.audio_dir / "stream-chunks";
    fs::create_directories(chunks);
    fs::create_directories(stream);
    write_tone_wav(audio("rec.wav"), 16'000, 1, 440, true);
    for (const char* name : {"listed_chunk_000000.wav", "orphan_chunk_000000.wav"})
        vt::write_bytes(chunks / name, std::vector<std::uint8_t>(100, 1));
    for (const char* name : {"merged-x.wav.part", "rec-16k.wav.part"})
        vt::write_bytes(audio(name), std::vector<std::uint8_t>(100, 1));
    vt::write_bytes(audio("now.wav.part"), std::vector<std::uint8_t>(100, 1));
    vt::write_bytes(stream / "stream_000000.wav", std::vector<std::uint8_t>(100, 1));
    vt::write_bytes(stream / "stream_000001.wav", std::vector<std::uint8_t>(100, 1));
    for (const fs::path& old : {audio("merged-x.wav.part"), audio("rec-16k.wav.part"), stream / "stream_000000.wav"})
        set_age(old, false);
    // Dated as this process's, a partial file or a stream chunk may still be being written and has
    // to stay.
    set_age(audio("now.wav.part"), true);
    set_age(stream / "stream_000001.wav", true);

    QueueJob job = QueueJob::create(audio("rec.wav"), "Point", 1);
    job.chunked_state = backend::ChunkedSessionState{};
    job.chunked_state->upload_session_id = "ups_9";
    job.chunked_state->idempotency_key = "k";
    // The path stored in the session is what protects the listed chunk file. Without this entry
    // both files in `chunks` would go.
    job.chunked_state->chunks = {backend::ChunkState{0, (chunks / "listed_chunk_000000.wav").string(), 100, false, 0}};
    state->queue->lock()->jobs.push_back(job);

    // The four are the orphan chunk, the two old `.part` files and the old stream chunk.
    EXPECT_EQ(remove_upload_leftovers(*state, started), 4u);
    EXPECT_EQ(vt::folder_names(chunks), (std::vector<std::string>{"listed_chunk_000000.wav"}));
    EXPECT_EQ(vt::folder_names(stream), (std::vector<std::string>{"stream_000001.wav"}));
    EXPECT_EQ(vt::folder_names(state->paths.audio_dir),
              (std::vector<std::string>{"chunks", "now.wav.part", "rec.wav", "stream-chunks"}));
}

// ---- resuming a half-sent chunked session -----------------------------------

class ChunkedResumeTest : public StartupRecoveryTest {
protected:
    // A 3-second recording cut into 3 chunks, a session opened on the
    // stand-in and its first `sent` chunks sent, as an earlier process left it.
    QueueJob half_sent_job(std::size_t sent) {
        const fs::path file = audio("merged-X-16k.wav");
        write_tone_wav(file, 16'000, 3, 440, true);
        fs::create_directories(state->paths.audio_dir / "chunks");
        // 3 s at 16,000 samples a second and 2 bytes each are 96,000 bytes of audio; at 40,000 a
        // piece that makes 3 chunks, the last one shorter.
        auto split = backend::split_wav_into_chunks(file, state->paths.audio_dir / "chunks", 40'000);
        EXPECT_TRUE(split.has_value());
        EXPECT_EQ(split->size(), 3u);
        const auto uploader = backend::ChunkedUploader::from_api(state->api);
        backend::ChunkedSessionState session;
        // A fixed key stands for the one the earlier process saved. The resume has to go on with
        // the stored key and session instead of making its own.
        session.idempotency_key = "11111111-2222-4333-8444-555555555555";
        session.upload_session_id =
            backend::start_session(uploader, "T", session.idempotency_key, std::nullopt).value();
        session.chunks = *split;
        session.title = "Revue";
        session.total_duration = 3.0;
        for (std::size_t i = 0; i < sent; ++i)
            EXPECT_TRUE(
                backend::upload_chunk(uploader, "T", session.upload_session_id, session.chunks[i], std::nullopt));
        QueueJob job = QueueJob::create(file, "Revue", 3);
        job.chunked_state = session;
        auto held = state->queue->lock();
        // Saved with its session, as the earlier process would have done before it ended, so the
        // resume starts from the job alone.
        held->jobs.push_back(job);
        EXPECT_TRUE(held->persist().has_value());
        // Marked last, so the requests that opened the session and sent the first chunks do not
        // count as the resume's.
        mark();
        return job;
    }
};

TEST_F(ChunkedResumeTest, OnlyTheChunksNotSentGoThenOneFinalize) {
    const QueueJob job = half_sent_job(2);
    recover_chunked_sessions(*state);

    EXPECT_EQ(requests_ending("/reconcile").size(), 2u);
    const auto chunks = requests_ending("/chunk");
    ASSERT_EQ(chunks.size(), 1u);
    // Chunks are numbered from 0: with 0 and 1 sent before, the missing third one is number 2.
    EXPECT_EQ(vt::part(chunks[0], "chunk_index")->at("value"), "2");
    const auto finalize = requests_ending("/finalize");
    ASSERT_EQ(finalize.size(), 1u);
    EXPECT_EQ(vt::part(finalize[0], "title")->at("value"), "Revue");
    // The total covers the chunks of the earlier process too, not just the one sent now.
    EXPECT_EQ(vt::part(finalize[0], "total_chunks")->at("value"), "3");
    EXPECT_EQ(new_meetings(), 1);

    const QueueJob after = jobs().at(0);
    EXPECT_EQ(after.status, JobStatus::Done);
    // This value tells a session that was resumed from one uploaded in a single go, which is
    // marked `Chunked`.
    EXPECT_EQ(after.upload_strategy, backend::UploadStrategy::ChunkedReconciled);
    EXPECT_EQ(after.chunked_state->acked_meeting_id, "meeting_" + job.chunked_state->upload_session_id);
    // The chunks sent by the earlier process must end up marked as well, and the files of all
    // three must be gone.
    for (const auto& chunk : after.chunked_state->chunks) {
        EXPECT_TRUE(chunk.uploaded);
        EXPECT_FALSE(fs::exists(chunk.path));
    }
    EXPECT_FALSE(fs::exists(job.file_path));
    EXPECT_EQ(payloads(sink->take(), "queue-updated").size(), 1u);

    // Nothing is left to resume, and the run at start sends nothing again.
    mark();
    // The recording is no longer on disk and the job is done, so neither the resume nor the run at
    // start may make a single request, not even a reconcile.
    recover_chunked_sessions(*state);
    upload_waiting_jobs_at_start(*state);
    EXPECT_TRUE(requests_since().empty());
}

// A finalize answered 2xx has delivered the recording, whatever its reply
// holds: the job is done, and nothing sends the recording again.
TEST_F(ChunkedResumeTest, AFinalizeAnswered2xxWithoutATextIdIsDelivered) {
    // A number as id, no id, a bare string and a list: four bodies without a text id, each sent
    // with status 200.
    const json replies[] = {{{"id", 7}}, json::object(), "ok", json::array()};
    for (const json& body : replies) {
        SCOPED_TRACE(body.dump());
        stub.reset();
        state->queue->lock()->jobs.clear();
        const QueueJob job = half_sent_job(2);
        stub.script({{"method", "POST"},
                     {"path", "/api/chunked-upload/*/finalize"},
                     {"responses", {{{"act", true}, {"status", 200}, {"body", body}}}}});
        recover_chunked_sessions(*state);
        EXPECT_EQ(requests_ending("/finalize").size(), 1u);
        EXPECT_EQ(new_meetings(), 1);
        const QueueJob after = jobs().at(0);
        EXPECT_EQ(after.status, JobStatus::Done);
        // There was no text to store as the meeting's id, so the field stays empty; the job is
        // done by the status of the answer alone.
        EXPECT_FALSE(after.chunked_state->acked_meeting_id.has_value());
        EXPECT_FALSE(fs::exists(job.file_path));
        for (const auto& chunk : after.chunked_state->chunks) EXPECT_FALSE(fs::exists(chunk.path));

        mark();
        upload_waiting_jobs_at_start(*state);
        // A `/start` would mean that the recording was being sent again in a new session, giving a
        // second meeting.
        EXPECT_TRUE(requests_ending("/start").empty());
        EXPECT_TRUE(requests_ending("/finalize").empty());
        EXPECT_EQ(new_meetings(), 0);
    }
}

TEST_F(ChunkedResumeTest, AMeetingAlreadyMadeSendsNothing) {
    const QueueJob job = half_sent_job(3);
    const auto uploader = backend::ChunkedUploader::from_api(state->api);
    // The earlier process got as far as the finalize but never saved its result: the meeting
    // exists on the backend while the stored job does not know it.
    ASSERT_TRUE(backend::finalize_session(uploader, "T", job.chunked_state->upload_session_id,
                                          job.chunked_state->idempotency_key, "Revue", 3, 3.0, std::nullopt));
    mark();
    recover_chunked_sessions(*state);
    EXPECT_EQ(requests_ending("/reconcile").size(), 1u);
    // The one request is the reconcile. Its answer shows that the meeting exists, so neither
    // chunks nor a second finalize follow.
    EXPECT_EQ(requests_since().size(), 1u);
    EXPECT_EQ(new_meetings(), 0);
    EXPECT_EQ(jobs().at(0).status, JobStatus::Done);
    EXPECT_EQ(jobs().at(0).upload_strategy, backend::UploadStrategy::ChunkedReconciled);
}

TEST_F(ChunkedResumeTest, ASessionTheBackendLostIsDroppedAndUploadedAfresh) {
    QueueJob job = half_sent_job(1);
    {
        auto held = state->queue->lock();
        held->jobs[0].chunked_state->upload_session_id = "ups_unknown";
        held->jobs[0].retries = 2;
    }
    recover_chunked_sessions(*state);
    EXPECT_EQ(requests_ending("/reconcile").size(), 1u);
    EXPECT_TRUE(requests_ending("/chunk").empty());
    QueueJob after = jobs().at(0);
    EXPECT_EQ(after.status, JobStatus::Pending);
    // Losing the session is not counted as a failed attempt, nor does it give the job new
    // attempts.
    EXPECT_EQ(after.retries, 2u);
    EXPECT_FALSE(after.chunked_state.has_value());

    // Its chunk files are no longer named: they go, and the run at start
    // uploads the recording in a new session.
    EXPECT_EQ(remove_upload_leftovers(*state, started), 3u);
    upload_waiting_jobs_at_start(*state);
    after = jobs().at(0);
    EXPECT_EQ(after.status, JobStatus::Done);
    // `Chunked` and not `ChunkedReconciled`: the recording went up whole in the new session, the
    // chunk sent earlier included.
    EXPECT_EQ(after.upload_strategy, backend::UploadStrategy::Chunked);
    EXPECT_EQ(requests_ending("/start").size(), 1u);
    EXPECT_EQ(new_meetings(), 1);
}

// A stored session the backend says is gone (a 404, or an answer without
// the session), on each road that asks about one: the start-up recovery,
// the queue run and the user's retry. Gone is no meeting: the recording is
// sent again, in a new session, and becomes exactly one meeting made of its
// audio; its file goes only then, and a later run sends nothing more.
TEST_F(ChunkedResumeTest, ASessionTheBackendSaysIsGoneIsSentAgainAsExactlyOneMeeting) {
    // Three entry points to the same question. Each is driven through its own public call below,
    // so a road that treats a lost session differently fails in its own rows.
    enum class Road { StartUp, QueueRun, UserRetry };
    struct Row {
        const char* name;
        json reconcile;    // the first reconcile's answer
        std::size_t sent;  // chunks the earlier attempt sent
        Road road;
    };
    // Three ways to say that the session is gone: an error status, a 200 that says so in a field,
    // and a 200 that leaves the field out. The last must not be read as a session that still
    // exists.
    const json not_found = {{"status", 404}, {"body", {{"detail", "upload session not found"}}}};
    const json no_session = {{"status", 200},
                             {"body",
                              {{"session_exists", false},
                               {"meeting_id", nullptr},
                               {"recommended_action", "restart"},
                               {"auto_finalized", false}}}};
    const json empty_answer = {{"status", 200}, {"body", json::object()}};
    // With every chunk sent, a client that overlooked the loss would go straight to the finalize;
    // with one sent, it would go on with the missing chunks. Both beginnings are covered.
    const Row rows[] = {
        {"404 at start-up, one chunk sent", not_found, 1, Road::StartUp},
        {"404 at start-up, every chunk sent", not_found, 3, Road::StartUp},
        {"no session at start-up", no_session, 3, Road::StartUp},
        {"an empty answer at start-up", empty_answer, 1, Road::StartUp},
        {"404 in a queue run, one chunk sent", not_found, 1, Road::QueueRun},
        {"404 in a queue run, every chunk sent", not_found, 3, Road::QueueRun},
        {"no session in a queue run", no_session, 3, Road::QueueRun},
        {"an empty answer in a queue run", empty_answer, 3, Road::QueueRun},
        {"404 on the user's retry", not_found, 3, Road::UserRetry},
        {"no session on the user's retry", no_session, 1, Road::UserRetry},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        stub.reset();
        // The rows share one fixture: without emptying queue and folder, the job of the row before
        // would stay at index 0 and its files would spoil the folder check.
        state->queue->lock()->jobs.clear();
        fs::remove_all(state->paths.audio_dir);
        fs::create_directories(state->paths.audio_dir);

        const QueueJob job = half_sent_job(row.sent);
        const std::string stored_session = job.chunked_state->upload_session_id;
        // The hash leaves out the 44-byte header and covers just the audio, to be compared with
        // what the meeting was made of. It is taken now because the file is gone once the
        // recording is delivered.
        const std::string audio = vt::sha256_hex(vt::read_file(job.file_path).substr(44));
        // The backend dropped the session: whatever the client does with it
        // now, it can make no meeting from it.
        const auto uploader = backend::ChunkedUploader::from_api(state->api);
        ASSERT_TRUE(backend::discard_session(uploader, "T", stored_session).has_value());
        stub.script({{"method", "GET"},
                     {"path", "/api/chunked-upload/*/reconcile"},
                     {"responses", json::array({row.reconcile})},
                     {"then", "default"}});
        mark();

        switch (row.road) {
            case Road::StartUp: recover_interrupted_recordings(*state, RecoverySettings{started, 0s}); break;
            case Road::QueueRun: ASSERT_TRUE(process_queue(*state).has_value()); break;
            case Road::UserRetry: {
                // The outer value tells whether the retry could run, the inner one whether the job
                // was found; both have to be there.
                auto retried = retry_single_job(*state, job.id);
                ASSERT_TRUE(retried.has_value() && retried->has_value());
                break;
            }
        }

        const auto reconciled = requests_ending("/reconcile");
        ASSERT_FALSE(reconciled.empty());
        // The stored session is asked about first. Starting a new one without asking could give a
        // second meeting if the first had been made.
        EXPECT_EQ(reconciled[0]["path"], "/api/chunked-upload/" + stored_session + "/reconcile");
        const QueueJob after = jobs().at(0);
        EXPECT_EQ(after.status, JobStatus::Done) << after.last_error.value_or("");
        EXPECT_EQ(after.upload_strategy, backend::UploadStrategy::Chunked);
        ASSERT_TRUE(after.chunked_state.has_value());
        EXPECT_NE(after.chunked_state->upload_session_id, stored_session);
        EXPECT_EQ(after.chunked_state->acked_meeting_id, "meeting_" + after.chunked_state->upload_session_id);
        EXPECT_EQ(requests_ending("/start").size(), 1u);
        // The recording must not take the single-request road after losing its session, which
        // would also show as one new meeting.
        EXPECT_TRUE(requests_ending("/simple/meetings/upload").empty());
        EXPECT_EQ(new_meetings(), 1);
        // One entry with the right hash proves two things: no second meeting was made, and the
        // meeting holds the whole recording and not just the chunks that were missing before.
        EXPECT_EQ(stub.meeting_audio(), std::vector<json>{audio});
        EXPECT_FALSE(fs::exists(job.file_path));
        EXPECT_EQ(vt::folder_names(state->paths.audio_dir / "chunks"), std::vector<std::string>{})
            << "the chunk files of both sessions go";

        // Delivered: a later run sends nothing again.
        mark();
        ASSERT_TRUE(process_queue(*state).has_value());
        // A queue run may still probe the connection; any other path would mean that it sent
        // something.
        for (const json& e : requests_since()) EXPECT_EQ(e["path"], "/generate_204");
        EXPECT_EQ(new_meetings(), 0);
    }
}

// A held job (its single request may have made the meeting) is the user's
// to retry: the whole start-up recovery, online, neither resumes its
// session nor re-attempts nor uploads it, and keeps its files.
TEST_F(ChunkedResumeTest, AHeldJobIsLeftToTheUser) {
    QueueJob job = half_sent_job(3);
    {
        auto held = state->queue->lock();
        hold_job(held->jobs[0]);
        EXPECT_TRUE(held->persist().has_value());
        // Copied after the hold, so the comparison at the end is with the held job and not with
        // the one before.
        job = held->jobs[0];
    }
    // The state is online on purpose: offline, nothing would be sent in any case, and the test
    // would say nothing about the hold.
    stub.script(
        {{"method", "GET"}, {"path", "/generate_204"}, {"responses", {{{"status", 204}}}}, {"then", "repeat_last"}});
    mark();
    recover_interrupted_recordings(*state, RecoverySettings{started, 0s});
    for (const json& e : requests_since()) EXPECT_EQ(e["path"], "/generate_204");
    EXPECT_EQ(new_meetings(), 0);
    EXPECT_EQ(jobs().at(0), job);
    EXPECT_TRUE(fs::exists(job.file_path));
    for (const auto& chunk : job.chunked_state->chunks) EXPECT_TRUE(fs::exists(chunk.path));
}

TEST_F(ChunkedResumeTest, WithoutATokenNothingIsAskedAndTheJobStays) {
    const QueueJob job = half_sent_job(2);
    // Cleared after the set-up, which needed a token to open the session and send two chunks.
    backend::set_active_user_token(std::nullopt);
    ::testing::internal::CaptureStderr();
    recover_chunked_sessions(*state);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[RECOVERY-CHUNKED] Pas de token actif — recovery chunkée reportée au prochain boot connecté"),
              std::string::npos)
        << err;
    EXPECT_TRUE(requests_since().empty());
    // The session is left exactly as stored, chunk files included, so a later start with a token
    // can still resume it.
    EXPECT_EQ(jobs().at(0), job);
    for (const auto& chunk : job.chunked_state->chunks) EXPECT_TRUE(fs::exists(chunk.path));
}

// ---- failed jobs and the run at start ---------------------------------------

TEST_F(StartupRecoveryTest, FailedJobsGetOneFreshStartAndAreUploaded) {
    write_tone_wav(audio("present.wav"), 16'000, 1, 440, true);
    add_job(audio("present.wav"), JobStatus::Failed);
    add_job(audio("missing.wav"), JobStatus::Failed);
    // Many attempts already used, so the 0 seen below can come from the fresh start alone.
    state->queue->lock()->jobs[0].retries = 10;
    // Offline, the run at start uploads nothing, which leaves the job in the state that the fresh
    // start gave it, where it can be checked.
    set_offline();
    recover_interrupted_recordings(*state, RecoverySettings{started, 0s});
    auto after = jobs();
    EXPECT_EQ(after[0].status, JobStatus::Pending);
    EXPECT_TRUE(after[0].auto_recovered);
    EXPECT_EQ(after[0].retries, 0u);
    EXPECT_FALSE(after[0].last_error.has_value());
    EXPECT_EQ(after[1].status, JobStatus::Failed);
    // A job whose file is missing is marked too, although it stays failed. Without the mark each
    // start would pick it up again.
    EXPECT_TRUE(after[1].auto_recovered);
    EXPECT_EQ(after[1].last_error, "Audio non ré-uploadable (fichier absent ou trop volumineux)");

    // The next start collects it no more; online, the other is uploaded.
    EXPECT_TRUE(collect_failed_unrecovered(after).empty());
    stub.script(
        {{"method", "GET"}, {"path", "/generate_204"}, {"responses", {{{"status", 204}}}}, {"then", "repeat_last"}});
    mark();
    // The second start finds the first job pending and uploads it now that the probe succeeds,
    // while the failed one gets no second fresh start.
    recover_interrupted_recordings(*state, RecoverySettings{started, 0s});
    after = jobs();
    EXPECT_EQ(after[0].status, JobStatus::Done);
    EXPECT_EQ(new_meetings(), 1);
    EXPECT_EQ(after[1].status, JobStatus::Failed);
    EXPECT_TRUE(after[1].auto_recovered);
}

TEST_F(StartupRecoveryTest, TheRunAtStartCountsOnlyWhatItUploaded) {
    // Done jobs from earlier runs, whose files are gone. If the run counted all done jobs it would
    // report 4 uploads instead of 1.
    for (int i = 0; i < 3; ++i) add_job(audio(fmt::format("old-{}.wav", i)), JobStatus::Done);
    write_tone_wav(audio("new.wav"), 16'000, 1, 440, true);
    add_job(audio("new.wav"), JobStatus::Pending);
    ::testing::internal::CaptureStdout();
    upload_waiting_jobs_at_start(*state);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[RECOVERY] 1 enregistrement(s) en attente au démarrage"), std::string::npos) << out;
    EXPECT_NE(out.find("[RECOVERY] Auto-upload au démarrage: 1 réussi(s)"), std::string::npos) << out;
    const Events events = sink->take();
    // The announcement comes with the number waiting before the run: one, since done jobs do not
    // wait.
    EXPECT_EQ(payloads(events, "queue-status"), (std::vector<json>{{{"is_online", true}, {"pending_count", 1}}}));
    EXPECT_EQ(payloads(events, "sync-status"),
              (std::vector<json>{{{"status", "all_uploaded"}, {"done", 1}, {"failed", 0}}}));
}

TEST_F(StartupRecoveryTest, OfflineTheWaitingJobsAreAnnouncedAsTheyAre) {
    write_tone_wav(audio("a.wav"), 16'000, 1, 440, true);
    write_tone_wav(audio("b.wav"), 16'000, 1, 440, true);
    add_job(audio("a.wav"), JobStatus::Pending);
    // The failed job counts as waiting too, which makes the announced number 2.
    add_job(audio("b.wav"), JobStatus::Failed);
    set_offline();
    upload_waiting_jobs_at_start(*state);
    // The whole list is compared, so offline there is this one event and no `sync-status` for a
    // run that did not take place.
    EXPECT_EQ(sink->take(), (Events{{"queue-status", {{"is_online", false}, {"pending_count", 2}}}}));
    EXPECT_TRUE(requests_ending("/start").empty());
}

TEST_F(StartupRecoveryTest, AnEmptyQueueDoesNothing) {
    ::testing::internal::CaptureStdout();
    recover_interrupted_recordings(*state, RecoverySettings{started, 0s});
    const std::string out = ::testing::internal::GetCapturedStdout();
    // The bracket is left open so that the search matches both "[RECOVERY]" and
    // "[RECOVERY-CHUNKED]".
    EXPECT_EQ(out.find("[RECOVERY"), std::string::npos) << out;
    EXPECT_TRUE(sink->take().empty());
    // Not even the probe goes out: with no jobs there is no reason to ask whether the backend can
    // be reached.
    EXPECT_TRUE(stub.requests().empty());
    // An empty queue is not saved either, so a first start leaves no queue file behind.
    EXPECT_FALSE(fs::exists(state->paths.queue_path));
}

}  // namespace
}  // namespace vantrel::flows
