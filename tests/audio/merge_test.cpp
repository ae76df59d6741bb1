/*
 * Tests the merge of a microphone and a system recording from the outside: write WAV files, call
 * merge_audio, read back what lands on disk. The expected sound comes from reference_merge, a slow
 * in-memory computation, or from ramps and tones worked out by hand. Other tests cover what
 * surrounds the sound: log lines, exact error texts, untouched sources, and the names left in the
 * folder after success, failure or a killed process. Cases that need a lowered process limit call
 * merge_audio in a child, which reports through an exit code or a string. MergeTest gives each
 * test its own folders.
 */
#include "audio/merge.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "audio/recorder_log.h"
#include "support/audio_test_utils.h"
#include "support/scratch_folder.h"

namespace vantrel::audio {
namespace {

using testing::noise;
using testing::RawWavFormat;
using testing::read_bytes;
using testing::ScratchFolder;

// A track as the merge sees it: its samples as 64-bit floats, interleaved.
struct TrackData {
    // The count need not be a multiple of channels: some tests end a track in the middle of a
    // frame.
    std::vector<double> samples;
    // Must not be zero, because reference_merge divides by it to get the track's length in output
    // samples.
    std::uint32_t rate;
    std::uint16_t channels;
};

// The merge written the plain way, whole files in memory: down-mix each
// track, place it at its offset rounded to whole 48 kHz output samples, let
// its k-th output sample hold frame k × rate / 48000 (whole numbers, rounded
// down), sum, clip.
std::vector<std::int16_t> reference_merge(const TrackData& mic, const TrackData& sys, double mic_offset,
                                          double sys_offset) {
    // An incomplete last frame still becomes one mono sample, with its missing channels counted as
    // silence. A stereo track of 192001 samples gives 96001 mono frames, the last being its single
    // sample divided by 2.
    auto downmix = [](const TrackData& t) {
        std::vector<double> mono;
        for (std::size_t i = 0; i < t.samples.size(); i += t.channels) {
            double sum = 0.0;
            // The upper bound stops at the end of the samples, so an incomplete last frame is not
            // read past the vector.
            for (std::size_t c = i; c < std::min(i + t.channels, t.samples.size()); ++c) sum += t.samples[c];
            mono.push_back(sum / t.channels);
        }
        return mono;
    };
    const auto mic_mono = downmix(mic);
    const auto sys_mono = downmix(sys);
    // llround goes to the nearest sample: 0.37 s is sample 17760, 0.1234567 s is 5925.92 and
    // becomes 5926, and 0.0000104 s is 0.4992 and becomes 0.
    const auto mic_start = static_cast<std::uint64_t>(std::llround(mic_offset * 48000.0));
    const auto sys_start = static_cast<std::uint64_t>(std::llround(sys_offset * 48000.0));
    // The output ends where the later track ends. Multiplying before dividing keeps the precision:
    // 88533 frames at 44.1 kHz give 96362 samples (96362.4 rounded down), and with a start at
    // 17760 the end is 114122, beyond a system track of 96001 samples starting at 0.
    const std::uint64_t n = std::max(mic_start + mic_mono.size() * 48000 / mic.rate,
                                     sys_start + sys_mono.size() * 48000 / sys.rate);
    auto frame = [](const std::vector<double>& mono, std::uint64_t rate, std::uint64_t start, std::uint64_t i) {
        // Must come before the subtraction below, which is unsigned and would wrap to a huge index
        // for samples ahead of the track's start.
        if (i < start) return 0.0;
        // At 44.1 kHz the samples 12 and 13 after the start give 11.03 and 11.94, so both hold
        // frame 11. At 96 kHz sample 5 gives frame 10, and the odd frames are skipped.
        const std::uint64_t j = (i - start) * rate / 48000;
        // Past its end a track counts as silence, so the longer one goes on alone at its full
        // level.
        return j < mono.size() ? mono[j] : 0.0;
    };
    std::vector<std::int16_t> out;
    for (std::uint64_t i = 0; i < n; ++i) {
        const double m = frame(mic_mono, mic.rate, mic_start, i);
        const double s = frame(sys_mono, sys.rate, sys_start, i);
        // The cast cuts towards zero: a sum of 0.5 gives 16383.5 and is stored as 16383. Since the
        // sum is first held to -1..1, the lowest value that can come out is -32767, not -32768.
        out.push_back(static_cast<std::int16_t>(std::clamp(std::clamp(m + s, -1.0, 1.0) * 32767.0, -32768.0, 32767.0)));
    }
    return out;
}

// A 16-bit track written to disk, with its float view for the reference.
TrackData write_track16(const std::filesystem::path& path, std::uint32_t rate, std::uint16_t channels,
                        const std::vector<std::int16_t>& interleaved) {
    testing::write_pcm16_wav(path, channels, rate, interleaved);
    TrackData t{{}, rate, channels};
    // Dividing by a power of two is exact in a double, so the reference starts from the very value
    // in the file: -32768 becomes -1.0 and 32767 just under 1.0.
    for (auto s : interleaved) t.samples.push_back(s / 32768.0);
    return t;
}

// The 16-bit samples of a merged file, after checking its header is the
// canonical one for 48 kHz mono.
std::vector<std::int16_t> merged_samples(const std::filesystem::path& path) {
    // The file must hold at least 44 bytes, since the iterators below step that far without a
    // check. Callers therefore assert first that the merge succeeded.
    const auto bytes = read_bytes(path);
    std::vector<std::uint8_t> data(bytes.begin() + 44, bytes.end());
    // The size in the RIFF header is the data size plus 36, the 44 header bytes less the 8 of the
    // RIFF tag and of the size field itself. A mismatch is recorded, yet the samples are still
    // returned for comparison.
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 44),
              testing::wav_header({1, 1, 48000, 16}, static_cast<std::uint32_t>(36 + data.size()),
                                  static_cast<std::uint32_t>(data.size())));
    return testing::pcm16_samples(data);
}

