#include "audio/wav_16k_copy.h"

#include <glib.h>

#include <array>
#include <cmath>
#include <cstdint>

#include "platform/files.h"
#include "audio/wav_file.h"

namespace vantrel::audio {
namespace {

constexpr std::uint32_t kTargetRate = 16000;
constexpr std::size_t kBlockSamples = 32 * 1024;

}  // namespace

std::filesystem::path sixteen_k_copy_path(const std::filesystem::path& source) {
    const std::string stem = source.stem().string();
    const bool usable = !stem.empty() && g_utf8_validate(stem.data(), static_cast<gssize>(stem.size()), nullptr);
    return source.parent_path() / ((usable ? stem : std::string("audio")) + "-16k.wav");
}

std::expected<std::optional<std::filesystem::path>, std::string> downsample_to_16k(
    const std::filesystem::path& source) {
    auto reader = WavReader::open(source);
    if (!reader) return std::unexpected(reader.error());
    const WavSpec spec = reader->spec();
    if (spec.sample_format != SampleFormat::Int || spec.bits_per_sample != 16 || spec.sample_rate <= kTargetRate)
        return std::optional<std::filesystem::path>();

    const std::filesystem::path output = sixteen_k_copy_path(source);
    const std::filesystem::path partial = platform::partial_name(output);
    auto writer = WavWriter::create(partial, 1, kTargetRate);
    if (!writer) {
        // The file may exist already: a full disk refuses its header.
        platform::remove_quietly(partial);
        return std::unexpected(writer.error());
    }

    auto fail = [&](const std::string& text) -> std::expected<std::optional<std::filesystem::path>, std::string> {
        writer->discard();
        return std::unexpected(text);
    };

    const double ratio = static_cast<double>(spec.sample_rate) / kTargetRate;
    const std::uint64_t channels = spec.channels;
    std::uint64_t frame = 0;    // frame of the next sample
    std::uint64_t channel = 0;  // its channel within the frame
    std::uint64_t bucket = 0;   // output sample being summed
    std::uint64_t frames_in_bucket = 0;
    std::int64_t sum = 0;
    auto emit = [&]() {
        // The mean of every sample of the bucket's frames is the mean of the
        // frames' channel means; one truncation toward zero. A last frame cut
        // short counts as a whole frame, its missing channels as zeros.
        const auto mean = sum / static_cast<std::int64_t>(frames_in_bucket * channels);
        return writer->write_sample(static_cast<std::int16_t>(mean));
    };

    std::array<std::int16_t, kBlockSamples> block{};
    while (true) {
        auto n = reader->read_i16(block);
        if (!n) return fail(n.error());
        if (*n == 0) break;
        for (std::size_t i = 0; i < *n; ++i) {
            if (channel == 0) {
                const auto frame_bucket = static_cast<std::uint64_t>(static_cast<double>(frame) / ratio);
                if (frames_in_bucket > 0 && frame_bucket != bucket) {
                    if (auto w = emit(); !w) return fail(w.error());
                    sum = 0;
                    frames_in_bucket = 0;
                }
                bucket = frame_bucket;
                ++frames_in_bucket;
            }
            sum += block[i];
            if (++channel == channels) {
                channel = 0;
                ++frame;
            }
        }
    }
    if (frames_in_bucket > 0) {
        if (auto w = emit(); !w) return fail(w.error());
    }

    if (auto done = finalize_and_publish(*writer, output); !done) return std::unexpected(done.error());
    platform::remove_quietly(source);
    return std::optional<std::filesystem::path>(output);
}

}  // namespace vantrel::audio
