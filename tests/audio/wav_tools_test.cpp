/*
 * Builds WAV files byte by byte, with chosen header sizes, patched bytes and cut lengths, and
 * checks how repair_wav_header, validate_wav and wav_duration_secs answer. Most tests are tables:
 * a row holds the input bytes and the expected value or exact error text, and one loop writes the
 * bytes to a scratch file, calls the function and compares. In the rows, size fields in the header
 * and real length of the file are set apart from each other, because the expected results follow
 * the real length. The error texts are compared in full, so a change of wording in the tools has
 * to be made here too.
 */
#include "audio/wav_tools.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/audio_test_utils.h"
#include "support/scratch_folder.h"

namespace vantrel::audio {
namespace {

using testing::RawWavFormat;
using testing::read_bytes;
using testing::ScratchFolder;
using testing::wav_header;
using testing::write_bytes;

// PCM, one channel, 48,000 samples a second, 16 bits: 96,000 bytes of audio make one second. The
// expected durations and sizes below rest on this.
const RawWavFormat kMono48k{1, 1, 48000, 16};

// Reads a little-endian 32-bit field, the byte order of WAV sizes: bytes 36, 1, 0, 0 give 36 + 256
// = 292. The casts come before the shifts so that a high top byte is not shifted into the sign bit
// of an int. An offset too near the end throws from at() and fails the test.
std::uint32_t u32_at(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    return static_cast<std::uint32_t>(bytes.at(offset)) | (static_cast<std::uint32_t>(bytes.at(offset + 1)) << 8) |
           (static_cast<std::uint32_t>(bytes.at(offset + 2)) << 16) |
           (static_cast<std::uint32_t>(bytes.at(offset + 3)) << 24);
}

// A header with the given size fields followed by `data_bytes` bytes of audio.
std::vector<std::uint8_t> file_with(const RawWavFormat& format, std::uint32_t riff, std::uint32_t data,
                                    std::size_t data_bytes) {
    auto bytes = wav_header(format, riff, data);
    // Neighbouring bytes differ (0, 7, 14, ...) and the pattern wraps at 256, so a moved or
    // overwritten stretch of audio shows up in a byte comparison; a run of zeros would hide it.
    for (std::size_t i = 0; i < data_bytes; ++i) bytes.push_back(static_cast<std::uint8_t>(i * 7));
    return bytes;
}

// Works on its own copy, so calls can be nested to put two faults in one file. The patch
// overwrites and never lengthens: running past the end throws from at().
std::vector<std::uint8_t> patched(std::vector<std::uint8_t> bytes, std::size_t offset,
                                  std::initializer_list<int> patch) {
    for (int b : patch) bytes.at(offset++) = static_cast<std::uint8_t>(b);
    return bytes;
}

// A format chunk of 18 bytes: the data chunk then starts at offset 38.
std::vector<std::uint8_t> extended_fmt_file(std::size_t data_bytes) {
    auto bytes = wav_header(kMono48k, 0, 0);
    // Offset 16 holds the low byte of the format chunk's size, so 16 becomes 18. The two bytes
    // inserted at 36 then match that size and push the data tag from 36 to 38. A reader that
    // expects the tag at 36 finds 0, 0, 'd', 'a', which is the [0, 0, 100, 97] in the expected
    // errors.
    bytes[16] = 18;
    bytes.insert(bytes.begin() + 36, {0, 0});
    for (std::size_t i = 0; i < data_bytes; ++i) bytes.push_back(0);
    return bytes;
}

// Covers the three outcomes of a repair: an error, success with nothing to change (false), and
// success with the sizes rewritten (true). The first two must leave the file as it was and print
// nothing.
TEST(RepairWavHeader, Cases) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string error;  // empty: success
        bool repaired = false;
        std::uint32_t riff_after = 0;  // checked when repaired
        std::uint32_t data_after = 0;
    };
    // The right sizes come from the file's length: RIFF is length - 8 and data is length - 44.
    // With 9600 audio bytes the file has 9644, so RIFF is 9636 (9600 + 36) and data is 9600. The
    // row with 99999 and 99963 shows that sizes too large for the file are brought down as well:
    // 144 bytes give 136 and 100.
    const std::vector<Case> cases = {
        {"cut by a crash: zero sizes", file_with(kMono48k, 0, 0, 9600), "", true, 9600 + 36, 9600},
        {"only the data size is wrong", file_with(kMono48k, 9600 + 36, 0, 9600), "", true, 9600 + 36, 9600},
        {"sizes from a longer file", file_with(kMono48k, 99999, 99963, 100), "", true, 136, 100},
        {"header of 44 bytes, zero sizes", file_with(kMono48k, 0, 0, 0), "", true, 36, 0},
        {"already right", file_with(kMono48k, 136, 100, 100), "", false},
        {"empty file", {}, "fichier trop petit (0 bytes)"},
        {"shorter than a header", std::vector<std::uint8_t>(43, 'R'), "fichier trop petit (43 bytes)"},
        {"not RIFF", patched(file_with(kMono48k, 0, 0, 100), 0, {'R', 'I', 'F', 'X'}),
         "header WAV non standard (sigs: [82, 73, 70, 88] [87, 65, 86, 69] [100, 97, 116, 97]) — pas de réparation "
         "tentée"},
        {"not WAVE", patched(file_with(kMono48k, 0, 0, 100), 8, {'A', 'V', 'I', ' '}),
         "header WAV non standard (sigs: [82, 73, 70, 70] [65, 86, 73, 32] [100, 97, 116, 97]) — pas de réparation "
         "tentée"},
        {"garbage", std::vector<std::uint8_t>(200, 0xAB),
         "header WAV non standard (sigs: [171, 171, 171, 171] [171, 171, 171, 171] [171, 171, 171, 171]) — pas de "
         "réparation tentée"},
        {"data chunk not at 36", extended_fmt_file(100),
         "header WAV non standard (sigs: [82, 73, 70, 70] [87, 65, 86, 69] [0, 0, 100, 97]) — pas de réparation "
         "tentée"},
    };
    ScratchFolder dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one path, so write_bytes has to replace the whole previous file: the
        // empty row comes straight after one of 144 bytes and expects 0.
        const auto path = dir / "r.wav";
        write_bytes(path, c.bytes);
        ::testing::internal::CaptureStdout();
        auto result = repair_wav_header(path);
        const std::string printed = ::testing::internal::GetCapturedStdout();
        const auto after = read_bytes(path);
        if (!c.error.empty()) {
            // ASSERT rather than EXPECT, because error() may only be read when the result holds no
            // value.
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), c.error);
            EXPECT_EQ(after, c.bytes) << "a file that is not repaired is never changed";
            EXPECT_EQ(printed, "");
            continue;
        }
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(*result, c.repaired);
        if (!c.repaired) {
            EXPECT_EQ(after, c.bytes);
            EXPECT_EQ(printed, "");
            continue;
        }
        EXPECT_EQ(u32_at(after, 4), c.riff_after);
        EXPECT_EQ(u32_at(after, 40), c.data_after);
        // The old sizes are taken from the row's input, since the file on disk already holds the
        // new ones.
        EXPECT_EQ(printed, "[REPAIR] " + path.string() + " : RIFF size " + std::to_string(u32_at(c.bytes, 4)) + " → " +
                               std::to_string(c.riff_after) + ", data size " + std::to_string(u32_at(c.bytes, 40)) +
                               " → " + std::to_string(c.data_after) + "\n");
        // Only the two size fields change.
        auto expected = c.bytes;
        // Both size fields were checked above, so they are copied into the expectation. Any other
        // difference, a changed audio byte or a new length, then fails the comparison.
        for (std::size_t i = 0; i < 4; ++i) {
            expected[4 + i] = after[4 + i];
            expected[40 + i] = after[40 + i];
        }
        EXPECT_EQ(after, expected);
        // A second repair finds nothing to do.
        auto again = repair_wav_header(path);
        ASSERT_TRUE(again);
        EXPECT_FALSE(*again);
    }
    EXPECT_EQ(repair_wav_header(dir / "missing.wav").error(), "No such file or directory (os error 2)");
}