// Every test runs with the data folder in a temporary folder, so that the
// recorder log lands there; the merge's standard output is kept aside.
class MergeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder is made here, before a test calls the merge, so that the log has a place to
        // be written.
        std::filesystem::create_directory(data_home_ / "vantrel-desktop");
        ::testing::internal::CaptureStdout();
    }
    // GoogleTest allows one capture of standard output at a time, so each one begun in SetUp has
    // to be ended here or the next test could not start its own. The text is dropped.
    void TearDown() override { ::testing::internal::GetCapturedStdout(); }
    std::string recorder_log_text() {
        auto bytes = read_bytes(recorder_log_path());
        return std::string(bytes.begin(), bytes.end());
    }

    // Has to stay above data_env_, whose initializer reads this folder's path. Members are
    // destroyed in reverse, so the variable's guard goes before the folder it points to.
    ScratchFolder data_home_;
    testing::ScopedEnv data_env_{"XDG_DATA_HOME", data_home_.path().string()};
    ScratchFolder dir_;
};

// Each case writes its two tracks, merges them and compares every sample with reference_merge run
// on the float views of the same tracks.
TEST_F(MergeTest, StreamedMergeEqualsTheWholeFileAlgorithm) {
    struct Case {
        const char* name;
        // Writes the track to the given path and returns the float view of the same samples, so
        // that the file and the reference cannot drift apart.
        std::function<TrackData(const std::filesystem::path&)> mic;
        std::function<TrackData(const std::filesystem::path&)> sys;
        double mic_offset;
        double sys_offset;
    };
    // The clipping case has to stay last: the checks after the loop read the file that the last
    // case leaves behind.
    const std::vector<Case> cases = {
        {"44.1 kHz mic late, 48 kHz stereo system with an odd sample count",
         [](const auto& p) { return write_track16(p, 44100, 1, noise(44100 * 2 + 333, 1, 20000)); },
         [](const auto& p) { return write_track16(p, 48000, 2, noise(96000 * 2 + 1, 2, 20000)); }, 0.37, 0.0},
        {"16 kHz mic, 96 kHz system late (frames skipped)",
         [](const auto& p) { return write_track16(p, 16000, 1, noise(16000 * 3, 3, 30000)); },
         [](const auto& p) { return write_track16(p, 96000, 1, noise(96000 * 2, 4, 30000)); }, 0.0, 0.25},
        {"three-channel system: frames straddle the read blocks",
         [](const auto& p) { return write_track16(p, 48000, 1, noise(48000 * 2, 7, 20000)); },
         [](const auto& p) { return write_track16(p, 48000, 3, noise(48000 * 3 * 2 + 2, 8, 20000)); }, 0.0, 0.1},
        {"32-bit mic, 8-bit stereo system",
         [](const auto& p) {
             std::vector<std::uint8_t> bytes;
             TrackData t{{}, 48000, 1};
             for (std::int16_t s : noise(48000 * 2, 5, 30000)) {
                 // The low 16 bits are non-zero, about 0.19 of a 16-bit step, so a reader that
                 // kept just the upper half could give different samples. The product and the sum
                 // fit an int32 for any 16-bit s: 32767 × 65536 + 12345 is below 2^31.
                 const std::int32_t v = s * 65536 + 12345;
                 // WAV stores samples low byte first. The shift works on the unsigned form, so
                 // negative samples give their two's complement bytes.
                 for (int k = 0; k < 4; ++k)
                     bytes.push_back(static_cast<std::uint8_t>((static_cast<std::uint32_t>(v) >> (8 * k)) & 0xFF));
                 t.samples.push_back(v / 2147483648.0);
             }
             testing::write_bytes(p, testing::wav_file_bytes({1, 1, 48000, 32}, bytes));
             return t;
         },
         [](const auto& p) {
             std::vector<std::uint8_t> bytes;
             TrackData t{{}, 22050, 2};
             for (std::int16_t s : noise(22050 * 2 * 2, 6, 127)) {
                 // 8-bit WAV samples are unsigned with 128 as the zero line, so -127 is stored as
                 // 1 and 127 as 255.
                 bytes.push_back(static_cast<std::uint8_t>(s + 128));
                 // The expected value is the centred sample over 32768, not over 128: a full 127
                 // counts as about 0.0039. The test thereby fixes that 8-bit tracks enter the mix
                 // without being scaled up.
                 t.samples.push_back(s / 32768.0);
             }
             testing::write_bytes(p, testing::wav_file_bytes({1, 2, 22050, 8}, bytes));
             return t;
         },
         0.0, 0.0},
        {"two full-scale tracks in phase are clipped",
         [](const auto& p) { return write_track16(p, 48000, 1, testing::sine_tone(440, 48000, 48000, 1.0)); },
         [](const auto& p) { return write_track16(p, 48000, 1, testing::sine_tone(440, 48000, 48000, 1.0)); }, 0.0,
         0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The names are the same for every case, so from the second case on the merge also has to
        // replace an output that already exists.
        const auto mic_path = dir_ / "mic-k.wav";
        const auto sys_path = dir_ / "system-k.wav";
        const auto out_path = dir_ / "merged-k.wav";
        const TrackData mic = c.mic(mic_path);
        const TrackData sys = c.sys(sys_path);
        auto result = merge_audio(mic_path, sys_path, out_path, c.mic_offset, c.sys_offset);
        ASSERT_TRUE(result) << result.error();
        const auto merged = merged_samples(out_path);
        const auto expected = reference_merge(mic, sys, c.mic_offset, c.sys_offset);
        // Must stop the test on a difference: std::mismatch below gets no end for the expected
        // samples and would read past them if they were fewer.
        ASSERT_EQ(merged.size(), expected.size());
        // Compared as one bool, so a failure prints the first differing index and not two vectors
        // of some hundred thousand samples.
        EXPECT_TRUE(merged == expected) << "first difference at sample "
                                        << (std::mismatch(merged.begin(), merged.end(), expected.begin()).first -
                                            merged.begin());
    }
    const auto merged = merged_samples(dir_ / "merged-k.wav");
    // Two full-scale sines in phase add up to twice the range, so both peaks must sit at the clip
    // limits. The lower one is -1.0 × 32767.
    EXPECT_EQ(*std::max_element(merged.begin(), merged.end()), 32767);
    EXPECT_EQ(*std::min_element(merged.begin(), merged.end()), -32767);
}

// The mix has two roads: exact integers for tracks of 1, 2, 4 or 8 channels
// (the reader takes at most 8), floating point for the others. Over every
// channel count the reader takes, both sample widths and offsets that fall
// between output samples, each road gives the very samples of the one
// floating-point definition (reference_merge), so the two agree wherever
// they meet.
TEST_F(MergeTest, TheIntegerAndTheFloatingPointMixGiveTheSamplesOfTheOneDefinition) {
    struct Offsets {
        double mic;
        double system;
    };
    const std::vector<std::uint16_t> channel_counts = {1, 2, 3, 4, 5, 6, 7, 8};
    // The fourth pair lies on the half between two output samples, where rounding decides the
    // start. In the last, the microphone goes up from 5925.92 to 5926 and the system track down
    // from 0.4992 to 0.
    const std::vector<Offsets> offsets = {
        {0.0, 0.0}, {0.37, 0.0}, {0.0, 0.25}, {0.5 / 48000.0, 1.5 / 48000.0}, {0.1234567, 0.0000104}};
    auto write_track32 = [](const std::filesystem::path& path, std::uint32_t rate, std::uint16_t channels,
                            const std::vector<std::int16_t>& interleaved) {
        std::vector<std::uint8_t> bytes;
        TrackData t{{}, rate, channels};
        for (std::int16_t s : interleaved) {
            // The low half changes with the sample, so an error in handling it cannot hide behind
            // a constant shift. For s = -1 it is 32767, which gives v = -32769. The largest v,
            // from s = 32767, is 2147450879 and still fits an int32.
            const std::int32_t v = s * 65536 + (s & 0x7fff);
            for (int k = 0; k < 4; ++k)
                bytes.push_back(static_cast<std::uint8_t>((static_cast<std::uint32_t>(v) >> (8 * k)) & 0xFF));
            t.samples.push_back(v / 2147483648.0);
        }
        testing::write_bytes(path, testing::wav_file_bytes({1, channels, rate, 32}, bytes));
        return t;
    };
    // Raised before every track, so each of the 80 combinations gets its own noise (101 and 102
    // for the first), yet a run can be repeated exactly.
    std::uint32_t seed = 100;
    for (std::uint16_t channels : channel_counts) {
        for (const bool wide : {false, true}) {
            for (const Offsets& offset : offsets) {
                SCOPED_TRACE(::testing::Message() << channels << " channels, " << (wide ? 32 : 16) << " bits, offsets "
                                                  << offset.mic << " / " << offset.system);
                const auto mic_path = dir_ / "mic-t.wav";
                const auto sys_path = dir_ / "system-t.wav";
                const auto out_path = dir_ / "merged-t.wav";
                // Odd lengths, a microphone at another rate, and loud enough
                // for the sum to clip now and then.
                const TrackData mic = write_track16(mic_path, 44100, 1, noise(44100 / 2 + 7, ++seed, 24000));
                // For more than one channel the extra sample begins a frame that is never
                // completed. With 8 channels that is 192025 samples: 24003 whole frames and one
                // mono value that is a single sample over 8.
                const auto system_samples = noise(static_cast<std::size_t>(24000 + 3) * channels + 1, ++seed, 32000);
                const TrackData sys = wide ? write_track32(sys_path, 48000, channels, system_samples)
                                           : write_track16(sys_path, 48000, channels, system_samples);
                auto result = merge_audio(mic_path, sys_path, out_path, offset.mic, offset.system);
                ASSERT_TRUE(result) << result.error();
                const auto merged = merged_samples(out_path);
                const auto expected = reference_merge(mic, sys, offset.mic, offset.system);
                ASSERT_EQ(merged.size(), expected.size());
                EXPECT_TRUE(merged == expected)
                    << "first difference at sample "
                    << (std::mismatch(merged.begin(), merged.end(), expected.begin()).first - merged.begin());
                // Each combination then starts without an output file, so an old result cannot be
                // taken for a new one.
                std::filesystem::remove(out_path);
            }
        }
    }
}

// At equal rates and zero offsets, output sample i must come from input sample i of both tracks,
// so the expected value is computed right here and not by reference_merge.
TEST_F(MergeTest, TwoTracksAtFortyEightKilohertzMixSampleForSample) {
    // Two ramps: a repeated or dropped input sample changes the output there.
    const std::size_t count = 48000 * 2 + 17;
    std::vector<std::int16_t> mic(count), sys(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Runs from -10000 to 9999, while the system ramp below runs from 5000 down to -4999. The
        // sum stays within ±14999, so clipping plays no part in the expected value.
        mic[i] = static_cast<std::int16_t>(static_cast<int>(i % 20000) - 10000);
        sys[i] = static_cast<std::int16_t>(5000 - static_cast<int>(i * 7 % 10000));
    }
    testing::write_pcm16_wav(dir_ / "mic-k.wav", 1, 48000, mic);
    testing::write_pcm16_wav(dir_ / "system-k.wav", 1, 48000, sys);

    auto result = merge_audio(dir_ / "mic-k.wav", dir_ / "system-k.wav", dir_ / "merged-k.wav", 0.0, 0.0);
    ASSERT_TRUE(result) << result.error();
    const auto merged = merged_samples(dir_ / "merged-k.wav");
    ASSERT_EQ(merged.size(), count);
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double sum = (mic[i] + sys[i]) / 32768.0;
        // The cast cuts towards zero, as the merge must: the first sum is -10000 + 5000 = -5000,
        // which scales to -4999.85 and is stored as -4999.
        const auto expected = static_cast<std::int16_t>(sum * 32767.0);
        // Every mismatch is counted, because wrong++ runs whenever the first condition holds, but
        // just the first five are printed.
        if (merged[i] != expected && wrong++ < 5)
            ADD_FAILURE() << "sample " << i << ": " << merged[i] << " instead of " << expected;
    }
    EXPECT_EQ(wrong, 0u);
}

