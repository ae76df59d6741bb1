// The two capture loops on a stand-in source that reports frames the stream
// lost (the capture thread fell behind by more than the ring holds): the
// files get that many frames of silence where they were lost, the lost
// frames are counted, and the user is warned once for the stall.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <stop_token>
#include <variant>
#include <vector>

#include "audio/wav_file.h"
#include "platform/capture_stream.h"
#include "recording/capture_state.h"
#include "recording/chunk_buffer.h"
#include "recording/disk_stall.h"
#include "recording/loopback_capture.h"
#include "recording/mic_capture.h"
#include "support/audio_test_utils.h"
#include "support/mic_error_capture.h"
#include "support/scratch_folder.h"

namespace vantrel::recording {
namespace {

namespace fs = std::filesystem;
namespace vt = vantrel::testing;
using Samples = std::vector<std::int16_t>;

// A hole in the scripted stream, in frames rather than samples: 4800 lost frames of a stereo
// stream become 9600 zero samples in the file.
struct Lost {
    std::uint64_t frames = 0;
};
using Piece = std::variant<Samples, Lost>;

// Hands out its script one arrival per wait, in order, then lowers the
// running flag: a stream whose reader met these samples and losses.
class ScriptedSource final : public platform::CaptureSource {
public:
    // `running` is kept by reference, so the caller's flag must outlive the source. The tests give
    // the same flag to the loop, which is how the end of the script ends the loop.
    ScriptedSource(platform::CaptureFormat format, std::vector<std::vector<Piece>> arrivals, std::atomic<bool>& running)
        : format_(format), arrivals_(arrivals.begin(), arrivals.end()), running_(running) {}