// Checks the repair from outside: a header with zero sizes is followed by 48,000 samples, and
// after the repair two separate readers must both report all 48,000. At this rate that is one
// second, or 96,000 bytes of data.
TEST(RepairWavHeader, ARepairedCrashFileReadsWholeInOtherTools) {
    ScratchFolder dir;
    const auto path = dir / "mic.wav";
    const auto tone = testing::sine_tone(440, 48000, 48000);
    auto bytes = wav_header(kMono48k, 0, 0);
    auto pcm = testing::pcm16_bytes(tone);
    bytes.insert(bytes.end(), pcm.begin(), pcm.end());
    write_bytes(path, bytes);

    ASSERT_TRUE(repair_wav_header(path).value());
    auto info = testing::soxi(path);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->samples, 48000u);
    auto wave = testing::python_wave_info(path);
    ASSERT_TRUE(wave);
    EXPECT_EQ(wave->frames, 48000u);
    EXPECT_EQ(wave->frame_rate, 48000);
}

// The size fields hold 32 bits, so larger values must stop at 0xFFFFFFFF. Without the cap they
// would wrap: a file of 5,000,000,000 bytes would claim 705,032,660 bytes of data.
TEST(RepairWavHeader, SizesAboveFourGibibytesAreCapped) {
    struct Case {
        std::uint64_t file_size;
        std::uint32_t riff;
        std::uint32_t data;
    };
    // The first two rows sit on the edge of the data field: 4,294,967,338 - 44 is 0xFFFFFFFE and
    // still fits, one byte more gives exactly 0xFFFFFFFF. RIFF is length - 8, already too large in
    // both, so it is capped in every row.
    const std::vector<Case> cases = {
        {4'294'967'338ull, 0xFFFFFFFFu, 0xFFFFFFFEu},
        {4'294'967'339ull, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {5'000'000'000ull, 0xFFFFFFFFu, 0xFFFFFFFFu},
    };
    ScratchFolder dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file_size);
        const auto path = dir / "big.wav";
        write_bytes(path, wav_header(kMono48k, 0, 0));
        // Growing the file this way leaves a hole that reads as zeros, so gigabytes of length need
        // hardly any disk space.
        ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(c.file_size)), 0);  // sparse
        ::testing::internal::CaptureStdout();
        auto result = repair_wav_header(path);
        ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(result) << result.error();
        EXPECT_TRUE(*result);
        // Only the header is read back; loading the whole file as the other tests do would take
        // gigabytes of memory.
        std::vector<std::uint8_t> head(44);
        FILE* f = fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(fread(head.data(), 1, 44, f), 44u);
        fclose(f);
        EXPECT_EQ(u32_at(head, 4), c.riff);
        EXPECT_EQ(u32_at(head, 40), c.data);
        std::filesystem::remove(path);
    }
}

