#pragma once
// The sample conversions of the two capture paths and their level measure.
//
// Microphone: each frame of interleaved samples becomes one mono 16-bit
// value, the mean of the frame (a shorter last frame is still divided by the
// full channel count). Float samples are scaled by 32767, clamped and
// truncated toward zero; 16-bit samples are averaged in integers. While the
// recording is paused every value is 0: a float stream's level still follows
// the voice, a 16-bit stream's level drops to 0 (it measures what is written).
//
// System audio: every sample is kept (interleaved, all channels); float
// samples are clamped to [-1, 1], scaled by 32767 and truncated.
//
// Level: √(mean of the squared values) × 3, capped at 1.
//
// Live stream: a chunk's samples are brought near 16 kHz by a whole factor,
// the source rate ÷ 16,000 rounded to the nearest whole number (halves away
// from zero); each output sample is the mean of a block of that many source
// samples (integer division truncated toward zero), the last block possibly
// shorter. Unlike the 16 kHz copy of the file, the rate that results need not
// be 16,000 Hz (44,100 Hz gives 14,700 Hz).

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vantrel::audio {

struct LevelSum {
    double sum_of_squares = 0.0;
    std::size_t count = 0;
    // √(sum / count) × 3 capped at 1; nothing when nothing was measured.
    std::optional<float> level() const;
};

void downmix_to_mono(std::span<const float> interleaved, unsigned channels, bool paused, std::vector<std::int16_t>& out,
                     LevelSum& level);
void downmix_to_mono(std::span<const std::int16_t> interleaved, unsigned channels, bool paused,
                     std::vector<std::int16_t>& out, LevelSum& level);

void float_to_pcm16(std::span<const float> samples, std::vector<std::int16_t>& out, LevelSum& level);
// 16-bit system samples are written unchanged; this measures them.
void measure_pcm16(std::span<const std::int16_t> samples, LevelSum& level);

struct DownsampledPcm16 {
    std::vector<std::int16_t> samples;
    std::uint32_t rate = 0;
};
// The live stream's downsampling (above). A rate of 16,000 Hz or less, or a
// factor of 1 (22,050 Hz), gives the samples back unchanged.
DownsampledPcm16 downsample_pcm16(std::vector<std::int16_t> samples, std::uint32_t rate);

}  // namespace vantrel::audio
