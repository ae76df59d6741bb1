// The stop and its post-processing in this process, with the recorder's fake
// devices (each start writes the track file the test prepared) and the
// stand-in backend: every exit of stop_and_process, with its files, its job,
// its error and what it leaves of the recording's state.

#include "flows/stop_processing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>

#include "../backend/backend_test_helpers.h"
#include "app_state_on_stub.h"
#include "audio/wav_file.h"
#include "backend/active_user_token.h"
#include "flows/recording_control.h"
#include "recording/set_aside.h"
#include "support/audio_fixture.h"
#include "support/audio_test_utils.h"
#include "support/backend_stub.h"
#include "support/fake_recorder_devices.h"
#include "support/scratch_folder.h"
#include "support/stub_requests.h"

namespace vantrel::flows {
namespace {

namespace fs = std::filesystem;
namespace vt = vantrel::testing;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

// The limit is counted on the whole file, header included. The tests build files from their data
// size, so a data size of kLimit - 44 plus the 44 header bytes gives a file of exactly kLimit.
constexpr std::uint64_t kLimit = recording::kMaxQueuedRecordingBytes;

class StopAndProcessTest : public ::testing::Test {
protected:
    // The state takes its devices and the backend's address here. The tracks are chosen later in
    // each test, through set_mic or set_system before start, because the fakes write them when the
    // recording starts.
    void SetUp() override {
        AppStateSettings settings;
        settings.recorder_devices = fakes.devices();
        state = app_state_on_stub(folder, stub.base_url(), std::move(settings), /*instant_upload_pacing=*/false);
    }
    // The live session is taken out of the state before the shutdown is asked for. The active user
    // token is set without an AppState, so it would outlive this state and reach the next test if
    // it were not cleared here.
    void TearDown() override {
        take_live_stream(*state);
        state->request_shutdown();
        backend::set_active_user_token(std::nullopt);
    }

    // Starts a recording (with the token "T" the backend is told and the live
    // session opens) and checks what a running recording holds.
    void start(const char* mode, bool with_token = true) {
        // The title is given on every start, so a test whose stop names no title can check that
        // the start's title ends up on the job.
        auto started = start_record(state, std::string(mode),
                                    with_token ? std::optional<std::string>("T") : std::nullopt,
                                    std::string("Point hebdo"));
        ASSERT_TRUE(started.has_value()) << started.error();
        // The backend hears of the start in the background.
        if (auto notices = state->start_notices.get()) notices->done.wait();
        // These checks give the later ones their meaning. The session file, the flag and the
        // session id are shown to be present now, so finding them gone after the stop proves that
        // the stop removed them. A failed ASSERT leaves only this helper, not the test that called
        // it.
        ASSERT_TRUE(started->is_recording);
        ASSERT_TRUE(fs::exists(session_file()));
        ASSERT_TRUE(detector_flag());
        // A start without a token leaves the session id and the token unchecked. The tests that
        // pass false use it to stop a recording the backend was given no token for.
        if (with_token) {
            ASSERT_EQ(current_recording_session_id(*state), "rs_1");
            ASSERT_EQ(current_recording_token(*state), "T");
        }
    }

    // What the stop tells the backend in the background has been told.
    void wait_for_stop_notices() {
        // stop_and_process can return before the backend has heard everything, so this comes
        // before any count of requests. It matters as much for the tests that expect no request:
        // without the wait, a late one would pass for an absent one. A null pointer means there is
        // nothing to wait for.
        if (auto notices = state->stop_notices.get()) notices->wait();
    }

