// The recorder's own logic, with a fake microphone thread and a fake
// loop-back capture (no sound server): start failures, the one-recording
// rule, a microphone that answers too late, the file chosen at stop, the
// pause clock and the start offsets.

#include "recording/recorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "support/audio_test_utils.h"
#include "support/scratch_folder.h"

namespace vantrel::recording {
namespace {

namespace fs = std::filesystem;
namespace vt = vantrel::testing;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Samples = std::vector<std::int16_t>;
using Bytes = std::vector<std::uint8_t>;

// The rate goes in twice, as sampling rate and as length in frames, which keeps the tone at one
// second for 44100 as well as for 48000.
Samples tone(double frequency, std::uint32_t rate = 48000, std::uint16_t channels = 1) {
    return vt::sine_tone(frequency, rate, rate, 0.3, channels);  // one second
}

// The first field marks plain PCM and the last gives 16 bits per sample. With no samples the
// result is a bare header, which the header-only cases below rely on.
Bytes wav_bytes(const Samples& samples, std::uint32_t rate = 48000, std::uint16_t channels = 1) {
    return vt::wav_file_bytes({1, channels, rate, 16}, vt::pcm16_bytes(samples));
}

// Waits (at most 5 s) for a condition another thread makes true.
bool eventually(const std::function<bool()>& condition) {
    // Measured on the real clock, not on the bench's hand-moved one, because the fake threads run
    // in real time.
    for (auto deadline = Clock::now() + 5s; Clock::now() < deadline; std::this_thread::sleep_for(1ms))
        if (condition()) return true;
    // One last look, so a condition that came true during the final sleep still counts.
    return condition();
}

// The zero defaults are what a missing or truncated file yields, so a test then fails on its
// expected rate or length instead of reading past the end.
struct WavContent {
    std::uint16_t channels = 0;
    std::uint32_t rate = 0;
    Samples samples;
};

// Reads fixed offsets and takes everything from byte 44 on as samples. It does not walk the
// chunks, so a file with extra chunks before its data would be misread.
WavContent read_wav(const fs::path& path) {
    const Bytes bytes = vt::read_bytes(path);
    WavContent wav;
    if (bytes.size() < 44) return wav;
    // WAV fields are little-endian, so each later byte is shifted higher. A rate of 48000 is
    // stored as 80 BB 00 00, and 0x80 | 0xBB << 8 gives 48000 again.
    wav.channels = static_cast<std::uint16_t>(bytes[22] | bytes[23] << 8);
    wav.rate = static_cast<std::uint32_t>(bytes[24] | bytes[25] << 8 | bytes[26] << 16 | bytes[27] << 24);
    wav.samples = vt::pcm16_samples(std::span(bytes).subspan(44));
    return wav;
}

// What one fake microphone thread does.
struct MicPlan {
    // Opens answers at once with success, Fails answers at once with an error, and AnswersLate
    // gives no answer until the bench releases it or 5 s have passed.
    enum class Start { Opens, Fails, AnswersLate } start = Start::Opens;
    // Written when the device opens; nothing: no file at all.
    std::optional<Samples> samples = tone(440.0);
};

// What it was given and what it saw.
struct MicRun {
    fs::path path;
    std::optional<std::string> preferred_mic;
    // Kept so a test can compare the pointer itself with the recorder's own.
    std::shared_ptr<DiskStalls> disk_stalls;
    // These flags are atomic because the fake thread sets them while the test thread reads them.
    std::atomic<bool> opened{false};
    // The running flag as it stood when the device opened. It stays false for a thread whose
    // recording was given up before that.
    std::atomic<bool> running_when_opened{false};
    std::atomic<bool> saw_paused{false};
    // Set on both ways out of the thread body, so a test can tell that a thread has ended without
    // joining it.
    std::atomic<bool> finished{false};
};

// A failure wins over the bytes: when it is set, start returns before writing anything.
struct LoopbackPlan {
    std::optional<std::string> failure = {};               // start fails with this init error
    std::optional<Bytes> bytes = wav_bytes(tone(1000.0));  // written at start; nothing: no file
};

struct LoopbackRun {
    fs::path path;
    std::shared_ptr<DiskStalls> disk_stalls;
    bool stopped = false;
};

// The order matters: wait if told to, note the flags, write the whole file, answer, then idle
// until the recording ends. The samples are not streamed, so pausing has no effect on the file's
// content.
void fake_mic_body(const MicPlan& plan, MicRun& run, const std::atomic<bool>& running, const std::atomic<bool>& paused,
                   std::promise<MicInitResult>& init, const std::shared_future<void>& release, std::stop_token stop) {
    // No file is written and opened stays false. The error text is the one the start tests expect
    // back inside the recorder's audio error.
    if (plan.start == MicPlan::Start::Fails) {
        init.set_value(std::unexpected(std::string("no such device")));
        run.finished = true;
        return;
    }
    // A device set-up that hangs until the test lets it go (stop requests
    // are not heard there, as with a stuck sound server).
    if (plan.start == MicPlan::Start::AnswersLate) release.wait_for(5s);
    // Set only after the wait above, so a false value read by a test means the thread has not got
    // past its set-up.
    run.opened = true;
    run.running_when_opened = running.load();
    // A device that opens after its recording was given up finds the flag down and leaves no file
    // behind.
    if (running.load() && plan.samples) vt::write_pcm16_wav(run.path, 1, 48000, *plan.samples);
    // Answered only once the file is written, so a test may stop right after a successful start
    // and still find the samples. Setting the value is also fine when nobody holds the future any
    // longer, as after a time-out.
    init.set_value({});
    // Ends when the running flag falls or a stop is requested. The 10 s limit keeps a broken
    // recorder from hanging the test run. For a late thread the flag is already down, so the body
    // is skipped.
    for (auto deadline = Clock::now() + 10s; running.load() && !stop.stop_requested() && Clock::now() < deadline;) {
        // Latched and never cleared, so a test can still see the pause after it has ended.
        if (paused.load()) run.saw_paused = true;
        std::this_thread::sleep_for(1ms);
    }
    run.finished = true;
}

// Works without a thread of its own: start writes the complete file and stop merely hands back its
// path.
class FakeLoopback final : public SystemAudioCapture {
public:
    // The run is held by reference and must outlive the capture. The bench owns it and destroys
    // the recorder first.
    FakeLoopback(LoopbackPlan plan, LoopbackRun& run) : plan_(std::move(plan)), run_(run) {}
    bool has_permission() override { return true; }
    std::expected<bool, SystemAudioError> request_permission() override { return true; }
    std::expected<void, SystemAudioError> start(const fs::path& path) override {
        // Returns before the path or the recording flag is set, so the run stays blank and a later
        // stop reports that nothing was recording.
        if (plan_.failure) return std::unexpected(SystemAudioError::init_error(*plan_.failure));
        run_.path = path;
        // Without bytes the start still succeeds and stop still names the path, though no file
        // exists there.
        if (plan_.bytes) vt::write_bytes(path, *plan_.bytes);
        recording_ = true;
        return {};
    }
    std::expected<std::optional<fs::path>, SystemAudioError> stop() override {
        if (!recording_) return std::unexpected(SystemAudioError::not_recording());
        recording_ = false;
        run_.stopped = true;
        return run_.path;
    }
    bool is_recording() override { return recording_; }

private:
    LoopbackPlan plan_;
    LoopbackRun& run_;
    bool recording_ = false;
};

// An audio folder, the fakes (one plan per start, the default plan when the
// queue is empty), a hand-moved clock and the recorder using them.
class Bench {
public:
    Bench() = default;
    // The release must come first: a microphone thread still stuck in its set-up would otherwise
    // hold up the join until its 5 s wait ran out.
    ~Bench() {
        release_late_mics();
        recorder_.reset();  // joins every fake thread
    }