// Pins the order of the checks: file size, RIFF, WAVE, the data tag at 36, the parameters, then
// the length of the audio. Rows with two faults expect the message of the earlier check, so
// swapping two checks fails here even if each still works.
TEST(ValidateWav, EachRejectionInOrderAndTheThresholds) {
    ScratchFolder dir;
    // A folder passes the size check where folders take a block (ext4: 4096
    // bytes) and then cannot be read.
    const auto folder = dir / "folder.wav";
    std::filesystem::create_directory(folder);
    struct stat st {};
    ::stat(folder.c_str(), &st);
    // Some file systems report a small size for a folder. There the size check would answer first
    // and the read error could not be reached, so that expectation is skipped.
    const bool folder_is_big = st.st_size >= 1024;

    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string error;  // empty: valid
        std::uint64_t data_bytes = 0;
    };
    // The limits are tested on both sides. A file of 1023 bytes is too small, while 1024 passes
    // that check and fails on its 1024 - 44 = 980 audio bytes; likewise 23,999 audio bytes are
    // refused and 24,000 accepted. 24,001 passes too, although it is not a whole number of 16-bit
    // samples.
    const std::vector<Case> cases = {
        {"empty", {}, "fichier trop petit (0 bytes, < 1024 attendus)"},
        {"bare 44-byte header", file_with(kMono48k, 36, 0, 0), "fichier trop petit (44 bytes, < 1024 attendus)"},
        {"1023 bytes", file_with(kMono48k, 0, 0, 1023 - 44), "fichier trop petit (1023 bytes, < 1024 attendus)"},
        {"1023 bytes of garbage: the size comes first", std::vector<std::uint8_t>(1023, 0xAB),
         "fichier trop petit (1023 bytes, < 1024 attendus)"},
        {"1024 bytes, sound header", file_with(kMono48k, 0, 0, 1024 - 44),
         "audio trop court (980 bytes data, < 24000 = ~0.5s à 48k/16/mono)"},
        {"1025 bytes, sound header", file_with(kMono48k, 0, 0, 1025 - 44),
         "audio trop court (981 bytes data, < 24000 = ~0.5s à 48k/16/mono)"},
        {"not RIFF", patched(file_with(kMono48k, 0, 0, 30000), 0, {'R', 'I', 'F', 'X'}),
         "signature RIFF manquante ([82, 73, 70, 88])"},
        {"not RIFF and not WAVE: RIFF first",
         patched(file_with(kMono48k, 0, 0, 30000), 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
         "signature RIFF manquante ([0, 0, 0, 0])"},
        {"not WAVE", patched(file_with(kMono48k, 0, 0, 30000), 8, {'W', 'A', 'V', 'X'}),
         "signature WAVE manquante ([87, 65, 86, 88])"},
        {"data chunk not at 36", extended_fmt_file(30000),
         "chunk data manquant ([0, 0, 100, 97]) — header non-standard ?"},
        {"no data tag and zero channels: the tag first",
         patched(patched(file_with(kMono48k, 0, 0, 30000), 36, {'L', 'I', 'S', 'T'}), 22, {0, 0}),
         "chunk data manquant ([76, 73, 83, 84]) — header non-standard ?"},
        {"zero channels", patched(file_with(kMono48k, 0, 0, 30000), 22, {0, 0}),
         "params WAV invalides (channels=0, sr=48000, bps=16)"},
        {"zero rate", patched(file_with(kMono48k, 0, 0, 30000), 24, {0, 0, 0, 0}),
         "params WAV invalides (channels=1, sr=0, bps=16)"},
        {"zero bits", patched(file_with(kMono48k, 0, 0, 30000), 34, {0, 0}),
         "params WAV invalides (channels=1, sr=48000, bps=0)"},
        {"zero params and too short: the params first", patched(file_with(kMono48k, 0, 0, 2000), 34, {0, 0}),
         "params WAV invalides (channels=1, sr=48000, bps=0)"},
        {"23,999 data bytes", file_with(kMono48k, 0, 0, 23999),
         "audio trop court (23999 bytes data, < 24000 = ~0.5s à 48k/16/mono)"},
        {"24,000 data bytes", file_with(kMono48k, 0, 0, 24000), "", 24000},
        {"24,001 data bytes", file_with(kMono48k, 0, 0, 24001), "", 24001},
        {"header sizes are not used", file_with(kMono48k, 5, 5, 50000), "", 50000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir / "v.wav";
        write_bytes(path, c.bytes);
        auto result = validate_wav(path);
        if (c.error.empty()) {
            ASSERT_TRUE(result) << result.error();
            // The value is the file's length less 44, not the header's data field: the last row
            // writes 5 in both size fields and still expects 50,000.
            EXPECT_EQ(*result, c.data_bytes);
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), c.error);
        }
    }
    EXPECT_EQ(validate_wav(dir / "missing.wav").error(), "stat échec (No such file or directory (os error 2))");
    if (folder_is_big) {
        // Linux lets a folder be opened for reading and refuses only the read itself, so this
        // reaches the step after open.
        EXPECT_EQ(validate_wav(folder).error(), "read header échec (Is a directory (os error 21))");
    }

    // A process out of file descriptors can still stat the file but not open it.
    const auto good = dir / "good.wav";
    write_bytes(good, file_with(kMono48k, 0, 0, 30000));
    // The limit applies to a whole process, and a lowered hard limit cannot normally be raised
    // again, so it is set in a child. The verdict comes back as the exit code, 0 for the expected
    // error.
    const int code = testing::run_in_child([&] {
        // Descriptor numbers must stay below 3, and 0 to 2 are the standard streams, so the next
        // open fails with error 24 while stat, which needs no descriptor, still works.
        rlimit limit{3, 3};
        setrlimit(RLIMIT_NOFILE, &limit);
        auto result = validate_wav(good);
        return !result && result.error() == "open échec (Too many open files (os error 24))" ? 0 : 1;
    });
    EXPECT_EQ(code, 0);
}