    // The flag is an atomic reached through a pointer in the detector, and its value is copied out
    // before with returns.
    bool detector_flag() {
        return state->detector.with([](desktop::VideoAppDetector& d) { return d.recording_in_progress->load(); });
    }
    // Returns a copy made while the queue is locked. The lock is released on return, so the caller
    // can index the jobs without holding up the queue.
    std::vector<queue::QueueJob> jobs() {
        auto held = state->queue->lock();
        return held->jobs;
    }
    fs::path data_dir() const { return folder / "data"; }
    fs::path audio_dir() const { return folder / "data/audio"; }
    fs::path session_file() const { return folder / "data/recording_session.json"; }
    // The method must be equal and the path is a regular expression that must match from end to
    // end: ".*" takes every path, while "/api/recordings/stop" takes that one alone. This differs
    // from the paths given to stub.script, where "*" stands for a piece of the path; here it would
    // repeat the character before it.
    std::vector<json> requests_to(const std::string& method, const std::string& path_glob) const {
        std::vector<json> found;
        for (auto& entry : stub.requests())
            if (entry["method"] == method && std::regex_match(entry["path"].get<std::string>(), std::regex(path_glob)))
                found.push_back(std::move(entry));
        return found;
    }
    // The recording is over whatever the exit: nothing of it is left in the state.
    void expect_recording_state_cleared() {
        // EXPECT rather than ASSERT, so one leftover does not hide the others. The detector's
        // flag, the session members, the recorder and the live stream are separate pieces of
        // state, and each has to be cleared.
        EXPECT_FALSE(detector_flag());
        EXPECT_FALSE(current_recording_session_id(*state).has_value());
        EXPECT_FALSE(current_recording_token(*state).has_value());
        EXPECT_FALSE(state->recorder_is_recording());
        EXPECT_FALSE(state->live_stream.get().has_value());
    }