TEST_F(MergeTest, ATrackAtAnotherRateHoldsTheSourceFrameOfEachOutputSample) {
    // The microphone is a ramp whose sample j is 1 + j mod 30000; the system
    // track is 1 everywhere. Since (v + 1) / 32768 × 32767 truncates to v, each
    // output sample is the microphone's value there, 0 before its start.
    struct Case {
        const char* name;
        std::uint32_t rate;
        double offset;
        // Pairs worked out by hand, so they do not depend on the formula used in the sweep further
        // down. An empty frame means that the microphone has not started and the sample must be 0.
        std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> frames;  // output sample → mic frame
    };
    const std::vector<Case> cases = {
        {"16 kHz", 16000, 0.0, {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {47999, 15999}, {48000, 16000}, {48002, 16000}}},
        {"44.1 kHz", 44100, 0.0, {{0, 0}, {1, 0}, {2, 1}, {12, 11}, {13, 11}, {159, 146}, {160, 147}, {48000, 44100}}},
        {"44.1 kHz half a second late",
         44100,
         0.5,
         {{0, std::nullopt}, {23999, std::nullopt}, {24000, 0}, {24002, 1}, {24160, 147}, {72000, 44100}}},
        {"96 kHz", 96000, 0.0, {{0, 0}, {1, 2}, {5, 10}, {48000, 96000}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A little over a third of a second beyond the first second, with 7 odd frames so that the
        // end does not fall on a round position. At 16 kHz that is 21340 frames, or 64020 output
        // samples.
        const std::size_t frames = c.rate + c.rate / 3 + 7;
        std::vector<std::int16_t> ramp(frames);
        for (std::size_t j = 0; j < frames; ++j) ramp[j] = static_cast<std::int16_t>(1 + j % 30000);
        // The cast cuts off where the merge rounds, which makes no difference for the offsets used
        // here: 0 and 0.5 s give exactly 0 and 24000.
        const auto start = static_cast<std::uint64_t>(c.offset * 48000);
        // Rounding down here also keeps the lookups in range: the last output sample maps to a
        // frame below the ramp's size, so value_of needs no bounds check.
        const std::uint64_t length = start + frames * 48000 / c.rate;
        testing::write_pcm16_wav(dir_ / "mic-k.wav", 1, c.rate, ramp);
        // The system track ends on the same output sample as the microphone, so its 1 is present
        // in every sum.
        testing::write_pcm16_wav(dir_ / "system-k.wav", 1, 48000, std::vector<std::int16_t>(length, 1));

        auto result = merge_audio(dir_ / "mic-k.wav", dir_ / "system-k.wav", dir_ / "merged-k.wav", c.offset, 0.0);
        ASSERT_TRUE(result) << result.error();
        const auto merged = merged_samples(dir_ / "merged-k.wav");
        ASSERT_EQ(merged.size(), length);
        auto value_of = [&](std::optional<std::uint64_t> frame) -> std::int16_t { return frame ? ramp[*frame] : 0; };
        for (const auto& [output, frame] : c.frames) {
            SCOPED_TRACE(output);
            EXPECT_EQ(merged[output], value_of(frame));
        }
        // The table covers chosen points; this sweep covers each output sample, including the
        // silent stretch before a late start.
        std::size_t wrong = 0;
        for (std::uint64_t i = 0; i < length; ++i) {
            // The test against start has to come first, as i - start is unsigned.
            const auto frame = i < start ? std::nullopt : std::optional<std::uint64_t>((i - start) * c.rate / 48000);
            if (merged[i] != value_of(frame) && wrong++ < 5)
                ADD_FAILURE() << "sample " << i << ": " << merged[i] << " instead of " << value_of(frame);
        }
        EXPECT_EQ(wrong, 0u);
    }
}

// Follows one ordinary merge to the end: length, format, sound, untouched sources, file mode and
// log.
TEST_F(MergeTest, TwoTonesWithAnOffset) {
    const auto mic_path = dir_ / "mic-20250101_120000_ab12cd34.wav";
    const auto sys_path = dir_ / "system-20250101_120000_ab12cd34.wav";
    const auto out_path = dir_ / "merged-20250101_120000_ab12cd34.wav";
    testing::write_pcm16_wav(mic_path, 1, 44100, testing::sine_tone(440, 44100, 441000, 0.4));
    // 480000 frames of two channels, which the log below reports as 960000 samples but 480000 mono
    // frames.
    testing::write_pcm16_wav(sys_path, 2, 48000, testing::sine_tone(1000, 48000, 480000, 0.4, 2));
    const auto mic_bytes = read_bytes(mic_path);
    const auto sys_bytes = read_bytes(sys_path);

    auto result = merge_audio(mic_path, sys_path, out_path, 1.5, 0.0);
    ASSERT_TRUE(result) << result.error();

    auto info = testing::soxi(out_path);
    ASSERT_TRUE(info);
    // The microphone starts at 1.5 × 48000 = 72000 and its 10 seconds become 480000 output
    // samples, so the end is 552000, or 11.5 s. The system track ends at 480000.
    EXPECT_EQ(info->samples, 552000u);
    EXPECT_EQ(info->sample_rate, 48000u);
    EXPECT_EQ(info->channels, 1u);
    EXPECT_EQ(info->bits_per_sample, 16u);
    auto wave = testing::python_wave_info(out_path);
    ASSERT_TRUE(wave);
    EXPECT_EQ(wave->frames, 552000u);

    auto decoded = testing::sox_decode_s16(out_path);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->size(), 552000u);
    std::span<const std::int16_t> all(*decoded);
    // Before sample 72000 the microphone has not begun, and in the last 72000 the system track is
    // over. The middle window, 100000 to 400000, keeps clear of both borders.
    auto system_only = all.first(72000);
    auto both = all.subspan(100000, 300000);
    auto mic_only = all.last(72000);
    // A tone keeps its own 0.4 whether it is alone or mixed, so the tracks are added and not
    // averaged. The sum peaks at 0.8, below clipping. Both windows hold whole periods of both
    // tones (72000 samples are 1500 at 1000 Hz and 660 at 440 Hz), so one tone does not leak into
    // the other's reading.
    EXPECT_NEAR(testing::goertzel_amplitude(system_only, 48000, 1000), 0.4, 0.02);
    EXPECT_LT(testing::goertzel_amplitude(system_only, 48000, 440), 0.01);
    EXPECT_NEAR(testing::goertzel_amplitude(both, 48000, 1000), 0.4, 0.02);
    EXPECT_NEAR(testing::goertzel_amplitude(both, 48000, 440), 0.4, 0.02);
    EXPECT_NEAR(testing::goertzel_amplitude(mic_only, 48000, 440), 0.4, 0.02);
    EXPECT_LT(testing::goertzel_amplitude(mic_only, 48000, 1000), 0.01);

    EXPECT_EQ(read_bytes(mic_path), mic_bytes);
    EXPECT_EQ(read_bytes(sys_path), sys_bytes);
    // The exact list also shows that no temporary file remains.
    EXPECT_EQ(testing::folder_names(dir_.path()),
              (std::vector<std::string>{out_path.filename().string(), mic_path.filename().string(),
                                        sys_path.filename().string()}));
    struct stat st {};
    ASSERT_EQ(stat(out_path.c_str(), &st), 0);
    // Readable and writable by the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const std::string log = recorder_log_text();
    EXPECT_NE(log.find("[MERGE] ==========================================\n[MERGE] STARTING AUDIO MERGE\n"),
              std::string::npos);
    EXPECT_NE(log.find("[MERGE] Mic spec: 44100 Hz, 1 ch, 16 bits\n"), std::string::npos);
    EXPECT_NE(log.find("[MERGE] System spec: 48000 Hz, 2 ch, 16 bits\n"), std::string::npos);
    EXPECT_NE(log.find("[MERGE] Mic samples: 441000, System samples: 960000\n"), std::string::npos);
    EXPECT_NE(log.find("[MERGE] Mic mono frames: 441000, System mono frames: 480000\n"), std::string::npos);
    EXPECT_NE(log.find("[MERGE] Mic duration: 10.00s, System duration: 10.00s\n"), std::string::npos);
    EXPECT_NE(log.find("[MERGE] Output: 552000 samples at 48000 Hz (11.50s)\n"), std::string::npos);
    EXPECT_NE(log.find("[MERGE] Successfully mixed 552000 samples\n"), std::string::npos);
    EXPECT_NE(log.find("[MERGE] Audio merge complete\n[MERGE] ==========================================\n"),
              std::string::npos);
}

// When one track has nothing to hear, the result must be the other file byte for byte, not a mix
// with silence.
TEST_F(MergeTest, AnEmptyOrSilentTrackGivesACopyOfTheOther) {
    const auto sound16 = testing::pcm16_bytes(testing::sine_tone(440, 48000, 24000, 0.3));
    const auto silence16 = testing::pcm16_bytes(std::vector<std::int16_t>(24000, 0));
    // Stereo at 44.1 kHz on purpose: a mix would come out as 48 kHz mono, so equal bytes prove a
    // plain copy.
    const auto sound = testing::wav_file_bytes({1, 2, 44100, 16}, sound16);
    const auto other_sound = testing::wav_file_bytes({1, 1, 48000, 16}, sound16);
    const auto silent = testing::wav_file_bytes({1, 1, 48000, 16}, silence16);
    const auto header_only = testing::wav_file_bytes({1, 1, 48000, 16}, {});
    const auto unreadable_24bit = testing::wav_file_bytes({1, 1, 48000, 24}, std::vector<std::uint8_t>(3000, 0x40));
    // One step of 1/32768 in every 4,000th sample: an RMS far below 0.00001.
    std::vector<std::int16_t> near_silence(48000, 0);
    // The first of 48000 samples is the one that is not zero. Its RMS is 1/32768 divided by
    // √48000, about 0.00000014, so a check for all-zero data would miss this track.
    near_silence[0] = 1;
    const auto quiet = testing::wav_file_bytes({1, 1, 48000, 16}, testing::pcm16_bytes(near_silence));

    struct Case {
        const char* name;
        std::vector<std::uint8_t> mic;
        std::vector<std::uint8_t> sys;
        // Points at one of the vectors above, which outlive the table.
        const std::vector<std::uint8_t>* expected;  // null: the merge fails
        std::string log_line;
    };
    const std::string mic_warning = "[MERGE] WARNING: Mic audio is empty/silent - using system only";
    const std::string sys_warning = "[MERGE] WARNING: System audio is empty/silent - using mic only";
    // The order of the checks shows in the mixed cases. A silent microphone that has samples leads
    // to a copy of the system file even when that is just a header, while two headers without
    // samples are an error.
    const std::vector<Case> cases = {
        {"silent mic", silent, sound, &sound, mic_warning},
        {"nearly silent mic", quiet, sound, &sound, mic_warning},
        {"mic with only a header", header_only, sound, &sound, mic_warning},
        {"mic that cannot be read as 16-bit", unreadable_24bit, sound, &sound, mic_warning},
        {"both silent: the system file is copied", silent, header_only, &header_only, mic_warning},
        {"silent system", other_sound, silent, &other_sound, sys_warning},
        {"system with only a header", other_sound, header_only, &other_sound, sys_warning},
        {"both with only a header", header_only, header_only, nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder dir;
        testing::write_bytes(dir / "mic-k.wav", c.mic);
        testing::write_bytes(dir / "system-k.wav", c.sys);
        // The log is shared by all cases of the test, so without this a warning from an earlier
        // case could satisfy the search below.
        std::filesystem::remove(recorder_log_path());
        // The microphone's offset of 1 second must have no effect on a copy: where the microphone
        // is the one kept, its bytes are expected without a second of silence in front.
        auto result = merge_audio(dir / "mic-k.wav", dir / "system-k.wav", dir / "merged-k.wav", 1.0, 0.0);
        EXPECT_EQ(read_bytes(dir / "mic-k.wav"), c.mic);
        EXPECT_EQ(read_bytes(dir / "system-k.wav"), c.sys);
        if (c.expected == nullptr) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), "Both audio files are empty");
            // The failed merge must not leave an output or a temporary file.
            EXPECT_EQ(testing::folder_names(dir.path()), (std::vector<std::string>{"mic-k.wav", "system-k.wav"}));
            continue;
        }
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(read_bytes(dir / "merged-k.wav"), *c.expected);
        EXPECT_EQ(testing::folder_names(dir.path()),
                  (std::vector<std::string>{"merged-k.wav", "mic-k.wav", "system-k.wav"}));
        EXPECT_NE(recorder_log_text().find(c.log_line + "\n"), std::string::npos);
    }
}