// Unlike validate_wav, a short file is no error here: a bare header lasts 0 seconds.
TEST(WavDurationSecs, Cases) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string error;  // empty: success
        std::uint64_t seconds = 0;
    };
    // The expected seconds are audio bytes divided by rate × channels × whole bytes per sample,
    // rounded down: 959,999 / 96,000 gives 9, and 529,205 / 176,400 gives 3. Samples of 4 bits
    // make 0 whole bytes, so that row expects an error in place of a division by zero.
    const std::vector<Case> cases = {
        {"10 s at 48 kHz mono", file_with(kMono48k, 0, 0, 960000), "", 10},
        {"one byte short of 10 s", file_with(kMono48k, 0, 0, 959999), "", 9},
        {"44.1 kHz stereo", file_with({1, 2, 44100, 16}, 0, 0, 176400 * 3 + 5), "", 3},
        {"8-bit", file_with({1, 1, 8000, 8}, 0, 0, 16000), "", 2},
        {"the header's sizes are ignored", file_with(kMono48k, 36, 0, 96000 * 2), "", 2},
        {"bare header", file_with(kMono48k, 36, 0, 0), "", 0},
        {"4-bit samples", file_with({1, 1, 48000, 4}, 0, 0, 1000), "bytes_per_sec = 0"},
        {"zero channels", patched(file_with(kMono48k, 0, 0, 100), 22, {0, 0}), "invalid WAV params"},
        {"zero rate", patched(file_with(kMono48k, 0, 0, 100), 24, {0, 0, 0, 0}), "invalid WAV params"},
        {"not RIFF", patched(file_with(kMono48k, 0, 0, 100), 0, {'R', 'I', 'F', 'X'}), "not a WAV file"},
        {"not WAVE", patched(file_with(kMono48k, 0, 0, 100), 8, {'W', 'A', 'V', 'X'}), "not a WAV file"},
        {"empty", {}, "unexpected end of file (0 of 44 header bytes)"},
        {"shorter than a header", std::vector<std::uint8_t>(20, 0), "unexpected end of file (20 of 44 header bytes)"},
    };
    ScratchFolder dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir / "d.wav";
        write_bytes(path, c.bytes);
        auto result = wav_duration_secs(path);
        if (c.error.empty()) {
            ASSERT_TRUE(result) << result.error();
            EXPECT_EQ(*result, c.seconds);
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), c.error);
        }
    }
    // The system's text comes without a prefix, where validate_wav puts the failed step in front.
    EXPECT_EQ(wav_duration_secs(dir / "missing.wav").error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace vantrel::audio