    // The order of the members counts. The folder comes first because data_home builds its path
    // from it, and members are destroyed in reverse, so the folder outlives what uses it.
    vt::ScratchFolder folder;
    // Code that looks up the user's data folder through this variable lands in the scratch folder
    // rather than in the real one.
    vt::ScopedEnv data_home{"XDG_DATA_HOME", (folder / "xdg").string()};
    vt::BackendStub stub;
    vt::FakeRecorderDevices fakes;
    // Declared last, so this reference is dropped first, while the backend, the devices and the
    // folder still exist.
    std::shared_ptr<AppState> state;
};

// The token is passed although nothing records, which shows that a token alone does not cause a
// stop request or a discard.
TEST_F(StopAndProcessTest, NothingRecordingSucceedsAfterTheDrainWaitWithoutAJob) {
    fs::create_directories(data_dir());
    // No start ran here, so a session file is written by hand as if left by an earlier run. The
    // stop has to delete it even with no recording to process.
    vt::write_file(session_file(), R"({"started_at": "2025-01-01T00:00:00+00:00", "title": null})");
    const auto asked = Clock::now();
    auto stopped = stop_and_process(*state, std::string("T"), std::nullopt);
    wait_for_stop_notices();
    // Taken after the notices as well, so a slow backend call would show whether it ran inside the
    // stop or in the background.
    const auto took = Clock::now() - asked;
    ASSERT_TRUE(stopped.has_value()) << stopped.error().text();
    // The lower bound sits 100 ms under the 1.5 s wait to allow for timer slack. A stop that
    // skipped the wait would return well before it.
    EXPECT_GE(took, 1400ms);
    EXPECT_LT(took, 5s) << "the drain wait's 1.5 s, not a backend call's 15 s";
    EXPECT_TRUE(jobs().empty());
    EXPECT_FALSE(fs::exists(session_file()));
    EXPECT_TRUE(requests_to("POST", "/api/recordings/stop").empty());
    EXPECT_TRUE(requests_to("DELETE", ".*").empty());
}

TEST_F(StopAndProcessTest, AThousandByteFileIsSetAsideAsBrokenAndTheRecordingStateIsClearedAllTheSame) {
    // A 44-byte header and 956 zero bytes make 1000 bytes, 24 short of the 1024 the check asks
    // for. The header itself is well formed, so the size alone condemns the file.
    auto bytes = vt::wav_file_bytes({1, 1, 48000, 16}, std::vector<std::uint8_t>(1000 - 44, 0));
    fakes.set_system(vt::raw_bytes(bytes));
    start("system");

    auto stopped = stop_and_process(*state, std::string("T"), std::string("Point hebdo"));

    wait_for_stop_notices();
    ASSERT_FALSE(stopped.has_value());
    const app::AppError& error = stopped.error();
    ASSERT_EQ(error.kind(), app::AppError::Kind::BrokenWav);
    EXPECT_EQ(error.detail(), "fichier trop petit (1000 bytes, < 1024 attendus)");
    const fs::path broken = error.path();
    // The file is moved, not rewritten: it keeps its track prefix in the new folder, and its bytes
    // are the ones the device wrote.
    EXPECT_EQ(broken.parent_path(), data_dir() / "broken_recordings");
    EXPECT_TRUE(broken.filename().string().starts_with("system-")) << broken;
    EXPECT_EQ(vt::read_bytes(broken), bytes);
    // Starting with a token can leave a stream-chunks folder here, so both listings are accepted.
    // What matters is that no recording is left beside it.
    EXPECT_TRUE(vt::folder_names(audio_dir()) == std::vector<std::string>{"stream-chunks"} ||
                vt::folder_names(audio_dir()).empty())
        << ::testing::PrintToString(vt::folder_names(audio_dir()));

    // A BrokenWav error becomes the kind "broken_wav" and carries the path of the set-aside file
    // in its own field. The oversized and queue failures further down become "other".
    const StopError stop_error = make_stop_error(error);
    EXPECT_EQ(stop_error.kind, "broken_wav");
    EXPECT_EQ(stop_error.message,
              "Audio corrompu et irrécupérable : fichier trop petit (1000 bytes, < 1024 attendus) (sauvegardé pour "
              "diagnostic)");
    EXPECT_EQ(stop_error.broken_path, broken.string());
    // The dumped texts are compared, so the order of the keys counts too. ordered_json keeps them
    // as written, where plain json would sort them.
    EXPECT_EQ(to_json(stop_error).dump(),
              nlohmann::ordered_json(
                  {{"kind", "broken_wav"}, {"message", stop_error.message}, {"broken_path", broken.string()}})
                  .dump());

    // Behaviour 1: the detector's flag is down and the session members empty,
    // but the backend hears nothing of a stop.
    expect_recording_state_cleared();
    EXPECT_TRUE(requests_to("POST", "/api/recordings/stop").empty());
    EXPECT_TRUE(jobs().empty());
    EXPECT_FALSE(fs::exists(session_file()));
}

// The failed size query is the error that gets returned. The move that follows fails too, since
// there is no file, but that is only printed and does not replace the first error.
TEST_F(StopAndProcessTest, ARecordingWithoutAnyFileFailsAsBrokenAfterAFailedMove) {
    fakes.set_system({});  // the capture never made its file
    start("system", false);
    ::testing::internal::CaptureStderr();
    auto stopped = stop_and_process(*state, std::nullopt, std::nullopt);
    wait_for_stop_notices();
    // Read after the notices, so lines printed in the background are caught too. The capture began
    // after start, which keeps the start's own output out.
    const std::string printed = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(stopped.has_value());
    ASSERT_EQ(stopped.error().kind(), app::AppError::Kind::BrokenWav);
    EXPECT_TRUE(stopped.error().detail().starts_with("stat échec (")) << stopped.error().detail();
    // The error still names a place in broken_recordings although nothing could be moved there, so
    // this path does not prove that a file exists.
    EXPECT_EQ(fs::path(stopped.error().path()).parent_path(), data_dir() / "broken_recordings");
    EXPECT_NE(printed.find("[STATE] ⚠️ Rename broken échoué : "), std::string::npos) << printed;
    expect_recording_state_cleared();
    EXPECT_TRUE(jobs().empty());
}

TEST_F(StopAndProcessTest, AHeaderWithWrongSizesIsRepairedAndQueued) {
    const auto samples = vt::sine_tone(440.0, 16000, 32000, 0.3);
    auto bytes = vt::wav_file_bytes({1, 1, 16000, 16}, vt::pcm16_bytes(samples));
    // Bytes 4 to 7 hold the RIFF size and 40 to 43 the data size, which a writer fills in when it
    // closes the file. The samples themselves are untouched.
    for (int i : {4, 5, 6, 7, 40, 41, 42, 43}) bytes[i] = 0;  // never finalised
    fakes.set_system(vt::raw_bytes(bytes));
    start("system");

    auto stopped = stop_and_process(*state, std::string("T"), std::string("Point hebdo"));

    wait_for_stop_notices();
    ASSERT_TRUE(stopped.has_value()) << stopped.error().text();
    auto queued = jobs();
    ASSERT_EQ(queued.size(), 1u);
    const fs::path file = queued[0].file_path;
    EXPECT_EQ(file.parent_path(), audio_dir());
    EXPECT_EQ(queued[0].title, "Point hebdo");
    // 32000 samples at 16000 per second are 2 seconds. With the data size still at zero the header
    // would describe an empty recording.
    EXPECT_EQ(queued[0].duration_secs, 2u);
    EXPECT_EQ(queued[0].status, queue::JobStatus::Pending);
    auto info = vt::python_wave_info(file);
    ASSERT_TRUE(info);
    // The full frame count shows that the sizes were written back into the file on disk, and not
    // only worked out for the job.
    EXPECT_EQ(info->frames, 32000u);
    expect_recording_state_cleared();
    EXPECT_FALSE(fs::exists(session_file()));
    // The live session was withdrawn (the stand-in has it: no reconcile) and
    // the stop notification went out with the session id.
    EXPECT_EQ(requests_to("DELETE", "/api/chunked-upload/ups_1").size(), 1u);
    EXPECT_TRUE(requests_to("GET", ".*/reconcile").empty());
    auto stops = requests_to("POST", "/api/recordings/stop");
    ASSERT_EQ(stops.size(), 1u);
    bool has_session = false;
    // Each header is a name and value pair. The id must be the one start checked, so the session
    // has to be read before the stop clears it from the state.
    for (const auto& h : stops[0]["headers"]) has_session |= h[0] == "X-Recording-Session-Id" && h[1] == "rs_1";
    EXPECT_TRUE(has_session) << stops[0];
}

// The limit is inclusive: 44 header bytes and kLimit - 44 data bytes still pass, and the folder
// for oversized files is not even created.
TEST_F(StopAndProcessTest, AFileOfExactlyTheLimitIsQueued) {
    fakes.set_system(vt::sparse_wav(kLimit - 44, 1, 16000));
    start("system", false);
    auto stopped = stop_and_process(*state, std::nullopt, std::nullopt);
    wait_for_stop_notices();
    ASSERT_TRUE(stopped.has_value()) << stopped.error().text();
    auto queued = jobs();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(fs::file_size(queued[0].file_path), kLimit);
    EXPECT_FALSE(fs::exists(data_dir() / "too_large_recordings"));
    EXPECT_FALSE(fs::exists(session_file()));
}

TEST_F(StopAndProcessTest, AFileAboveTheLimitIsSetAsideAndTheStopFailsNamingWhereItWent) {
    // One data byte more than in the test above, so the file is kLimit + 1 bytes long and just
    // over.
    fakes.set_system(vt::sparse_wav(kLimit - 44 + 1, 1, 16000));
    start("system");
    auto stopped = stop_and_process(*state, std::string("T"), std::nullopt);
    wait_for_stop_notices();
    ASSERT_FALSE(stopped.has_value());
    // The name is chosen by the stop, so it is read back from the folder. Exactly one entry is
    // expected there.
    auto names = vt::folder_names(data_dir() / "too_large_recordings");
    ASSERT_EQ(names.size(), 1u);
    const fs::path moved = data_dir() / "too_large_recordings" / names[0];
    EXPECT_EQ(fs::file_size(moved), kLimit + 1);
    const StopError stop_error = make_stop_error(stopped.error());
    EXPECT_EQ(stop_error.kind, "other");
    // broken_path stays empty for this exit. The message is the only place where the user learns
    // where the file went, hence the search for the full path in it.
    EXPECT_FALSE(stop_error.broken_path.has_value());
    EXPECT_NE(stop_error.message.find(moved.string()), std::string::npos) << stop_error.message;
    EXPECT_NE(stop_error.message.find("trop volumineux"), std::string::npos) << stop_error.message;
    EXPECT_TRUE(jobs().empty());
    EXPECT_FALSE(fs::exists(session_file()));
    expect_recording_state_cleared();
    EXPECT_EQ(requests_to("POST", "/api/recordings/stop").size(), 1u);  // the recording did end
}

TEST_F(StopAndProcessTest, A44kMonoRecordingIsQueuedAsIts16kCopy) {
    // Already mono, so the sample rate alone is what calls for a copy here.
    fakes.set_mic(vt::tone_wav(440.0, 2.0, 1, 44100));
    start("mic", false);
    auto stopped = stop_and_process(*state, std::nullopt, std::string("Point hebdo"));
    wait_for_stop_notices();
    ASSERT_TRUE(stopped.has_value()) << stopped.error().text();
    auto queued = jobs();
    ASSERT_EQ(queued.size(), 1u);
    const fs::path file = queued[0].file_path;
    // The copy keeps the source's prefix and takes "-16k" before the extension. The duration stays
    // 2 seconds, as resampling changes the number of samples but not the length.
    EXPECT_TRUE(file.filename().string().starts_with("mic-")) << file;
    EXPECT_TRUE(file.filename().string().ends_with("-16k.wav")) << file;
    auto info = vt::soxi(file);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->sample_rate, 16000u);
    EXPECT_EQ(info->channels, 1u);
    EXPECT_EQ(queued[0].duration_secs, 2u);
    // Only the copy is left of the recording.
    EXPECT_EQ(vt::folder_names(audio_dir()), (std::vector<std::string>{file.filename().string()}));
}

TEST_F(StopAndProcessTest, AStereoRecordingIsQueuedAsItsDownMixedCopy) {
    fakes.set_system(vt::tone_wav(1000.0, 2.0, 2, 48000));
    start("system", false);
    auto stopped = stop_and_process(*state, std::nullopt, std::nullopt);
    wait_for_stop_notices();
    ASSERT_TRUE(stopped.has_value()) << stopped.error().text();
    auto queued = jobs();
    ASSERT_EQ(queued.size(), 1u);
    const fs::path file = queued[0].file_path;
    EXPECT_TRUE(file.filename().string().ends_with("-16k.wav")) << file;
    auto info = vt::soxi(file);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->sample_rate, 16000u);
    EXPECT_EQ(info->channels, 1u);
    auto mono = vt::mono_samples(file, 1);
    // The tone must still be heard after the two channels are brought down to one. A copy with the
    // right header but silent samples would pass the checks above and fail here.
    EXPECT_GT(vt::tone(mono, 16000, 1000.0), 0.1);
}