    // Built on first use. The plans are looked up at each start, so a test may queue them before
    // or after this call, as long as it is before the start they are meant for.
    Recorder& recorder() {
        if (!recorder_) recorder_.emplace(devices());
        return *recorder_;
    }
    const fs::path& dir() const { return dir_.path(); }
    // Moves only the clock the recorder reads through its devices; the sleeps and waits of the
    // fake threads do not notice.
    void advance(Clock::duration by) { *now_ += by; }
    // Both a test and the destructor may call this. The flag is needed because setting a promise a
    // second time throws.
    void release_late_mics() {
        if (!released_) release_promise_.set_value();
        released_ = true;
    }

    std::deque<MicPlan> mic_plans;
    std::deque<LoopbackPlan> loopback_plans;
    // Shared with the fake threads, so a run stays valid for its thread as well as for the test.
    std::vector<std::shared_ptr<MicRun>> mics;
    // Each run sits behind a pointer because the fakes keep references to it, and growing the
    // vector must not move it.
    std::vector<std::unique_ptr<LoopbackRun>> loopbacks;
    Clock::duration mic_start_delay{};  // the clock moves on by this while the microphone starts

private:
    // The functions capture the bench itself, so the recorder that holds them must not outlive it.
    RecorderDevices devices() {
        RecorderDevices d;
        d.start_mic = [this](fs::path path, std::optional<std::string> preferred,
                             std::shared_ptr<std::atomic<bool>> running, std::shared_ptr<std::atomic<bool>> paused,
                             std::shared_ptr<DiskStalls> disk_stalls) {
            // Taken here, not inside the new thread, so plans are used up in the order of the
            // starts.
            MicPlan plan = take(mic_plans);
            // Recorded before the outcome is known, so the list counts attempts, including those
            // that fail or time out.
            auto run = mics.emplace_back(std::make_shared<MicRun>());
            run->path = std::move(path);
            run->disk_stalls = std::move(disk_stalls);
            run->preferred_mic = std::move(preferred);
            // A promise can only be moved. Behind a shared pointer it can be captured by the
            // thread body and lives on there for a late answer, after this function has returned.
            auto init = std::make_shared<std::promise<MicInitResult>>();
            auto future = init->get_future();
            // Moves the clock inside the start call, so a system capture started before it gets
            // the earlier time.
            advance(mic_start_delay);
            // Everything is captured by value or shared pointer, so a thread that outlasts a
            // timed-out start still has its plan, flags and promise.
            app::SupervisedThread thread("fake-mic",
                                         [plan, run, running, paused, init, release = release_](std::stop_token stop) {
                                             fake_mic_body(plan, *run, *running, *paused, *init, release, stop);
                                         });
            return MicThread{std::move(thread), std::move(future)};
        };
        d.make_loopback = [this](std::shared_ptr<DiskStalls> disk_stalls,
                                 std::shared_ptr<const std::atomic<bool>>) -> std::unique_ptr<SystemAudioCapture> {
            auto& run = *loopbacks.emplace_back(std::make_unique<LoopbackRun>());
            run.disk_stalls = std::move(disk_stalls);
            return std::make_unique<FakeLoopback>(take(loopback_plans), run);
        };
        d.preferred_mic = [] { return std::optional<std::string>("USB Headset"); };
        // Long enough for a fake that answers at once and far below the 5 s a late one may hang,
        // so just the late one runs into it.
        d.mic_init_timeout = 300ms;
        d.now = [clock = now_] { return *clock; };
        // No settling is needed, as the fakes have written their files by the time a start
        // succeeds.
        d.settle_after_flag = 0ms;
        d.settle_after_loopback = 0ms;
        return d;
    }
    // Returns by value: the front plan is moved out before it is popped, and an empty queue gives
    // a plan that opens and writes its default tone.
    template <typename Plan>
    static Plan take(std::deque<Plan>& plans) {
        if (plans.empty()) return Plan{};
        Plan plan = std::move(plans.front());
        plans.pop_front();
        return plan;
    }