TEST_F(MergeTest, ACorruptInputLeavesBothSourcesAndNoOutput) {
    const auto good = testing::wav_file_bytes({1, 1, 48000, 16},
                                              testing::pcm16_bytes(testing::sine_tone(440, 48000, 48000, 0.3)));
    // Cut to 30 bytes below, it keeps the 12 RIFF bytes, the 8 of the chunk's own header and 10 of
    // the 16 format bytes, so the reader runs out inside the fmt chunk.
    const auto header = testing::wav_header({1, 1, 48000, 16}, 0, 0);
    struct Case {
        const char* name;
        std::optional<std::vector<std::uint8_t>> mic;  // nothing: no file
        std::optional<std::vector<std::uint8_t>> sys;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"garbage mic", std::vector<std::uint8_t>(5000, 0x42), good,
         "Failed to open mic file: not a WAV file (no RIFF/WAVE signature)"},
        {"empty mic", std::vector<std::uint8_t>{}, good, "Failed to open mic file: not a WAV file (0 bytes)"},
        {"missing system", good, std::nullopt, "Failed to open system file: No such file or directory (os error 2)"},
        {"system cut inside its header", good, std::vector<std::uint8_t>(header.begin(), header.begin() + 30),
         "Failed to open system file: truncated fmt chunk"},
        {"system with zero channels", good,
         [&] {
             auto b = good;
             // Byte 22 is the low byte of the channel count. The high byte is already 0 for a mono
             // file, so the count becomes 0.
             b[22] = 0;
             return b;
         }(),
         "Failed to open system file: invalid WAV params (channels=0, sr=48000, bps=16)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder dir;
        // Collects the names actually written, microphone first, which is the sorted order the
        // folder listing is compared in.
        std::vector<std::string> sources;
        if (c.mic) {
            testing::write_bytes(dir / "mic-k.wav", *c.mic);
            sources.push_back("mic-k.wav");
        }
        if (c.sys) {
            testing::write_bytes(dir / "system-k.wav", *c.sys);
            sources.push_back("system-k.wav");
        }
        auto result = merge_audio(dir / "mic-k.wav", dir / "system-k.wav", dir / "merged-k.wav", 0.0, 0.0);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.error);
        EXPECT_EQ(testing::folder_names(dir.path()), sources);
        if (c.mic) {
            EXPECT_EQ(read_bytes(dir / "mic-k.wav"), *c.mic);
        }
        if (c.sys) {
            EXPECT_EQ(read_bytes(dir / "system-k.wav"), *c.sys);
        }
    }
    // With two good inputs the failure can come just from the output path, whose folder does not
    // exist.
    ScratchFolder dir;
    testing::write_bytes(dir / "mic-k.wav", good);
    testing::write_bytes(dir / "system-k.wav", good);
    auto result = merge_audio(dir / "mic-k.wav", dir / "system-k.wav", dir / "no-such-folder" / "merged-k.wav", 0, 0);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Failed to create output file: No such file or directory (os error 2)");
}