TEST_F(StopAndProcessTest, ABothRecordingIsMergedThenCopied) {
    // The two tracks carry different tones, so each can be looked for by itself in the merged
    // file. One of them missing would mean that a track was lost in the merge.
    fakes.set_mic(vt::tone_wav(440.0, 2.0, 1, 48000));
    fakes.set_system(vt::tone_wav(1000.0, 2.0, 2, 48000));
    start("both");
    auto stopped = stop_and_process(*state, std::string("T"), std::string("Point hebdo"));
    wait_for_stop_notices();
    ASSERT_TRUE(stopped.has_value()) << stopped.error().text();
    auto queued = jobs();
    ASSERT_EQ(queued.size(), 1u);
    const fs::path file = queued[0].file_path;
    EXPECT_TRUE(file.filename().string().starts_with("merged-")) << file;
    EXPECT_TRUE(file.filename().string().ends_with("-16k.wav")) << file;
    auto mono = vt::mono_samples(file, 1);
    EXPECT_GT(vt::tone(mono, 16000, 440.0), 0.05);
    EXPECT_GT(vt::tone(mono, 16000, 1000.0), 0.05);
    // Both tracks and the unconverted merge are gone, and only the copy is left next to the live
    // session's folder. The lists are compared in order, so "merged-" has to come before
    // "stream-chunks".
    EXPECT_EQ(vt::folder_names(audio_dir()), (std::vector<std::string>{file.filename().string(), "stream-chunks"}));
}

