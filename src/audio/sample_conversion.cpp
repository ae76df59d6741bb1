/*
 * Turns captured blocks into 16-bit samples and gathers their loudness in the same pass. Each
 * conversion replaces the contents of `out` but adds to the LevelSum it is given, so one sum can
 * run over several blocks until level() is read. The live stream's downsampling stands apart: it
 * takes 16-bit samples, touches no level and returns the new rate with them.
 */
#include "audio/sample_conversion.h"

#include <algorithm>
#include <cmath>

namespace vantrel::audio {
namespace {

// NaN is caught first because converting it to an integer is undefined. 0.5 gives 16383.5, stored
// as 16383, and -0.5 gives -16383.
std::int16_t float_to_i16(double x) {
    // Clamped first, then truncated toward zero.
    if (std::isnan(x)) return 0;
    return static_cast<std::int16_t>(std::clamp(x * 32767.0, -32768.0, 32767.0));
}

}  // namespace

std::optional<float> LevelSum::level() const {
    if (count == 0) return std::nullopt;
    // With the factor 3, a constant 0.2 reads as 0.6, and any root mean square from one third up
    // reads as 1.
    return static_cast<float>(std::min(std::sqrt(sum_of_squares / static_cast<double>(count)) * 3.0, 1.0));
}

void downmix_to_mono(std::span<const float> interleaved, unsigned channels, bool paused, std::vector<std::int16_t>& out,
                     LevelSum& level) {
    channels = std::max(channels, 1u);
    out.clear();
    out.reserve((interleaved.size() + channels - 1) / channels);
    for (std::size_t start = 0; start < interleaved.size(); start += channels) {
        const std::size_t end = std::min(interleaved.size(), start + channels);
        double sum = 0.0;
        for (std::size_t i = start; i < end; ++i) sum += interleaved[i];
        const double mean = sum / channels;
        // The level takes the mean before clamping and before the pause is applied.
        level.sum_of_squares += mean * mean;
        ++level.count;
        out.push_back(paused ? 0 : float_to_i16(mean));
    }
}

void downmix_to_mono(std::span<const std::int16_t> interleaved, unsigned channels, bool paused,
                     std::vector<std::int16_t>& out, LevelSum& level) {
    channels = std::max(channels, 1u);
    out.clear();
    out.reserve((interleaved.size() + channels - 1) / channels);
    for (std::size_t start = 0; start < interleaved.size(); start += channels) {
        const std::size_t end = std::min(interleaved.size(), start + channels);
        std::int32_t sum = 0;
        for (std::size_t i = start; i < end; ++i) sum += interleaved[i];
        // A lone last sample of 1000 in a stereo block becomes 500, its missing partner counting
        // as 0.
        const auto value = paused ? std::int16_t{0}
                                  : static_cast<std::int16_t>(sum / static_cast<std::int32_t>(channels));
        const double x = value / 32767.0;
        level.sum_of_squares += x * x;
        ++level.count;
        out.push_back(value);
    }
}

void float_to_pcm16(std::span<const float> samples, std::vector<std::int16_t>& out, LevelSum& level) {
    out.clear();
    out.reserve(samples.size());
    for (float x : samples) {
        // Squared before the clamp: a sample of 2.0 adds 4 to the sum but is written as 32767.
        level.sum_of_squares += static_cast<double>(x) * x;
        out.push_back(float_to_i16(std::clamp(static_cast<double>(x), -1.0, 1.0)));
    }
    level.count += samples.size();
}

void measure_pcm16(std::span<const std::int16_t> samples, LevelSum& level) {
    for (std::int16_t v : samples) {
        const double x = v / 32767.0;
        level.sum_of_squares += x * x;
    }
    level.count += samples.size();
}

DownsampledPcm16 downsample_pcm16(std::vector<std::int16_t> samples, std::uint32_t rate) {
    if (rate <= 16000) return {std::move(samples), rate};
    // 24,000 Hz is 1.5 times the target and rounds to 2, giving 12,000 Hz; anything between 16,000
    // and 24,000 Hz rounds to 1 and is returned as it came.
    const auto factor = static_cast<std::size_t>(std::lround(static_cast<double>(rate) / 16000.0));
    if (factor <= 1) return {std::move(samples), rate};
    DownsampledPcm16 out;
    out.rate = rate / static_cast<std::uint32_t>(factor);
    out.samples.reserve((samples.size() + factor - 1) / factor);
    for (std::size_t start = 0; start < samples.size(); start += factor) {
        const std::size_t end = std::min(samples.size(), start + factor);
        std::int64_t sum = 0;
        for (std::size_t i = start; i < end; ++i) sum += samples[i];
        // The last block is divided by its own length, unlike a short frame in the downmix, so it
        // is not made quieter.
        out.samples.push_back(static_cast<std::int16_t>(sum / static_cast<std::int64_t>(end - start)));
    }
    return out;
}

}  // namespace vantrel::audio
