/*
 * Tests the reduction of a WAV recording to a 16 kHz mono copy: which name the copy gets, what it
 * contains, which sources are passed over, and what remains on disk after a failure. Each
 * conversion test writes a source into a scratch folder, runs downsample_to_16k, then inspects the
 * result and the folder. The result has two layers: an error, or a success that holds the copy's
 * path or nothing when the source does not qualify. The source disappears only when a copy was
 * made. Contents are checked both by tone strength and, sample for sample, against a simple second
 * implementation.
 */
#include "audio/wav_16k_copy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/audio_test_utils.h"
#include "support/scratch_folder.h"

namespace vantrel::audio {
namespace {

using testing::noise;
using testing::ScratchFolder;

// The copy written the plain way: frame n (the channels' samples together)
// goes to output sample floor(n / (rate / 16000)); each output sample is the
// mean of all samples of its frames, truncated toward zero.
std::vector<std::int16_t> reference_copy(const std::vector<std::int16_t>& interleaved, std::uint32_t rate,
                                         std::uint16_t channels) {
    // 48000 gives exactly 3, but 44100 gives 2.75625, so buckets then hold either two or three
    // frames.
    const double ratio = rate / 16000.0;
    // An ordered map, so the loop that builds the output meets the buckets in time order. A new
    // entry starts with both numbers at zero.
    std::map<std::uint64_t, std::pair<std::int64_t, std::int64_t>> buckets;  // sum, frames
    // Rounded up so that a frame cut short still counts: 100001 stereo samples make 50001 frames.
    const std::size_t frames = (interleaved.size() + channels - 1) / channels;
    for (std::size_t n = 0; n < frames; ++n) {
        // At 44.1 kHz frames 0 to 2 fall into bucket 0, and frame 3 into bucket 1, since 3 /
        // 2.75625 is about 1.09.
        auto& [sum, count] = buckets[static_cast<std::uint64_t>(std::floor(static_cast<double>(n) / ratio))];
        // The second condition stops inside a last frame that lacks some of its channels.
        for (std::size_t c = 0; c < channels && n * channels + c < interleaved.size(); ++c)
            sum += interleaved[n * channels + c];
        ++count;
    }
    std::vector<std::int16_t> out;
    for (const auto& [bucket, sc] : buckets) {
        EXPECT_EQ(bucket, out.size()) << "buckets are consecutive";
        // The divisor counts full frames, so channels missing from a cut last frame weigh in as
        // zeros. Both operands are signed 64-bit, which makes the division truncate toward zero
        // for negative sums too.
        out.push_back(static_cast<std::int16_t>(sc.first / (sc.second * channels)));
    }
    return out;
}

TEST(SixteenKCopyPath, Names) {
    EXPECT_EQ(sixteen_k_copy_path("/a/mic-20250101_120000_ab12cd34.wav"), "/a/mic-20250101_120000_ab12cd34-16k.wav");
    EXPECT_EQ(sixteen_k_copy_path("/a/merged-x.y.wav"), "/a/merged-x.y-16k.wav");
    EXPECT_EQ(sixteen_k_copy_path("/a/noext"), "/a/noext-16k.wav");
    EXPECT_EQ(sixteen_k_copy_path("rel.wav"), "rel-16k.wav");
    // A name that is not valid UTF-8 falls back to "audio", and so does a path with no file name,
    // as in the next check.
    EXPECT_EQ(sixteen_k_copy_path("/a/\xff\xfe.wav"), "/a/audio-16k.wav");
    EXPECT_EQ(sixteen_k_copy_path("/a/"), "/a/audio-16k.wav");
}

TEST(DownsampleTo16k, TonesBecomeSixteenKilohertzMonoWithTheirFrequency) {
    struct Case {
        const char* name;
        std::uint32_t rate;
        std::uint16_t channels;
        std::vector<double> tones;  // one per channel
        std::size_t frames;
        double expected_amplitude;  // of each tone in the copy
    };
    // Averaging the channels keeps a tone present in both at 0.5, but halves one present in a
    // single channel to 0.25. The extra 17 frames and the extra single frame make lengths that do
    // not fill the last bucket.
    const std::vector<Case> cases = {
        {"48 kHz mono", 48000, 1, {440}, 48000 * 3, 0.5},
        {"44.1 kHz mono", 44100, 1, {1000}, 44100 * 3 + 17, 0.5},
        {"48 kHz stereo, same tone", 48000, 2, {440, 440}, 48000 * 3, 0.5},
        {"48 kHz stereo, a tone per channel", 48000, 2, {440, 1000}, 48000 * 3 + 1, 0.25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder dir;
        const auto source = dir / "mic-20250101_120000_ab12cd34.wav";
        std::vector<std::int16_t> interleaved;
        std::vector<std::vector<std::int16_t>> per_channel;
        for (double f : c.tones) per_channel.push_back(testing::sine_tone(f, c.rate, c.frames, 0.5));
        for (std::size_t n = 0; n < c.frames; ++n)
            for (std::uint16_t ch = 0; ch < c.channels; ++ch) interleaved.push_back(per_channel[ch][n]);
        testing::write_pcm16_wav(source, c.channels, c.rate, interleaved);

        auto result = downsample_to_16k(source);
        // The outer check is for failure, the next one for a source that was passed over; the path
        // is dereferenced only after both.
        ASSERT_TRUE(result) << result.error();
        ASSERT_TRUE(result->has_value());
        const auto copy = **result;
        EXPECT_EQ(copy, dir / "mic-20250101_120000_ab12cd34-16k.wav");
        EXPECT_FALSE(std::filesystem::exists(source)) << "the source is deleted after a successful copy";
        // The copy is alone in the folder, so no working file stays behind either.
        EXPECT_EQ(testing::folder_names(dir.path()), std::vector<std::string>{copy.filename().string()});

        const double ratio = c.rate / 16000.0;
        // The bucket of the last frame, plus one, since buckets count from zero. For 144000 frames
        // at ratio 3 this is floor(143999 / 3) + 1 = 48000; one more frame opens a new bucket and
        // gives 48001.
        const auto expected_length = static_cast<std::uint64_t>(std::floor((c.frames - 1) / ratio)) + 1;
        // Checks the formula itself against the plain duration, from which it may differ by at
        // most one sample.
        EXPECT_NEAR(static_cast<double>(expected_length), c.frames / ratio, 1.0);
        auto info = testing::soxi(copy);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->sample_rate, 16000u);
        EXPECT_EQ(info->channels, 1u);
        EXPECT_EQ(info->bits_per_sample, 16u);
        EXPECT_EQ(info->samples, expected_length);
        // A second, independent reader, so that a header only one tool accepts does not pass.
        auto wave = testing::python_wave_info(copy);
        ASSERT_TRUE(wave);
        EXPECT_EQ(wave->frames, expected_length);
        EXPECT_EQ(wave->frame_rate, 16000);

        auto decoded = testing::sox_decode_s16(copy);
        ASSERT_TRUE(decoded);
        // The tolerance leaves room for the averaging, which weakens a tone slightly: by well
        // under one percent at 1000 Hz.
        for (double f : c.tones)
            EXPECT_NEAR(testing::goertzel_amplitude(*decoded, 16000, f), c.expected_amplitude, 0.02);
        // No case contains 2500 Hz, so noticeable strength there would mean that the conversion
        // added sound of its own.
        EXPECT_LT(testing::goertzel_amplitude(*decoded, 16000, 2500), 0.01);

        struct stat st {};
        ASSERT_EQ(stat(copy.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
}

TEST(DownsampleTo16k, SamplesAreTheBucketMeans) {
    struct Case {
        const char* name;
        std::uint32_t rate;
        std::uint16_t channels;
        std::size_t samples;
    };
    // Enough samples to cross the copy's read blocks; odd counts leave a
    // last frame cut short.
    const std::vector<Case> cases = {
        {"22,050 Hz: ratio 1.378", 22050, 1, 70001},
        {"44.1 kHz", 44100, 1, 100003},
        {"48 kHz stereo, odd sample count", 48000, 2, 100001},
        {"96 kHz, three channels", 96000, 3, 90002},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder dir;
        const auto source = dir / "s.wav";
        const auto input = noise(c.samples, c.rate + c.channels);
        testing::write_pcm16_wav(source, c.channels, c.rate, input);
        auto result = downsample_to_16k(source);
        ASSERT_TRUE(result && result->has_value());
        auto decoded = testing::sox_decode_s16(**result);
        ASSERT_TRUE(decoded);
        // Exact equality, with no tolerance: on noise, a frame put into the wrong bucket, or lost
        // between two read blocks, shifts the means from there on.
        EXPECT_EQ(*decoded, reference_copy(input, c.rate, c.channels));
    }
}

TEST(DownsampleTo16k, FilesThatDoNotQualifyAreLeftAlone) {
    struct Case {
        const char* name;
        testing::RawWavFormat format;
    };
    // The format fields are tag, channels, rate and bits per sample; tag 1 is integer PCM and tag
    // 3 is float. A source is passed over when its rate is not above 16 kHz or when its samples
    // are not 16-bit integers, even if it is stereo.
    const std::vector<Case> cases = {
        {"16 kHz mono", {1, 1, 16000, 16}},   {"16 kHz stereo", {1, 2, 16000, 16}},
        {"8 kHz mono", {1, 1, 8000, 16}},     {"48 kHz 32-bit float", {3, 1, 48000, 32}},
        {"48 kHz 24-bit", {1, 1, 48000, 24}}, {"48 kHz 8-bit", {1, 1, 48000, 8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder dir;
        const auto source = dir / "s.wav";
        // 4800 bytes divide evenly into frames of each format listed, so the format is the sole
        // reason to pass the file over.
        const auto bytes = testing::wav_file_bytes(c.format, std::vector<std::uint8_t>(4800, 0x11));
        testing::write_bytes(source, bytes);
        auto result = downsample_to_16k(source);
        ASSERT_TRUE(result) << result.error();
        // Success without a path: a source that does not qualify is not an error, and callers must
        // keep using the original file.
        EXPECT_FALSE(result->has_value());
        EXPECT_EQ(testing::read_bytes(source), bytes);
        EXPECT_EQ(testing::folder_names(dir.path()), std::vector<std::string>{"s.wav"});
    }
}

TEST(DownsampleTo16k, UnreadableFilesGiveTheReadersTextAndKeepTheSource) {
    const auto header = testing::wav_header({1, 1, 48000, 16}, 0, 0);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string error;
    };
    // The 30 bytes of the cut header are the 12-byte preamble, the 8-byte chunk header and only 10
    // of the 16 format bytes.
    const std::vector<Case> cases = {
        {"empty", {}, "not a WAV file (0 bytes)"},
        {"garbage", std::vector<std::uint8_t>(5000, 0x42), "not a WAV file (no RIFF/WAVE signature)"},
        {"cut inside the header", std::vector<std::uint8_t>(header.begin(), header.begin() + 30),
         "truncated fmt chunk"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder dir;
        const auto source = dir / "s.wav";
        testing::write_bytes(source, c.bytes);
        auto result = downsample_to_16k(source);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.error);
        EXPECT_EQ(testing::read_bytes(source), c.bytes);
        EXPECT_EQ(testing::folder_names(dir.path()), std::vector<std::string>{"s.wav"});
    }
    ScratchFolder dir;
    // A file that cannot be opened gives the system's own message instead of one about the WAV
    // format.
    EXPECT_EQ(downsample_to_16k(dir / "missing.wav").error(), "No such file or directory (os error 2)");
}

TEST(DownsampleTo16k, AFailedOrInterruptedCopyLeavesTheSourceAndNoCopy) {
    ScratchFolder dir;
    const auto source = dir / "s.wav";
    // Ten seconds at 48 kHz shrink to 160,000 samples, a copy of about 320 kB, so a limit of 100
    // kB strikes well after writing has begun.
    testing::write_pcm16_wav(source, 1, 48000, testing::sine_tone(440, 48000, 48000 * 10));
    const auto original = testing::read_bytes(source);

    // The disk refuses the copy's writes beyond 100 kB (a full disk).
    const int failed = testing::run_in_child(
        [&] {
            auto result = downsample_to_16k(source);
            if (result) return 1;
            return result.error() == "File too large (os error 27)" ? 0 : 2;
        },
        100'000);
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(testing::read_bytes(source), original);
    EXPECT_EQ(testing::folder_names(dir.path()), std::vector<std::string>{"s.wav"});

    // No byte fits, then half of the header: the copy cannot even be created.
    for (std::uint64_t limit : {0, 20}) {
        SCOPED_TRACE(limit);
        const int created = testing::run_in_child(
            [&] {
                auto result = downsample_to_16k(source);
                return !result && result.error() == "File too large (os error 27)" ? 0 : 1;
            },
            limit);
        EXPECT_EQ(created, 0);
        EXPECT_EQ(testing::folder_names(dir.path()), std::vector<std::string>{"s.wav"});
    }

    // The process dies in the middle of writing the copy.
    const int killed = testing::run_in_child([&] { return downsample_to_16k(source) ? 0 : 1; }, 100'000, true);
    // SIGXFSZ is the signal for a write beyond the file size limit; a death by signal is reported
    // as 128 plus its number.
    EXPECT_EQ(killed, 128 + SIGXFSZ);
    EXPECT_EQ(testing::read_bytes(source), original);
    // The folder's listing is not compared here, unlike above, as a killed process cannot remove
    // its unfinished work.
    EXPECT_FALSE(std::filesystem::exists(dir / "s-16k.wav")) << "only a finished copy carries the copy's name";
}

}  // namespace
}  // namespace vantrel::audio