TEST_F(StopAndProcessTest, ADiscardTheBackendRefusesIsFollowedByAReconcileAndTheRecordingIsQueued) {
    fakes.set_system(vt::tone_wav(1000.0, 1.0, 1, 16000));
    start("system");
    // Scripted after start, so only the stop meets the refusal. A 500 leaves it open whether the
    // live session became a meeting, and the stop asks through the reconcile before it queues the
    // file, which could otherwise be uploaded twice.
    stub.script(
        {{"method", "DELETE"}, {"path", "/api/chunked-upload/*"}, {"responses", json::array({{{"status", 500}}})}});
    ::testing::internal::CaptureStderr();
    auto stopped = stop_and_process(*state, std::string("T"), std::nullopt);
    wait_for_stop_notices();
    const std::string printed = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(stopped.has_value()) << stopped.error().text();
    EXPECT_EQ(requests_to("GET", "/api/chunked-upload/ups_1/reconcile").size(), 1u);
    EXPECT_NE(printed.find("[STREAM] ⚠️ discard ups_1 KO: "), std::string::npos) << printed;
    EXPECT_NE(printed.find("[STREAM] reconcile : pas de meeting existant — upload monolithique continue"),
              std::string::npos)
        << printed;
    // A refused discard is only printed. It does not fail the stop or cost the user the recording.
    EXPECT_EQ(jobs().size(), 1u);
}

