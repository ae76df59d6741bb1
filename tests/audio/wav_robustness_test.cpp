// Every tool that reads a WAV file, fed with cut, empty and scrambled files:
// each must end in a result or an error value, never a crash or a read out of
// bounds (the sanitizer build turns those into failures).

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/merge.h"
#include "audio/wav_16k_copy.h"
#include "audio/wav_file.h"
#include "audio/wav_tools.h"
#include "support/audio_test_utils.h"
#include "support/scratch_folder.h"

namespace vantrel::audio {
namespace {

// The tools that only read the header, then (for `write_too`) the ones that
// write a new file, which sync it to the disk and cost more.
void run_every_tool(const std::filesystem::path& path, const std::filesystem::path& good,
                    const std::filesystem::path& out, bool write_too) {
    if (auto reader = WavReader::open(path)) {
        std::vector<std::int16_t> block(64);
        while (reader->can_read_i16()) {
            auto n = reader->read_i16(block);
            if (!n || *n == 0) break;
        }
    }
    (void)validate_wav(path);
    (void)wav_duration_secs(path);
    if (write_too) {
        (void)merge_audio(path, good, out, 0.0, 0.0);
        (void)merge_audio(good, path, out, 0.0, 0.0);
    }
    (void)repair_wav_header(path);
    (void)validate_wav(path);
    if (write_too) (void)downsample_to_16k(path);
}

TEST(WavRobustness, CutAndScrambledFilesGiveValuesNotCrashes) {
    testing::ScratchFolder dir;
    // Keeps the merge's log out of the user's data folder.
    testing::ScopedEnv data_home("XDG_DATA_HOME", dir.path().string());
    const auto good = dir / "good.wav";
    testing::write_pcm16_wav(good, 1, 48000, testing::sine_tone(440, 48000, 4800));
    const auto source = testing::read_bytes(good);

    // An 18-byte format chunk with a LIST chunk: the reader's other layout.
    std::vector<std::uint8_t> listed = testing::wav_header({1, 2, 44100, 16}, 0, 0);
    listed[16] = 18;
    listed.insert(listed.begin() + 36, {0, 0, 'L', 'I', 'S', 'T', 4, 0, 0, 0, 1, 2, 3, 4});
    for (int i = 0; i < 400; ++i) listed.push_back(static_cast<std::uint8_t>(i));

    std::uint32_t x = 99;
    auto next = [&] {
        x = x * 1664525u + 1013904223u;
        return x >> 8;
    };
    ::testing::internal::CaptureStdout();
    for (const std::vector<std::uint8_t>* base : {&source, static_cast<const std::vector<std::uint8_t>*>(&listed)}) {
        for (std::size_t length = 0; length <= 120; ++length) {
            std::vector<std::uint8_t> bytes(base->begin(), base->begin() + std::min(length, base->size()));
            // Half of the cuts also get a few header bytes scrambled.
            if (length % 2 == 1) {
                for (int k = 0; k < 3 && !bytes.empty(); ++k)
                    bytes[next() % bytes.size()] = static_cast<std::uint8_t>(next());
            }
            const auto path = dir / "probe.wav";
            testing::write_bytes(path, bytes);
            run_every_tool(path, good, dir / "out.wav", length % 7 == 0 || (length >= 40 && length <= 48));
            std::filesystem::remove(dir / "probe.wav");
            std::filesystem::remove(dir / "probe-16k.wav");
            std::filesystem::remove(dir / "out.wav");
        }
    }
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::read_bytes(good), source);
}

}  // namespace
}  // namespace vantrel::audio
