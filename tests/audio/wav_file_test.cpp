/*
 * Tests the WAV writer and reader, both against each other and against outside tools and hand-made
 * bytes. The writer buffers samples and starts with zero sizes in the header; finalising, or being
 * destroyed, fills them in, while a sync records only what has already been flushed. The reader
 * walks the chunks, takes a zero or oversized data size as meaning up to the end of the file, and
 * reports malformed input as an error text. Crashes are imitated by child processes that leave
 * through _exit, which skips the destructors and thus the finalising.
 */
#include "audio/wav_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "audio/wav_format.h"
#include "support/audio_test_utils.h"
#include "support/scratch_folder.h"

namespace vantrel::audio {
namespace {

using testing::read_bytes;
using testing::ScratchFolder;
using testing::write_bytes;

// Reads a little-endian number whatever the host's byte order. Each byte is widened before its
// shift, because shifting a promoted int by 24 could reach the sign bit; at() throws if the file
// is shorter than expected.
std::uint32_t u32_at(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    return static_cast<std::uint32_t>(bytes.at(offset)) | (static_cast<std::uint32_t>(bytes.at(offset + 1)) << 8) |
           (static_cast<std::uint32_t>(bytes.at(offset + 2)) << 16) |
           (static_cast<std::uint32_t>(bytes.at(offset + 3)) << 24);
}

// Reads in blocks until the reader returns 0, its sign for the end. An error marks the test as
// failed and ends the loop with what was read so far, so a broken reader cannot make it run
// forever.
std::vector<std::int16_t> read_all_i16(WavReader& reader) {
    std::vector<std::int16_t> all;
    std::vector<std::int16_t> block(1000);
    while (true) {
        auto n = reader.read_i16(block);
        EXPECT_TRUE(n.has_value()) << n.error();
        if (!n || *n == 0) return all;
        all.insert(all.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(*n));
    }
}

TEST(WavWriter, WritesTheCanonicalHeaderThatOtherToolsRead) {
    ScratchFolder dir;
    const auto path = dir / "tone.wav";
    const auto tone = testing::sine_tone(440, 44100, 44100, 0.5, 2);
    {
        auto writer = WavWriter::create(path, 2, 44100);
        ASSERT_TRUE(writer) << writer.error();
        // Written in uneven runs, so the internal buffer fills and flushes
        // several times.
        std::span<const std::int16_t> rest(tone);
        while (!rest.empty()) {
            // 7777 is odd, so runs end in the middle of a stereo frame; the writer has to accept
            // that. The 88200 values take eleven full runs and one of 2653.
            auto run = rest.first(std::min<std::size_t>(rest.size(), 7777));
            ASSERT_TRUE(writer->write_samples(run));
            rest = rest.subspan(run.size());
        }
        // Finalised by hand because a destructor could not report a failure.
        ASSERT_TRUE(writer->finalize());
    }

    // Byte for byte what an independent encoder of the 44-byte layout gives.
    const auto expected = testing::wav_file_bytes({1, 2, 44100, 16}, testing::pcm16_bytes(tone));
    EXPECT_EQ(read_bytes(path), expected);

    auto info = testing::soxi(path);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->sample_rate, 44100u);
    EXPECT_EQ(info->channels, 2u);
    EXPECT_EQ(info->bits_per_sample, 16u);
    // Counted per channel: 88200 values in two channels are 44100.
    EXPECT_EQ(info->samples, 44100u);
    EXPECT_EQ(info->encoding, "Signed Integer PCM");
    auto wave = testing::python_wave_info(path);
    ASSERT_TRUE(wave);
    EXPECT_EQ(wave->frames, 44100u);
    EXPECT_EQ(wave->sample_width, 2);

    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(WavWriter, FinalisesWhenDroppedAndRefusesWritesAfterFinalise) {
    ScratchFolder dir;
    const auto path = dir / "dropped.wav";
    const std::vector<std::int16_t> samples(1000, 123);
    {
        // The writer lives only in this block; leaving it without finalize() is what is being
        // tested.
        auto writer = WavWriter::create(path, 1, 48000);
        ASSERT_TRUE(writer);
        ASSERT_TRUE(writer->write_samples(samples));
    }
    auto bytes = read_bytes(path);
    ASSERT_EQ(bytes.size(), 44u + 2000u);
    // The RIFF size at offset 4 leaves out its own 8-byte chunk header, so it is 44 - 8 = 36 plus
    // the data. The data size at offset 40 counts the sample bytes alone.
    EXPECT_EQ(u32_at(bytes, 4), 36u + 2000u);
    EXPECT_EQ(u32_at(bytes, 40), 2000u);

    auto writer = WavWriter::create(dir / "finished.wav", 1, 48000);
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->finalize());
    // Once finalised, the writer reports failure for a further sample and for a second finalize().
    EXPECT_FALSE(writer->write_sample(1));
    EXPECT_FALSE(writer->finalize());
}

TEST(WavWriter, AFileCutByACrashKeepsZeroSizesAndItsSamples) {
    ScratchFolder dir;
    const auto path = dir / "crash.wav";
    const auto tone = testing::sine_tone(440, 48000, 48000);
    ASSERT_EQ(testing::run_in_child([&]() -> int {
                  auto writer = WavWriter::create(path, 1, 48000);
                  // The flush matters: samples still in the writer's buffer would be lost with the
                  // process.
                  if (!writer || !writer->write_samples(tone) || !writer->flush()) _exit(1);
                  _exit(0);  // the process ends without the writer being finalised
              }),
              0);

    auto bytes = read_bytes(path);
    ASSERT_EQ(bytes.size(), 44u + 96000u);
    // Both sizes are still the zeros written at creation, although all 96000 data bytes are
    // present.
    EXPECT_EQ(u32_at(bytes, 4), 0u);
    EXPECT_EQ(u32_at(bytes, 40), 0u);

    // Our reader takes a zero data size as "up to the end of the file".
    auto reader = WavReader::open(path);
    ASSERT_TRUE(reader) << reader.error();
    EXPECT_EQ(reader->total_samples(), 48000u);
    EXPECT_EQ(read_all_i16(*reader), tone);
}

TEST(WavWriter, ASyncToTheDeviceWritesTheSizesOfWhatTheFileHoldsWhileAnotherThreadWrites) {
    ScratchFolder dir;
    const auto path = dir / "synced.wav";
    const auto tone = testing::sine_tone(440, 48000, 480'000);  // 10 s
    // Each exit code names the step that failed: 1 creating, 2 syncing alongside, 3 writing, 4
    // flushing, 5 the final write and sync.
    ASSERT_EQ(testing::run_in_child([&]() -> int {
                  auto writer = WavWriter::create(path, 1, 48000);
                  if (!writer) _exit(1);
                  // One thread writes in 10 ms runs, handing them over every 100 ms;
                  // another syncs all along.
                  std::atomic<bool> writing{true};
                  // Shares the writer with the main thread without a lock of its own, so
                  // sync_to_device must tolerate concurrent writes and flushes.
                  std::jthread syncer([&] {
                      while (writing.load())
                          if (!writer->sync_to_device()) _exit(2);
                  });
                  std::span<const std::int16_t> rest(tone);
                  for (int run = 1; !rest.empty(); ++run) {
                      auto piece = rest.first(std::min<std::size_t>(rest.size(), 480));
                      if (!writer->write_samples(piece)) _exit(3);
                      if (run % 10 == 0 && !writer->flush()) _exit(4);
                      rest = rest.subspan(piece.size());
                  }
                  if (!writer->flush()) _exit(4);
                  // Cleared before the join, which would otherwise wait forever on the syncer's
                  // loop.
                  writing.store(false);
                  // Joined before the last run, so that the sync below is the final one and its
                  // header is what the test reads.
                  syncer.join();
                  // The last run, buffered, is not in the file yet: not in the sizes either.
                  const auto last = testing::sine_tone(440, 48000, 480);
                  // The sync does not flush: these 480 samples stay in the buffer, and the file
                  // keeps 960,000 data bytes rather than 960,960.
                  if (!writer->write_samples(last) || !writer->sync_to_device()) _exit(5);
                  _exit(0);  // no finalisation, as in a crash
              }),
              0);

    const auto bytes = read_bytes(path);
    ASSERT_EQ(bytes.size(), 44u + 960'000u);
    EXPECT_EQ(u32_at(bytes, 40), 960'000u) << "the sizes of every sample handed over, and only those";
    EXPECT_EQ(u32_at(bytes, 4), 960'036u);
    const auto expected = testing::wav_file_bytes({1, 1, 48000, 16}, testing::pcm16_bytes(tone));
    EXPECT_EQ(bytes, expected) << "a header and samples as the finalised file would have them";
}

TEST(WavReader, ReadsOtherPcmLayoutsAndSampleWidths) {
    ScratchFolder dir;
    // A LIST chunk before the data and an 18-byte format chunk.
    std::vector<std::uint8_t> file;
    auto put = [&](std::initializer_list<int> bytes) {
        for (int b : bytes) file.push_back(static_cast<std::uint8_t>(b));
    };
    put({'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'});
    // Little-endian fields: chunk size 18, tag 1, one channel, 0xBB80 = 48000 Hz, 0x17700 = 96000
    // bytes per second, 2 bytes per frame, 16 bits, and an extension of length 0.
    put({'f', 'm', 't', ' ', 18, 0, 0, 0, 1, 0, 1, 0, 0x80, 0xBB, 0, 0, 0, 0x77, 1, 0, 2, 0, 16, 0, 0, 0});
    // The declared 5 bytes are followed by one pad byte, which the size does not count. A reader
    // that skipped only 5 would look for the next chunk one byte too early.
    put({'L', 'I', 'S', 'T', 5, 0, 0, 0, 'x', 'x', 'x', 'x', 'x', 0});  // odd size, padded
    put({'d', 'a', 't', 'a', 6, 0, 0, 0, 1, 0, 0xFF, 0xFF, 0, 0x80});
    put({'t', 'a', 'i', 'l', 2, 0, 0, 0, 9, 9});  // a chunk after the data is not audio
    write_bytes(dir / "list.wav", file);
    auto reader = WavReader::open(dir / "list.wav");
    ASSERT_TRUE(reader) << reader.error();
    EXPECT_EQ(reader->spec().sample_rate, 48000u);
    EXPECT_EQ(read_all_i16(*reader), (std::vector<std::int16_t>{1, -1, -32768}));

    struct WidthCase {
        std::uint16_t bits;
        std::vector<std::uint8_t> data;
        std::vector<std::int32_t> expected;
        bool readable_as_i16;
    };
    // 8-bit samples are unsigned around 128, so 0 becomes -128. Wider ones are signed and
    // little-endian: the bytes 00 00 80 are 0x800000, which must be sign-extended to -8388608.
    // Values keep their own width's scale and are not stretched to 32 bits.
    const std::vector<WidthCase> cases = {
        {8, {0, 128, 255}, {-128, 0, 127}, true},
        {24, {0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80, 0x01, 0, 0}, {8388607, -8388608, 1}, false},
        {32, {0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0x80}, {2147483647, INT32_MIN}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        const auto path = dir / ("w" + std::to_string(c.bits) + ".wav");
        write_bytes(path, testing::wav_file_bytes({1, 1, 48000, c.bits}, c.data));
        auto r = WavReader::open(path);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(r->can_read_i16(), c.readable_as_i16);
        // Larger than any case's data, so the returned count, not the vector's size, tells how
        // many values are real.
        std::vector<std::int32_t> out(10);
        auto n = r->read_i32(out);
        ASSERT_TRUE(n);
        out.resize(*n);
        EXPECT_EQ(out, c.expected);
    }
}

TEST(WavReader, BadFilesGiveErrorsNotCrashes) {
    ScratchFolder dir;
    const auto good = testing::wav_file_bytes({1, 1, 48000, 16},
                                              testing::pcm16_bytes(std::vector<std::int16_t>(10, 5)));
    // Returns a copy of the valid file with some bytes overwritten, leaving the original intact.
    // The patch must fit inside the file, as the copy does not extend it.
    auto with = [&](std::size_t offset, std::vector<std::uint8_t> patch) {
        auto b = good;
        std::copy(patch.begin(), patch.end(), b.begin() + static_cast<std::ptrdiff_t>(offset));
        return b;
    };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* error;
    };
    // The slices end at 12 bytes, after the preamble; at 30, inside the format fields; and at 36,
    // just before the data chunk. The patched offsets are 16 for the format chunk's size, 20 for
    // the tag, 22 for the channels and 24 for the rate. An oversized format chunk still has its
    // fields read, but the next chunk would start beyond the end, hence "no data chunk".
    const std::vector<Case> cases = {
        {"empty", {}, "not a WAV file (0 bytes)"},
        {"shorter than the preamble", {'R', 'I', 'F', 'F', 0}, "not a WAV file (5 bytes)"},
        {"not RIFF", with(0, {'R', 'I', 'F', 'X'}), "not a WAV file (no RIFF/WAVE signature)"},
        {"no chunks", std::vector<std::uint8_t>(good.begin(), good.begin() + 12), "no fmt chunk"},
        {"format chunk cut", std::vector<std::uint8_t>(good.begin(), good.begin() + 30), "truncated fmt chunk"},
        {"no data chunk", std::vector<std::uint8_t>(good.begin(), good.begin() + 36), "no data chunk"},
        {"zero channels", with(22, {0, 0}), "invalid WAV params (channels=0, sr=48000, bps=16)"},
        {"zero rate", with(24, {0, 0, 0, 0}), "invalid WAV params (channels=1, sr=0, bps=16)"},
        {"float 16 bits", with(20, {3, 0}), "unsupported WAV format (tag 3, 16 bits)"},
        {"chunk size beyond the file", with(16, {0xFF, 0xFF, 0xFF, 0xFF}), "no data chunk"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir / "bad.wav";
        write_bytes(path, c.bytes);
        auto reader = WavReader::open(path);
        ASSERT_FALSE(reader);
        EXPECT_EQ(reader.error(), c.error);
    }
    EXPECT_EQ(WavReader::open(dir / "missing.wav").error(), "No such file or directory (os error 2)");
    // Linux lets a folder be opened for reading, so the reader has to refuse it by its type.
    EXPECT_EQ(WavReader::open(dir.path()).error(), "not a regular file");
}

TEST(WavReader, DataSizeRules) {
    ScratchFolder dir;
    const std::vector<std::int16_t> samples = {1, 2, 3, 4, 5, 6};
    const auto data = testing::pcm16_bytes(samples);
    struct Case {
        const char* name;
        std::uint32_t declared;
        std::size_t bytes_in_file;
        std::uint64_t expected_samples;
    };
    // The count is the usable bytes divided by two: 8 declared bytes give 4 samples although 12
    // are present, and 11 bytes give 5 with one byte left over.
    const std::vector<Case> cases = {
        {"declared size honoured", 8, 12, 4},
        {"zero means to the end", 0, 12, 6},
        {"beyond the end means to the end", 1000, 12, 6},
        {"a trailing half sample is dropped", 0, 11, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = testing::wav_header({1, 1, 48000, 16}, 0, c.declared);
        bytes.insert(bytes.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(c.bytes_in_file));
        write_bytes(dir / "d.wav", bytes);
        auto reader = WavReader::open(dir / "d.wav");
        ASSERT_TRUE(reader) << reader.error();
        EXPECT_EQ(reader->total_samples(), c.expected_samples);
        auto all = read_all_i16(*reader);
        EXPECT_EQ(all, std::vector<std::int16_t>(samples.begin(),
                                                 samples.begin() + static_cast<std::ptrdiff_t>(c.expected_samples)));
    }
}

TEST(WavReader, AFileThatShrinksWhileReadGivesAnError) {
    ScratchFolder dir;
    const auto path = dir / "shrinks.wav";
    testing::write_pcm16_wav(path, 1, 48000, std::vector<std::int16_t>(5000, 7));
    auto reader = WavReader::open(path);
    ASSERT_TRUE(reader);
    // Cut after opening, when the reader has already taken its sample count from the 10,000 data
    // bytes; only 1000 samples remain.
    ASSERT_EQ(truncate(path.c_str(), 44 + 2000), 0);
    std::vector<std::int16_t> block(5000);
    auto n = reader->read_i16(block);
    // The read fails as a whole instead of returning the 1000 samples left, since a short count
    // could pass for the normal end of the data.
    ASSERT_FALSE(n);
    EXPECT_EQ(n.error(), "unexpected end of file in the sample data");
}

}  // namespace
}  // namespace vantrel::audio