// The address space this process has mapped now, in bytes.
std::uint64_t mapped_bytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    // The line gives the size in kB, hence the factor 1024. The 7 skipped characters are the
    // label, and stoull passes over the blanks before the number and stops at the unit.
    while (std::getline(status, line))
        if (line.starts_with("VmSize:")) return std::stoull(line.substr(7)) * 1024;
    return 0;
}

// A header's channel count never sizes the merge's buffers: a few kilobytes
// that claim thousands of channels are refused, in a child that may map no
// more than 256 MiB beyond what it has (12,801 channels once took 2 GB,
// 65,535 threw bad_alloc in the start-up recovery).
TEST_F(MergeTest, AChannelCountBeyondTheBoundIsRefusedWithoutSizingBuffers) {
    struct Case {
        std::uint16_t channels;
        // Either the word for success or the exact error text, as the child can hand back just one
        // string.
        std::string outcome;
    };
    const std::vector<Case> cases = {
        {3, "merged"},
        {8, "merged"},
        {9, "Failed to open mic file: unsupported WAV channel count (9, at most 8)"},
        {17, "Failed to open mic file: unsupported WAV channel count (17, at most 8)"},
        {12801, "Failed to open mic file: unsupported WAV channel count (12801, at most 8)"},
        {65535, "Failed to open mic file: unsupported WAV channel count (65535, at most 8)"},
    };
    const auto system = testing::wav_file_bytes({1, 1, 48000, 16}, std::vector<std::uint8_t>(2000, 0x10));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        ScratchFolder dir;
        // The same 2000 bytes of data for each count. At 12801 channels one frame alone would take
        // 25602 bytes, so the header claims more than the file holds.
        testing::write_bytes(dir / "mic-k.wav", testing::wav_file_bytes({1, c.channels, 48000, 16},
                                                                        std::vector<std::uint8_t>(2000, 0x20)));
        testing::write_bytes(dir / "system-k.wav", system);
        // The limit is set in a child because it holds for the whole process, and a lowered hard
        // limit cannot be raised again without privileges.
        const std::string outcome = testing::text_from_child([&] {
            // Measured inside the child, so that what it has mapped already is not taken out of
            // the 256 MiB.
            const rlim_t limit = mapped_bytes() + (rlim_t{256} << 20);
            rlimit address_space{limit, limit};
            // This text equals no expected outcome, so a limit that could not be set fails the
            // test instead of letting it pass unlimited.
            if (setrlimit(RLIMIT_AS, &address_space) != 0) return std::string("no limit");
            auto result = merge_audio(dir / "mic-k.wav", dir / "system-k.wav", dir / "merged-k.wav", 0.0, 0.0);
            return result ? std::string("merged") : result.error();
        });
        EXPECT_EQ(outcome, c.outcome);
    }
}