    vt::ScratchFolder dir_;
    // Shared with the recorder's clock function, so moving it here is seen there at its next
    // reading.
    std::shared_ptr<Clock::time_point> now_ = std::make_shared<Clock::time_point>(Clock::time_point{} + 1000s);
    std::promise<void> release_promise_;
    // Each microphone thread gets a copy, so one release frees them all. It is initialised from
    // the promise and must stay declared after it.
    std::shared_future<void> release_ = release_promise_.get_future().share();
    bool released_ = false;
    std::optional<Recorder> recorder_;  // last: goes first
};

// The recorder log lands in a temporary data folder.
class RecorderTest : public ::testing::Test {
protected:
    // Must stay declared before the variable below, whose initialiser reads this folder's path.
    vt::ScratchFolder data_home_;
    vt::ScopedEnv data_env_{"XDG_DATA_HOME", data_home_.path().string()};
};

const char* mode_text(AudioMode mode) { return audio_mode_name(mode).data(); }

TEST_F(RecorderTest, ASecondStartIsRefusedAndLeavesTheRunningRecordingAlone) {
    Bench bench;
    Recorder& recorder = bench.recorder();
    auto first = recorder.start_with_mode(bench.dir(), AudioMode::Both);
    ASSERT_TRUE(first.has_value()) << first.error().text();
    ASSERT_EQ(bench.mics.size(), 1u);
    ASSERT_EQ(bench.loopbacks.size(), 1u);
    // With both captures running, the path announced at the start is the system file's; the merged
    // name appears only at stop.
    EXPECT_EQ(*first, bench.loopbacks[0]->path);
    EXPECT_EQ(bench.mics[0]->preferred_mic, "USB Headset");
    // Paused on purpose: a refused start that reset the pause state would show up in the checks
    // below.
    recorder.pause();

    // A second folder, so that any file a refused start created would stand out.
    vt::ScratchFolder elsewhere;
    for (AudioMode mode : {AudioMode::MicOnly, AudioMode::SystemOnly, AudioMode::Both}) {
        SCOPED_TRACE(mode_text(mode));
        auto second = recorder.start_with_mode(elsewhere.path(), mode);
        ASSERT_FALSE(second.has_value());
        EXPECT_EQ(second.error(), RecorderError::already_recording());
        EXPECT_EQ(second.error().text(), "already recording");
    }
    EXPECT_TRUE(recorder.is_recording());
    EXPECT_TRUE(recorder.is_paused());
    EXPECT_EQ(recorder.mode(), AudioMode::Both);
    // The counts have not moved, so the refusal came before either device was touched.
    EXPECT_EQ(bench.mics.size(), 1u);
    EXPECT_EQ(bench.loopbacks.size(), 1u);
    EXPECT_FALSE(bench.mics[0]->finished);
    EXPECT_FALSE(bench.loopbacks[0]->stopped);
    EXPECT_TRUE(vt::folder_names(elsewhere.path()).empty());

    auto file = recorder.stop();
    ASSERT_TRUE(file.has_value());
    // Dropping the four characters of "mic-" leaves the part both names share, so mic-X.wav
    // becomes merged-X.wav.
    EXPECT_EQ(file->filename(), "merged-" + bench.mics[0]->path.filename().string().substr(4));
    EXPECT_TRUE(fs::exists(*file));
}

TEST_F(RecorderTest, EachRecorderKeepsItsOwnDiskStallsForBothCapturesAndForgetsThemAtAStart) {
    Bench one, other;
    Recorder& recorder = one.recorder();
    ASSERT_TRUE(recorder.start_with_mode(one.dir(), AudioMode::Both));
    ASSERT_EQ(one.mics.size(), 1u);
    ASSERT_EQ(one.loopbacks.size(), 1u);
    // Pointer equality, not equal content: both captures must report to the very object the
    // recorder exposes.
    EXPECT_EQ(one.mics[0]->disk_stalls, recorder.disk_stalls());
    EXPECT_EQ(one.loopbacks[0]->disk_stalls, recorder.disk_stalls());

    const auto now = std::chrono::steady_clock::now();
    EXPECT_TRUE(recorder.disk_stalls()->note(now));
    EXPECT_FALSE(recorder.disk_stalls()->note(now)) << "the same stall, told already";
    EXPECT_TRUE(other.recorder().disk_stalls()->note(now)) << "another recorder's disk has not stalled";

    ASSERT_TRUE(recorder.stop());
    ASSERT_TRUE(recorder.start_with_mode(one.dir(), AudioMode::MicOnly));
    // The same time point as before is used again, so a true answer can only mean the earlier note
    // was forgotten.
    EXPECT_TRUE(recorder.disk_stalls()->note(now)) << "a new recording starts with nothing told";
    ASSERT_TRUE(recorder.stop());
}

TEST_F(RecorderTest, StartOutcomesWhenACaptureFails) {
    enum class Outcome { RecordsMic, RecordsSystem, Fails };
    struct Case {
        const char* name;
        AudioMode mode;
        bool loopback_fails;
        MicPlan::Start mic;
        Outcome outcome;
        // Filled for the failing cases alone, and dereferenced only there.
        std::optional<RecorderError> error;
    };
    // When both captures fail in the both mode, it is the microphone's error that comes back, not
    // the loop-back's. The microphone entry of the system-only case plays no part, since none is
    // started.
    const std::vector<Case> cases = {
        {"both, no loop-back", AudioMode::Both, true, MicPlan::Start::Opens, Outcome::RecordsMic, {}},
        {"both, no mic", AudioMode::Both, false, MicPlan::Start::Fails, Outcome::RecordsSystem, {}},
        {"system only, no loop-back", AudioMode::SystemOnly, true, MicPlan::Start::Opens, Outcome::Fails,
         RecorderError::system_audio_not_available(R"(InitError("No default output: test"))")},
        {"both, neither", AudioMode::Both, true, MicPlan::Start::Fails, Outcome::Fails,
         RecorderError::audio("no such device")},
        {"mic only, no mic", AudioMode::MicOnly, false, MicPlan::Start::Fails, Outcome::Fails,
         RecorderError::audio("no such device")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench bench;
        if (c.loopback_fails) bench.loopback_plans.push_back({.failure = "No default output: test"});
        bench.mic_plans.push_back({.start = c.mic});
        Recorder& recorder = bench.recorder();
        auto started = recorder.start_with_mode(bench.dir(), c.mode);
        // A failed capture still counts as tried, while a mode that does not want a capture must
        // not even ask for it.
        EXPECT_EQ(bench.mics.size(), c.mode == AudioMode::SystemOnly ? 0u : 1u);
        EXPECT_EQ(bench.loopbacks.size(), c.mode == AudioMode::MicOnly ? 0u : 1u);

        if (c.outcome == Outcome::Fails) {
            ASSERT_FALSE(started.has_value());
            EXPECT_EQ(started.error(), *c.error) << started.error().diagnostic();
            EXPECT_FALSE(recorder.is_recording());
            EXPECT_FALSE(recorder.is_paused());
            // A failed start leaves nothing to stop, even where the other capture had been tried
            // too.
            EXPECT_EQ(recorder.stop(), std::nullopt);
            continue;
        }
        ASSERT_TRUE(started.has_value()) << started.error().text();
        EXPECT_TRUE(recorder.is_recording());
        // When one of two captures fails, the path handed out is the survivor's, and stop returns
        // that same file without merging.
        const fs::path expected = c.outcome == Outcome::RecordsMic ? bench.mics[0]->path : bench.loopbacks[0]->path;
        EXPECT_EQ(*started, expected);
        EXPECT_EQ(started->parent_path(), bench.dir());
        EXPECT_TRUE(started->filename().string().starts_with(c.outcome == Outcome::RecordsMic ? "mic-" : "system-"));
        EXPECT_EQ(recorder.stop(), expected);
        EXPECT_FALSE(recorder.is_recording());
    }
}

TEST_F(RecorderTest, AMicThatAnswersAfterTheTimeOutIsGivenUpForGood) {
    Bench bench;
    bench.mic_plans.push_back({.start = MicPlan::Start::AnswersLate});
    Recorder& recorder = bench.recorder();

    auto failed = recorder.start_with_mode(bench.dir(), AudioMode::MicOnly);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), RecorderError::audio("Mic thread init timeout"));
    EXPECT_FALSE(recorder.is_recording());
    // The start came back while the thread was still stuck in its set-up.
    EXPECT_FALSE(bench.mics[0]->opened);