// The reconcile's 404 reads as everywhere else: the backend no longer knows
// the session, so no meeting was made of it.
TEST_F(StopAndProcessTest, AReconcileAnswered404AfterARefusedDiscardMeansNoMeeting) {
    fakes.set_system(vt::tone_wav(1000.0, 1.0, 1, 16000));
    start("system");
    stub.script(
        {{"method", "DELETE"}, {"path", "/api/chunked-upload/*"}, {"responses", json::array({{{"status", 500}}})}});
    // The discard still has to fail first, since the reconcile is not sent after a discard that
    // succeeds.
    stub.script({{"method", "GET"},
                 {"path", "/api/chunked-upload/*/reconcile"},
                 {"responses", json::array({{{"status", 404}}})}});
    ::testing::internal::CaptureStderr();
    auto stopped = stop_and_process(*state, std::string("T"), std::nullopt);
    wait_for_stop_notices();
    const std::string printed = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(stopped.has_value()) << stopped.error().text();
    EXPECT_EQ(requests_to("GET", "/api/chunked-upload/ups_1/reconcile").size(), 1u);
    EXPECT_NE(printed.find("[STREAM] reconcile : pas de meeting existant — upload monolithique continue"),
              std::string::npos)
        << printed;
    // Without this check, a 404 treated as a failed reconcile could go unnoticed, because the
    // recording is queued here in any case.
    EXPECT_EQ(printed.find("[STREAM] reconcile KO"), std::string::npos) << printed;
    EXPECT_EQ(jobs().size(), 1u);
}

// A stop without a token goes with the one the recording started with: the
// live session is withdrawn and the recording session ended all the same.
TEST_F(StopAndProcessTest, AStopWithoutATokenUsesTheRecordingsOwnAndStillQueues) {
    fakes.set_system(vt::tone_wav(1000.0, 1.0, 1, 16000));
    start("system");
    auto stopped = stop_and_process(*state, std::nullopt, std::nullopt);
    wait_for_stop_notices();
    ASSERT_TRUE(stopped.has_value()) << stopped.error().text();
    // Every DELETE is counted, whatever its path, so this also shows that nothing else was
    // withdrawn.
    auto discards = requests_to("DELETE", ".*");
    ASSERT_EQ(discards.size(), 1u);
    EXPECT_EQ(vt::header(discards[0], "Authorization"), "Bearer T");
    auto stops = requests_to("POST", "/api/recordings/stop");
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(vt::header(stops[0], "Authorization"), "Bearer T");
    auto queued = jobs();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].title, "Point hebdo");  // the stop named none: the start's title
    expect_recording_state_cleared();
}

// With no token anywhere, nothing goes to the backend; the recording is queued.
TEST_F(StopAndProcessTest, AStopWithNoTokenAnywhereSendsNothingAndStillQueues) {
    fakes.set_system(vt::tone_wav(1000.0, 1.0, 1, 16000));
    // The active user token is one more place a token could come from, so it is emptied before the
    // start as well as leaving out the two arguments.
    backend::set_active_user_token(std::nullopt);
    start("system", false);
    auto stopped = stop_and_process(*state, std::nullopt, std::nullopt);
    wait_for_stop_notices();
    ASSERT_TRUE(stopped.has_value()) << stopped.error().text();
    EXPECT_TRUE(requests_to("DELETE", ".*").empty());
    EXPECT_TRUE(requests_to("POST", "/api/recordings/stop").empty());
    EXPECT_EQ(jobs().size(), 1u);
    expect_recording_state_cleared();
}

