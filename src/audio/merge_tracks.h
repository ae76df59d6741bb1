#pragma once
// The merge's view of its two tracks (audio/merge.h): their samples read as
// the merge reads them, their levels, their place in the output, and the
// statistics the merge logs. Only the merge's own files include it.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/merge.h"
#include "audio/wav_file.h"

namespace vantrel::audio::merging {

inline constexpr std::size_t kBlockSamples = 32 * 1024;
inline constexpr double kNonzeroLevel = 0.001;
// Output samples computed and handed to the writers at once (0.5 s); a
// block never straddles a flush point.
inline constexpr std::size_t kOutputBlock = 24000;
static_assert(kMergeFlushInterval % kOutputBlock == 0);

// A double converted to an unsigned 64-bit integer by truncation, with
// negative values and NaN giving 0 and values beyond the range the maximum.
inline std::uint64_t to_u64_saturating(double value) {
    if (!(value > 0.0)) return 0;
    if (value >= 18446744073709551616.0) return UINT64_MAX;
    return static_cast<std::uint64_t>(value);
}

// A track's samples as 64-bit floats in [-1, 1), interleaved as in the file:
// 32-bit files as signed 32-bit integers over 2^31, every other width as
// signed 16-bit integers over 32,768. Samples that cannot be read that way
// (wider integers read as 16-bit, floating-point samples) are skipped, so such
// a track holds no samples.
class TrackSamples {
public:
    explicit TrackSamples(WavReader reader) : reader_(std::move(reader)) {
        wide_ = reader_.spec().bits_per_sample == 32;
        readable_ = wide_ ? reader_.can_read_i32() : reader_.can_read_i16();
    }

    const WavSpec& spec() const { return reader_.spec(); }
    bool wide() const { return wide_; }

    // The next samples as read from the file, 0 at the end.
    std::expected<std::span<const std::int16_t>, std::string> read_narrow(std::size_t count) {
        narrow_buffer_.resize(count);
        auto n = readable_ ? reader_.read_i16(narrow_buffer_) : std::expected<std::size_t, std::string>(0);
        if (!n) return std::unexpected(n.error());
        return std::span<const std::int16_t>(narrow_buffer_.data(), *n);
    }
    std::expected<std::span<const std::int32_t>, std::string> read_wide(std::size_t count) {
        wide_buffer_.resize(count);
        auto n = readable_ ? reader_.read_i32(wide_buffer_) : std::expected<std::size_t, std::string>(0);
        if (!n) return std::unexpected(n.error());
        return std::span<const std::int32_t>(wide_buffer_.data(), *n);
    }

    // The next samples as floats, 0 at the end.
    std::expected<std::size_t, std::string> read(std::span<double> out) {
        if (wide_) {
            auto block = read_wide(out.size());
            if (!block) return std::unexpected(block.error());
            for (std::size_t i = 0; i < block->size(); ++i) out[i] = static_cast<double>((*block)[i]) / 2147483648.0;
            return block->size();
        }
        auto block = read_narrow(out.size());
        if (!block) return std::unexpected(block.error());
        for (std::size_t i = 0; i < block->size(); ++i) out[i] = static_cast<double>((*block)[i]) / 32768.0;
        return block->size();
    }

private:
    WavReader reader_;
    bool wide_ = false;
    bool readable_ = false;
    std::vector<std::int16_t> narrow_buffer_;
    std::vector<std::int32_t> wide_buffer_;
};

struct TrackLevel {
    std::uint64_t samples = 0;
    double sum_of_squares = 0.0;  // of the float samples
    double rms() const { return samples == 0 ? 0.0 : std::sqrt(sum_of_squares / static_cast<double>(samples)); }
};

// The number of samples and their sum of squares. For 16-bit samples the sum
// is exact (an integer sum, scaled once); 32-bit samples are summed as floats
// in file order.
std::expected<TrackLevel, std::string> measure(TrackSamples& track);

// The statistics the merge logs about its output.
struct MixStats {
    std::uint64_t mic_nonzero = 0;
    std::uint64_t system_nonzero = 0;
    std::uint64_t mixed_nonzero = 0;
    double mic_max = 0.0;
    double system_max = 0.0;
    double mixed_max = 0.0;

    void add(double m, double s) {
        const double am = std::abs(m), as = std::abs(s), amix = std::abs(m + s);
        if (am > kNonzeroLevel) ++mic_nonzero;
        if (as > kNonzeroLevel) ++system_nonzero;
        if (amix > kNonzeroLevel) ++mixed_nonzero;
        mic_max = std::max(mic_max, am);
        system_max = std::max(system_max, as);
        mixed_max = std::max(mixed_max, amix);
    }
};

inline std::int16_t to_output_sample(double m, double s) {
    const double scaled = std::clamp(m + s, -1.0, 1.0) * 32767.0;
    return static_cast<std::int16_t>(std::clamp(scaled, -32768.0, 32767.0));
}

struct Track {
    const char* name;  // "mic" or "system"
    std::filesystem::path path;
    WavSpec spec;
    TrackLevel level;

    std::uint64_t channels() const { return spec.channels == 0 ? 1 : spec.channels; }
    std::uint64_t mono_frames() const { return (level.samples + channels() - 1) / channels(); }
    double duration() const { return static_cast<double>(mono_frames()) / static_cast<double>(spec.sample_rate); }
    // Full scale of one sample, as a power of two: 2^15 or 2^31.
    int sample_scale_bits() const { return spec.bits_per_sample == 32 ? 31 : 15; }
};

inline std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// Where a track lies in the output, in whole output samples, and which of
// its frames each output sample holds. Everything is integer arithmetic:
// output sample `start + k` holds frame k × rate / 48,000 (rounded down),
// exactly, at any pair of rates. Frame counts of WAV files stay far below
// 2^48, so k × rate never overflows for the samples the track covers.
class TrackPlacement {
public:
    TrackPlacement(const Track& track, double offset_secs)
        : start_(to_u64_saturating(std::round(offset_secs * kMergedSampleRate))),
          rate_(track.spec.sample_rate),
          frames_(track.mono_frames()),
          // The output samples whose frame exists: k × rate < frames × 48,000.
          covered_((frames_ * kMergedSampleRate + rate_ - 1) / rate_) {}

    // The output sample count that holds the whole track (as the track's
    // duration plus its offset, rounded down to whole output samples).
    std::uint64_t output_end() const { return saturating_add(start_, frames_ * kMergedSampleRate / rate_); }

    // The track's frame for output sample `i`, if the track has one there.
    std::optional<std::uint64_t> frame_at(std::uint64_t i) const {
        if (i < start_ || i - start_ >= covered_) return std::nullopt;
        return (i - start_) * rate_ / kMergedSampleRate;
    }

    std::uint64_t start() const { return start_; }
    std::uint64_t rate() const { return rate_; }
    // The output samples [start, start + covered) hold a frame of the track.
    std::uint64_t covered() const { return covered_; }

private:
    std::uint64_t start_;
    std::uint64_t rate_;
    std::uint64_t frames_;
    std::uint64_t covered_;
};

// Opens a track again for the mix pass.
std::expected<TrackSamples, std::string> reopen(const Track& track);

}  // namespace vantrel::audio::merging