    // The single queued plan is used up, so this start gets the default one, which opens at once.
    auto next = recorder.start_with_mode(bench.dir(), AudioMode::MicOnly);
    ASSERT_TRUE(next.has_value()) << next.error().text();
    ASSERT_EQ(bench.mics.size(), 2u);

    // The late thread opens during the new recording: its own flag is down.
    bench.release_late_mics();
    ASSERT_TRUE(eventually([&] { return bench.mics[0]->finished.load(); }));
    // Each start must have its own running flag. With one shared flag, the late thread would see
    // the new recording's flag up and write a file.
    EXPECT_FALSE(bench.mics[0]->running_when_opened);
    EXPECT_FALSE(fs::exists(bench.mics[0]->path));
    EXPECT_TRUE(recorder.is_recording());
    EXPECT_FALSE(bench.mics[1]->finished);

    EXPECT_EQ(recorder.stop(), bench.mics[1]->path);
    // The new recording's file is alone in the folder, so the abandoned start left nothing behind.
    EXPECT_EQ(vt::folder_names(bench.dir()), std::vector{bench.mics[1]->path.filename().string()});
}

TEST_F(RecorderTest, StopWithoutARecordingReturnsNothing) {
    Bench bench;
    Recorder& recorder = bench.recorder();
    EXPECT_EQ(recorder.stop(), std::nullopt);
    EXPECT_FALSE(recorder.is_recording());

    // Nor does a second stop hand out the last recording's file again.
    ASSERT_TRUE(recorder.start_with_mode(bench.dir(), AudioMode::MicOnly).has_value());
    EXPECT_EQ(recorder.stop(), bench.mics[0]->path);
    EXPECT_EQ(recorder.stop(), std::nullopt);
    EXPECT_FALSE(recorder.is_recording());
    // The recorder can be used again after the empty stops. This recording is left running, and
    // the bench's destructor ends it.
    EXPECT_TRUE(recorder.start_with_mode(bench.dir(), AudioMode::MicOnly).has_value());
}

TEST_F(RecorderTest, TheFileThatStandsForTheRecording) {
    // Nominal is the path the start announced, returned even though no file was ever written
    // there.
    enum class Pick { Merged, Mic, System, Nominal };
    struct Case {
        const char* name;
        AudioMode mode;
        std::optional<Samples> mic;
        std::optional<Bytes> system;
        Pick pick;
        // Empty means the case does not check the source files, which differs from false, where
        // they must be gone.
        std::optional<bool> sources_kept;
    };
    // Longer than a 44-byte WAV header but without its markers, so a check of the size alone would
    // let it through.
    const Bytes garbage(4000, 0x5a);
    // An empty optional means no file at all, while Samples{} and wav_bytes({}) give a file with
    // just a header. The first case pairs a 48000 Hz mono microphone with 44100 Hz stereo system
    // audio, so merging must convert rate and channels.
    const std::vector<Case> cases = {
        {"both good", AudioMode::Both, tone(440.0), wav_bytes(tone(1000.0, 44100, 2), 44100, 2), Pick::Merged, false},
        {"mic header only", AudioMode::Both, Samples{}, wav_bytes(tone(1000.0)), Pick::System, {}},
        {"system header only", AudioMode::Both, tone(440.0), wav_bytes({}), Pick::Mic, true},
        {"system unmergeable", AudioMode::Both, tone(440.0), garbage, Pick::Mic, true},
        {"mic only", AudioMode::MicOnly, tone(440.0), {}, Pick::Mic, {}},
        {"system only", AudioMode::SystemOnly, {}, wav_bytes(tone(1000.0)), Pick::System, {}},
        {"both, nothing written", AudioMode::Both, {}, {}, Pick::Nominal, {}},
        {"mic only, nothing written", AudioMode::MicOnly, {}, {}, Pick::Nominal, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench bench;
        bench.mic_plans.push_back({.samples = c.mic});
        bench.loopback_plans.push_back({.failure = std::nullopt, .bytes = c.system});
        Recorder& recorder = bench.recorder();
        auto nominal = recorder.start_with_mode(bench.dir(), c.mode);
        ASSERT_TRUE(nominal.has_value()) << nominal.error().text();
        // A capture the mode does not use has no run, so its path stays empty. The cases that
        // check the sources start both.
        const fs::path mic = bench.mics.empty() ? fs::path() : bench.mics[0]->path;
        const fs::path system = bench.loopbacks.empty() ? fs::path() : bench.loopbacks[0]->path;

        const auto file = recorder.stop();
        EXPECT_FALSE(recorder.is_recording());
        ASSERT_TRUE(file.has_value());
        switch (c.pick) {
            case Pick::Merged: {
                EXPECT_EQ(*file, bench.dir() / ("merged-" + mic.filename().string().substr(4)));
                const WavContent merged = read_wav(*file);
                EXPECT_EQ(merged.rate, 48000u);
                EXPECT_EQ(merged.channels, 1u);
                // Both sources last one second and the bench clock did not move between their
                // starts, so they overlap fully: 1 s at 48000 Hz.
                EXPECT_EQ(merged.samples.size(), 48000u);
                // After a good merge the two source files are gone and the merged one stands
                // alone.
                EXPECT_EQ(vt::folder_names(bench.dir()), std::vector{file->filename().string()});
                break;
            }
            case Pick::Mic: EXPECT_EQ(*file, mic); break;
            case Pick::System: EXPECT_EQ(*file, system); break;
            case Pick::Nominal: EXPECT_EQ(*file, *nominal); break;
        }
        EXPECT_EQ(fs::exists(*file), c.pick != Pick::Nominal);
        // Tests whether a value is present, not whether it is true, so the first case's false is
        // checked as well.
        if (c.sources_kept) {
            EXPECT_EQ(fs::exists(mic), *c.sources_kept);
            EXPECT_EQ(fs::exists(system), *c.sources_kept);
        }
    }
}

TEST_F(RecorderTest, PausesHoldTheActiveClockAndReachTheMicThread) {
    Bench bench;
    Recorder& recorder = bench.recorder();
    // Without a recording a pause is ignored and must not carry over into the next start.
    recorder.pause();
    EXPECT_FALSE(recorder.is_paused());

    ASSERT_TRUE(recorder.start_with_mode(bench.dir(), AudioMode::MicOnly).has_value());
    bench.advance(2700ms);
    recorder.pause();
    EXPECT_TRUE(recorder.is_paused());
    // The fake thread looks at the flag about every millisecond of real time, so this has to wait
    // and cannot check at once.
    EXPECT_TRUE(eventually([&] { return bench.mics[0]->saw_paused.load(); }));
    bench.advance(60s);
    // The 2.7 s stretch counts as 2 whole seconds, and the 60 s spent paused add nothing.
    EXPECT_EQ(recorder.active_duration(), 2u);

    recorder.resume();
    bench.advance(2700ms);
    recorder.pause();
    EXPECT_EQ(recorder.active_duration(), 4u);  // each stretch in whole seconds, not 5.4 s

    // Pausing again while paused, or resuming while running, changes nothing.
    ::testing::internal::CaptureStdout();
    // A repeated pause must neither print anything nor count the second that passes before the
    // next one.
    recorder.pause();
    bench.advance(1s);
    recorder.pause();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(recorder.is_paused());
    EXPECT_EQ(recorder.active_duration(), 4u);

    recorder.resume();
    bench.advance(1500ms);
    ::testing::internal::CaptureStdout();
    // Must not begin a new stretch. The 1.5 s before and after it form one of 3 s, so the total is
    // 4 + 3 = 7; starting afresh here would lose the first half.
    recorder.resume();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    bench.advance(1500ms);
    EXPECT_FALSE(recorder.is_paused());
    EXPECT_EQ(recorder.active_duration(), 7u);

    // A recording stopped while paused is not reported paused afterwards.
    recorder.pause();
    ASSERT_TRUE(recorder.stop().has_value());
    EXPECT_FALSE(recorder.is_recording());
    EXPECT_FALSE(recorder.is_paused());
}

TEST_F(RecorderTest, TheMicStartedLaterIsPlacedLaterInTheMergedFile) {
    Bench bench;
    // The system capture starts first, at the unmoved clock, and the microphone's start then lands
    // half a second later.
    bench.mic_start_delay = 500ms;
    Recorder& recorder = bench.recorder();
    ASSERT_TRUE(recorder.start_with_mode(bench.dir(), AudioMode::Both).has_value());
    const auto file = recorder.stop();
    ASSERT_TRUE(file.has_value());
    // Fatal, because the measurements below mean nothing on a file with a single source.
    ASSERT_EQ(file->filename().string().substr(0, 7), "merged-");

    // System 1000 Hz from 0 s, microphone 440 Hz from 0.5 s, both one second.
    const WavContent merged = read_wav(*file);
    // The merged file runs to the end of the later source: 0.5 s offset plus 1 s of tone is 1.5 s,
    // or 72000 samples at 48000 Hz.
    ASSERT_EQ(merged.samples.size(), 72000u);
    const std::span<const std::int16_t> all(merged.samples);
    // The first half second holds only system audio and the last only the microphone; the middle
    // one, where they overlap, is left out.
    const auto head = all.first(24000);
    const auto tail = all.last(24000);
    // Half a second holds 500 full periods of 1000 Hz and 220 of 440 Hz, so neither tone leaks
    // into the other's measurement. The limits leave room around the 0.3 the tones were made with.
    EXPECT_GT(vt::goertzel_amplitude(head, 48000, 1000.0), 0.2);
    EXPECT_LT(vt::goertzel_amplitude(head, 48000, 440.0), 0.02);
    EXPECT_GT(vt::goertzel_amplitude(tail, 48000, 440.0), 0.2);
    EXPECT_LT(vt::goertzel_amplitude(tail, 48000, 1000.0), 0.02);
}

}  // namespace
}  // namespace vantrel::recording