TEST_F(StopAndProcessTest, AFailedEnqueueKeepsTheFileAndTheSessionFileForTheRecovery) {
    // The recording itself is good, so the queue is the only step that can fail.
    fakes.set_system(vt::tone_wav(1000.0, 1.0, 1, 16000));
    start("system", false);
    // The queue file's temporary sibling cannot be made: a folder in its way.
    fs::create_directories(data_dir() / "queue.json.tmp" / "x");
    // The blocking folder was made after start and has a child, so it can neither be opened as a
    // file nor removed as an empty folder.
    auto stopped = stop_and_process(*state, std::nullopt, std::nullopt);
    wait_for_stop_notices();
    ASSERT_FALSE(stopped.has_value());
    EXPECT_EQ(stopped.error().kind(), app::AppError::Kind::Queue);
    EXPECT_EQ(make_stop_error(stopped.error()).kind, "other");
    // Here the session file survives, unlike after the other exits that check it, because the
    // audio file is still in place and no job refers to it. The state in memory is cleared all the
    // same, so the recording is not taken for a running one.
    EXPECT_TRUE(fs::exists(session_file()));
    auto names = vt::folder_names(audio_dir());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(names[0].starts_with("system-"));
    expect_recording_state_cleared();
}

// Calls the guard directly, without a recording. True lets the file go on to the queue, and false
// keeps it out.
TEST(QuarantineOversizedWav, LetsThroughUpToTheLimitAndAnUnreadableSize) {
    vt::ScratchFolder folder;
    app::AppDataPaths paths;
    paths.data_dir = folder.path();
    // A size that cannot be read is not taken as too large, so the guard lets a missing file
    // through and moves nothing.
    EXPECT_TRUE(recording::quarantine_oversized_wav(paths, folder / "missing.wav"));
    // sparse_wav returns a function that writes the file at the path it is given. The fake devices
    // call it on start; here it is called by hand.
    vt::sparse_wav(kLimit - 44)(folder / "a.wav");
    EXPECT_TRUE(recording::quarantine_oversized_wav(paths, folder / "a.wav"));
    EXPECT_TRUE(fs::exists(folder / "a.wav"));
    // 44 header bytes and kLimit - 43 data bytes make kLimit + 1, the smallest size that is
    // refused.
    vt::sparse_wav(kLimit - 43)(folder / "b.wav");
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(recording::quarantine_oversized_wav(paths, folder / "b.wav"));
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(fs::exists(folder / "b.wav"));
    EXPECT_TRUE(fs::exists(folder / "too_large_recordings/b.wav"));
    // The whole output is compared, so the guard may print this one line and nothing more. The
    // path in it is the new one, where the file can be found again.
    EXPECT_EQ(printed, "🔴 [GUARD] WAV trop volumineux (950 Mo) isolé pour récupération : " +
                           (folder / "too_large_recordings/b.wav").string() + "\n");
    // A second file of the same name is not moved over the first: it stays.
    vt::sparse_wav(kLimit - 43)(folder / "b.wav");
    ::testing::internal::CaptureStderr();
    // Still false although the move failed: the answer depends on the size, not on whether the
    // file could be set aside, so an oversized file does not reach the queue either way.
    EXPECT_FALSE(recording::quarantine_oversized_wav(paths, folder / "b.wav"));
    EXPECT_NE(
        ::testing::internal::GetCapturedStderr().find("⚠️ [GUARD] isolation WAV trop volumineux échouée : "),
        std::string::npos);
    // Nothing is deleted when the name is taken. Both files remain, the first in
    // too_large_recordings and the second where it was written.
    EXPECT_TRUE(fs::exists(folder / "b.wav"));
}

}  // namespace
}  // namespace vantrel::flows