    const platform::CaptureFormat& format() const override { return format_; }
    // Releases one arrival into `readable_` without sleeping, whatever the timeout. It lowers the
    // flag only on the wait after the last arrival, so everything has been handed out by then.
    // Pieces still unread stay in front of the new ones.
    bool wait_for_data(std::chrono::milliseconds) override {
        if (arrivals_.empty()) {
            running_.store(false);
            return false;
        }
        for (auto& piece : arrivals_.front()) readable_.push_back(std::move(piece));
        arrivals_.pop_front();
        ++fragments_;
        return true;
    }
    // Copies samples until `out` is full or a loss stands at the front. Stopping there is what
    // gives the loss its place: the samples behind it stay out of reach until take_lost_frames()
    // has removed it.
    std::size_t read(std::span<std::uint8_t> out) override {
        std::size_t written = 0;
        while (!readable_.empty() && std::holds_alternative<Samples>(readable_.front())) {
            auto& samples = std::get<Samples>(readable_.front());
            const std::size_t frame = format_.frame_bytes();
            // Rounded down to whole frames, so no stereo frame is split between two reads: 10 free
            // bytes with 4-byte frames give 8. The 2 below is the size of an Int16 sample, the one
            // format scripted here.
            const std::size_t room = (out.size() - written) / frame * frame;
            const std::size_t bytes = std::min(room, (samples.size() - offset_) * 2);
            if (bytes == 0) break;
            std::memcpy(out.data() + written, samples.data() + offset_, bytes);
            written += bytes;
            offset_ += bytes / 2;
            if (offset_ == samples.size()) {
                readable_.pop_front();
                offset_ = 0;
            }
        }
        return written;
    }
    // Answers 0 while samples still wait ahead of the loss, so asking early cannot put the silence
    // before them. The loss is removed as it is reported, so a second call does not count it
    // again.
    std::uint64_t take_lost_frames() override {
        if (readable_.empty() || !std::holds_alternative<Lost>(readable_.front())) return 0;
        const std::uint64_t frames = std::get<Lost>(readable_.front()).frames;
        readable_.pop_front();
        return frames;
    }
    std::uint64_t fragments_received() const override { return fragments_; }
    std::optional<platform::StreamFailure> failure() const override { return std::nullopt; }
    bool suspended() const override { return false; }

private:
    platform::CaptureFormat format_;
    std::deque<std::vector<Piece>> arrivals_;
    std::deque<Piece> readable_;
    std::size_t offset_ = 0;  // samples of the front piece already read
    std::uint64_t fragments_ = 0;
    std::atomic<bool>& running_;
};

// The samples of a WAV file the program wrote (canonical 44-byte header).
Samples file_samples(const fs::path& path) {
    const auto bytes = vt::read_bytes(path);
    // A file shorter than its header gives no samples, so the caller's size check fails instead of
    // subspan() running past the end.
    if (bytes.size() < 44) return {};
    return vt::pcm16_samples(std::span(bytes).subspan(44));
}

Samples joined(std::initializer_list<Samples> parts) {
    Samples all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST(CaptureGaps, TheSystemTrackWritesLostFramesAsSilenceCountsThemAndWarnsOncePerStall) {
    const platform::CaptureFormat format{platform::CaptureSampleFormat::Int16, 48000, 2};
    const Samples first = vt::sine_tone(1000.0, 48000, 24000, 0.3, 2);  // 0.5 s
    const Samples second = vt::sine_tone(700.0, 48000, 12000, 0.3, 2);  // 0.25 s
    const Samples third = vt::sine_tone(500.0, 48000, 12000, 0.3, 2);   // 0.25 s
    constexpr std::uint64_t kFirstLoss = 48000;                         // 1 s
    constexpr std::uint64_t kSecondLoss = 4800;                         // 0.1 s

    vt::ScratchFolder dir;
    // These counters live outside the loops and keep what an earlier test added; the exact values
    // expected below need them at zero.
    reset_recording_health_counters();
    reset_loopback_health();
    vt::MicErrorCapture warnings;
    auto writer = audio::WavWriter::create(dir / "system.wav", 2, 48000);
    ASSERT_TRUE(writer) << writer.error();
    std::atomic<bool> running{true};
    // The first loss arrives together with the samples behind it, the second in an arrival with
    // nothing to read; silence is due in both cases.
    ScriptedSource source(format, {{first}, {Lost{kFirstLoss}, second}, {Lost{kSecondLoss}}, {third}}, running);
    // Nothing requests a stop through this token, so the end comes from the source lowering
    // `running` once its four arrivals are used up.
    std::stop_source never;
    DiskStalls stalls;
    const std::atomic<bool> paused{false};
    auto result = run_loopback_loop(source, *writer, running, paused, stalls, never.get_token());
    ASSERT_TRUE(result) << result.error();
    ASSERT_TRUE(writer->finalize());

    // Each loss became as many frames of silence, at its place.
    const Samples expected = joined({first, Samples(kFirstLoss * 2, 0), second, Samples(kSecondLoss * 2, 0), third});
    const Samples written = file_samples(dir / "system.wav");
    // 24000 + 48000 + 12000 + 4800 + 12000 = 100800 frames, or 201600 samples over two channels:
    // 2.1 s of track for 1 s of sound received.
    ASSERT_EQ(written.size(), expected.size()) << "the track keeps the stream's length";
    EXPECT_TRUE(written == expected) << "silence where the frames were lost, the rest unchanged";

    // Counted in frames whatever the channels: 52800, although the file got 105600 zero samples.
    // The byte count below includes that silence: 201600 samples of 2 bytes are 403200.
    EXPECT_EQ(dropped_samples_count(), kFirstLoss + kSecondLoss);
    EXPECT_EQ(loopback_health().bytes_written, static_cast<std::int64_t>(expected.size() * 2));
    auto records = warnings.take();
    ASSERT_EQ(records.size(), 1u) << "one warning for the stall, however many losses it caused";
    // 48000 frames at 48 kHz are 1000 ms; the later loss of 0.1 s changes neither this text nor
    // the number of warnings.
    EXPECT_EQ(records[0].message, slow_write_text(1000)) << "the disk's warning, with the first loss";
    EXPECT_TRUE(records[0].recoverable);
}

TEST(CaptureGaps, TheMicrophoneTrackAndTheLiveStreamKeepTheirTimeAcrossALoss) {
    // A 16 kHz stereo microphone: the file is mono at the device's rate.
    const platform::CaptureFormat format{platform::CaptureSampleFormat::Int16, 16000, 2};
    const Samples before = vt::sine_tone(440.0, 16000, 8000, 0.3, 2);  // 0.5 s
    const Samples after = vt::sine_tone(440.0, 16000, 4000, 0.3, 2);   // 0.25 s
    constexpr std::uint64_t kLoss = 9600;                              // 0.6 s

    vt::ScratchFolder dir;
    reset_recording_health_counters();
    vt::MicErrorCapture warnings;
    auto live = new_chunk_buffer();
    // Installed before the loop so that its pushes land here. `live` still owns the buffer after
    // the uninstall, so its samples can be read below.
    install_stream_buffer(live);
    auto writer = audio::WavWriter::create(dir / "mic.wav", 1, 16000);
    ASSERT_TRUE(writer) << writer.error();
    std::atomic<bool> recording{true};
    std::atomic<bool> paused{false};
    ScriptedSource source(format, {{before}, {Lost{kLoss}}, {after}}, recording);
    std::stop_source never;
    DiskStalls stalls;
    run_mic_loop(source, *writer, recording, paused, stalls, never.get_token());
    uninstall_stream_buffer();
    ASSERT_TRUE(writer->finalize());

    const Samples written = file_samples(dir / "mic.wav");
    // 8000 + 9600 + 4000 = 21600 samples, 1.35 s at 16 kHz. A stereo frame becomes one sample of
    // the mono file, so the loss is not doubled as it is in the system track.
    ASSERT_EQ(written.size(), 8000 + kLoss + 4000) << "the track keeps the stream's length";
    const Samples mono_before = vt::channel_mean(before, 2);
    const Samples mono_after = vt::channel_mean(after, 2);
    EXPECT_TRUE(written == joined({mono_before, Samples(kLoss, 0), mono_after}));
    EXPECT_TRUE(live->take_samples().first == written) << "the live stream got the same silence";

    EXPECT_EQ(dropped_samples_count(), kLoss);
    auto records = warnings.take();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].message, *slow_write_warning(0, kLoss));
    EXPECT_TRUE(records[0].recoverable);
}

// The loops run one after the other, each with its own writer, flag and source; the DiskStalls
// declared outside both blocks is what ties the second loss to the first. Only the count and the
// warnings are checked, so no file is read back.
TEST(CaptureGaps, AStallBothTracksLostAudioToIsToldOnce) {
    vt::ScratchFolder dir;
    reset_recording_health_counters();
    DiskStalls stalls;  // the one recorder's, shared by its two captures
    vt::MicErrorCapture warnings;
    const Samples mono = vt::sine_tone(440.0, 48000, 4800, 0.3, 1);
    const Samples stereo = vt::sine_tone(1000.0, 48000, 4800, 0.3, 2);
    {
        auto writer = audio::WavWriter::create(dir / "mic.wav", 1, 48000);
        ASSERT_TRUE(writer) << writer.error();
        std::atomic<bool> recording{true};
        std::atomic<bool> paused{false};
        ScriptedSource source({platform::CaptureSampleFormat::Int16, 48000, 1}, {{mono}, {Lost{96'000}, mono}},
                              recording);
        std::stop_source never;
        run_mic_loop(source, *writer, recording, paused, stalls, never.get_token());
    }
    {
        auto writer = audio::WavWriter::create(dir / "system.wav", 2, 48000);
        ASSERT_TRUE(writer) << writer.error();
        std::atomic<bool> running{true};
        ScriptedSource source({platform::CaptureSampleFormat::Int16, 48000, 2}, {{stereo}, {Lost{96'000}, stereo}},
                              running);
        std::stop_source never;
        const std::atomic<bool> paused{false};
        ASSERT_TRUE(run_loopback_loop(source, *writer, running, paused, stalls, never.get_token()));
    }
    // Each track adds its own 96000 frames, 2 s at 48 kHz, whatever its channels. The count covers
    // both losses, while the one warning names only the first.
    EXPECT_EQ(dropped_samples_count(), 2u * 96'000u);
    auto records = warnings.take();
    ASSERT_EQ(records.size(), 1u) << "the second track's loss belongs to the stall already told";
    EXPECT_EQ(records[0].message, *slow_write_warning(0, 96'000));
}

}  // namespace
}  // namespace vantrel::recording