TEST_F(MergeTest, AFullDiskWhileCreatingTheOutputLeavesNoPartialFile) {
    const auto mic_path = dir_ / "mic-k.wav";
    const auto sys_path = dir_ / "system-k.wav";
    testing::write_pcm16_wav(mic_path, 1, 48000, testing::sine_tone(440, 48000, 48000, 0.3));
    testing::write_pcm16_wav(sys_path, 1, 48000, testing::sine_tone(1000, 48000, 48000, 0.3));
    // No byte fits, then half of the header.
    for (std::uint64_t limit : {0, 20}) {
        SCOPED_TRACE(limit);
        const int created = testing::run_in_child(
            [&] {
                auto r = merge_audio(mic_path, sys_path, dir_ / "merged-k.wav", 0.0, 0.0);
                // The child reports by exit code, 0 for the expected failure. The check of r comes
                // first because error() may be read only when the merge failed.
                return !r && r.error() == "Failed to create output file: File too large (os error 27)" ? 0 : 1;
            },
            limit);
        EXPECT_EQ(created, 0);
        EXPECT_EQ(testing::folder_names(dir_.path()), (std::vector<std::string>{"mic-k.wav", "system-k.wav"}));
    }
}

TEST_F(MergeTest, AFailedOrInterruptedMergeLeavesNoFinishedLookingFile) {
    const auto mic_path = dir_ / "mic-k.wav";
    const auto sys_path = dir_ / "system-k.wav";
    const auto out_path = dir_ / "merged-k.wav";
    // Ten seconds give an output of 960044 bytes, and the stereo system file is about 1.9 MB, so
    // the limit of 200000 bytes falls in the middle of both the mix and the copy.
    testing::write_pcm16_wav(mic_path, 1, 48000, testing::sine_tone(440, 48000, 480000, 0.3));
    testing::write_pcm16_wav(sys_path, 2, 48000, testing::sine_tone(1000, 48000, 480000, 0.3, 2));
    const auto mic_bytes = read_bytes(mic_path);
    const auto sys_bytes = read_bytes(sys_path);
    const std::vector<std::string> sources = {"mic-k.wav", "system-k.wav"};

    // A full disk: writes beyond 200 kB fail.
    const int mixed = testing::run_in_child(
        [&] {
            auto r = merge_audio(mic_path, sys_path, out_path, 0.0, 0.0);
            return !r && r.error() == "Failed to write sample: File too large (os error 27)" ? 0 : 1;
        },
        200'000);
    EXPECT_EQ(mixed, 0);
    EXPECT_EQ(testing::folder_names(dir_.path()), sources);

    // The same for the copy made when the microphone is silent.
    const auto silent_path = dir_ / "silent.wav";
    testing::write_pcm16_wav(silent_path, 1, 48000, std::vector<std::int16_t>(480000, 0));
    const int copied = testing::run_in_child(
        [&] {
            auto r = merge_audio(silent_path, sys_path, out_path, 0.0, 0.0);
            return !r && r.error() == "Failed to copy system file: File too large (os error 27)" ? 0 : 1;
        },
        200'000);
    EXPECT_EQ(copied, 0);
    // Removed so that the folder can be compared with the two original sources.
    std::filesystem::remove(silent_path);
    EXPECT_EQ(testing::folder_names(dir_.path()), sources);

    // The process dies in the middle of writing the mix.
    const int killed = testing::run_in_child(
        [&] { return merge_audio(mic_path, sys_path, out_path, 0.0, 0.0) ? 0 : 1; }, 200'000, true);
    // The child ends by the signal for exceeding the file size limit, so no destructor gets the
    // chance to tidy up as in the two failures above.
    EXPECT_EQ(killed, 128 + SIGXFSZ);
    // Just the final name is checked here, because a killed process may leave its partial file
    // behind. What matters is that nothing looks like a finished merge.
    EXPECT_FALSE(std::filesystem::exists(out_path));

    EXPECT_EQ(read_bytes(mic_path), mic_bytes);
    EXPECT_EQ(read_bytes(sys_path), sys_bytes);

    // A later merge replaces the leftover partial file and succeeds.
    ASSERT_TRUE(merge_audio(mic_path, sys_path, out_path, 0.0, 0.0));
    EXPECT_EQ(testing::folder_names(dir_.path()),
              (std::vector<std::string>{"merged-k.wav", "mic-k.wav", "system-k.wav"}));
}

// Compares two ways to the same pair of files: the 16 kHz copy written during the mix, and the one
// that downsample_to_16k makes afterwards from the finished merge.
TEST_F(MergeTest, TheCopyMadeOnTheWayIsTheTwoStepCopyByteForByte) {
    struct Case {
        const char* name;
        std::uint32_t mic_rate;
        std::uint16_t system_channels;
        std::size_t mic_frames;
        std::size_t system_frames;
        double mic_offset;
        double system_offset;
    };
    // Lengths that are no multiple of 3 leave a shorter last mean; three
    // channels take the floating-point mix.
    const std::vector<Case> cases = {
        {"48 kHz mono and stereo, microphone late", 48000, 2, 48000 * 3 + 1, 48000 * 3 + 2, 0.25, 0.0},
        {"44.1 kHz microphone, system late", 44100, 1, 44100 * 2, 48000 * 2 + 5, 0.0, 0.37},
        {"three-channel system", 48000, 3, 48000 * 2 + 2, 48000 * 2, 0.0, 0.1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder one, two;
        for (const auto* dir : {&one, &two}) {
            // The fixed seeds give both folders the same tracks, so any difference in the results
            // comes from the way they were made.
            testing::write_pcm16_wav(*dir / "mic-k.wav", 1, c.mic_rate, noise(c.mic_frames, 11, 20000));
            testing::write_pcm16_wav(*dir / "system-k.wav", c.system_channels, 48000,
                                     noise(c.system_frames * c.system_channels, 12, 20000));
        }
        auto merged = merge_audio_with_16k_copy(one / "mic-k.wav", one / "system-k.wav", one / "merged-k.wav",
                                                c.mic_offset, c.system_offset);
        ASSERT_TRUE(merged) << merged.error();
        // Checked before it is used: the merge can succeed without a copy, as the silent track
        // further down shows.
        ASSERT_TRUE(merged->sixteen_k_copy);
        // Until it is published the copy waits under its partial name.
        EXPECT_EQ(testing::folder_names(one.path()),
                  (std::vector<std::string>{"merged-k-16k.wav.part", "merged-k.wav", "mic-k.wav", "system-k.wav"}));
        const auto merged_bytes = read_bytes(one / "merged-k.wav");
        auto published = merged->sixteen_k_copy->publish();
        ASSERT_TRUE(published) << published.error();
        EXPECT_EQ(*published, one / "merged-k-16k.wav");

        ASSERT_TRUE(
            merge_audio(two / "mic-k.wav", two / "system-k.wav", two / "merged-k.wav", c.mic_offset, c.system_offset));
        EXPECT_EQ(read_bytes(two / "merged-k.wav"), merged_bytes);
        auto copied = downsample_to_16k(two / "merged-k.wav");
        // Two levels to check: the outer one says whether the call succeeded, the inner one
        // whether it made a copy. Hence the double dereference for the path below.
        ASSERT_TRUE(copied && *copied);
        EXPECT_EQ(read_bytes(*published), read_bytes(**copied));
        // Equal listings show that publishing leaves no partial name behind next to the finished
        // copy.
        EXPECT_EQ(testing::folder_names(one.path()), testing::folder_names(two.path()));
    }

    // A copy dropped unpublished leaves nothing; a track copied instead of
    // mixed gets no copy on the way.
    ScratchFolder dir;
    testing::write_pcm16_wav(dir / "mic-k.wav", 1, 48000, noise(48000, 13, 20000));
    testing::write_pcm16_wav(dir / "system-k.wav", 1, 48000, noise(48000, 14, 20000));
    {
        // The inner scope matters: the unpublished copy is destroyed at its end, before the folder
        // is listed.
        auto merged = merge_audio_with_16k_copy(dir / "mic-k.wav", dir / "system-k.wav", dir / "merged-k.wav", 0, 0);
        ASSERT_TRUE(merged && merged->sixteen_k_copy);
    }
    EXPECT_EQ(testing::folder_names(dir.path()),
              (std::vector<std::string>{"merged-k.wav", "mic-k.wav", "system-k.wav"}));
    testing::write_pcm16_wav(dir / "system-k.wav", 1, 48000, std::vector<std::int16_t>(48000, 0));
    auto copied_mic = merge_audio_with_16k_copy(dir / "mic-k.wav", dir / "system-k.wav", dir / "merged-k.wav", 0, 0);
    ASSERT_TRUE(copied_mic);
    // An absent copy is no error here. The caller sees a successful merge with an empty copy.
    EXPECT_FALSE(copied_mic->sixteen_k_copy);
    EXPECT_EQ(read_bytes(dir / "merged-k.wav"), read_bytes(dir / "mic-k.wav"));

    // A full disk during the mix: both tracks stay, no output and no copy.
    std::filesystem::remove(dir / "merged-k.wav");
    // Both tracks last ten seconds, so the mix would reach 960044 bytes. The copy grows at a third
    // of that pace, so the limit is met by the mix first and the error is the one for writing a
    // sample.
    testing::write_pcm16_wav(dir / "mic-k.wav", 1, 48000, noise(480000, 15, 20000));
    testing::write_pcm16_wav(dir / "system-k.wav", 2, 48000, noise(960000, 16, 20000));
    const auto mic_bytes = read_bytes(dir / "mic-k.wav");
    const int full = testing::run_in_child(
        [&] {
            auto r = merge_audio_with_16k_copy(dir / "mic-k.wav", dir / "system-k.wav", dir / "merged-k.wav", 0, 0);
            return !r && r.error() == "Failed to write sample: File too large (os error 27)" ? 0 : 1;
        },
        200'000);
    EXPECT_EQ(full, 0);
    EXPECT_EQ(testing::folder_names(dir.path()), (std::vector<std::string>{"mic-k.wav", "system-k.wav"}));
    EXPECT_EQ(read_bytes(dir / "mic-k.wav"), mic_bytes);
}

}  // namespace
}  // namespace vantrel::audio
