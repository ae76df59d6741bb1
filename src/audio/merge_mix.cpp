#include "audio/merge_mix.h"

#include <fmt/format.h>

#include <bit>

#include "audio/recorder_log.h"

namespace vantrel::audio::merging {
namespace {

std::string failed_to_finalize(const std::string& e) { return fmt::format("Failed to finalize WAV: {}", e); }
std::string failed_to_write_sample(const std::string& e) { return fmt::format("Failed to write sample: {}", e); }

// ---------------------------------------------------------------------------
// The exact integer mix.
//
// A frame's float value is the sum of its samples over full scale (2^15 or
// 2^31) divided by the channel count. With a power-of-two channel count that
// is a binary fraction, held exactly as an integer over 2^F, F shared by both
// tracks; so are the sum of the two tracks, its clipping, its scaling by
// 32,767 and the truncation toward zero. For such tracks this computes the
// very samples (and statistics) of the floating-point definition.

constexpr std::uint64_t kMaxExactChannels = 16;

// The binary point shared by two tracks: 2^F is full scale of a mono value.
int shared_fraction_bits(const Track& a, const Track& b) {
    auto bits = [](const Track& t) { return t.sample_scale_bits() + std::countr_zero(t.channels()); };
    return std::max(bits(a), bits(b));
}

// A track's value for every output sample, as integers over 2^F.
class ExactTrack {
public:
    ExactTrack(TrackSamples samples, const Track& track, const TrackPlacement& place, int fraction_bits)
        : samples_(std::move(samples)),
          channels_(track.channels()),
          scale_(std::int64_t{1} << (fraction_bits - track.sample_scale_bits() - std::countr_zero(track.channels()))),
          place_(place) {}

    // out[k] := the value for output sample first + k (0 where the track
    // holds no frame). Blocks must be asked for in order.
    bool fill(std::uint64_t first, std::span<std::int64_t> out) {
        const std::uint64_t n = out.size();
        const std::uint64_t begin = place_.start() > first ? std::min(place_.start() - first, n) : 0;
        const std::uint64_t end_output = saturating_add(place_.start(), place_.covered());
        const std::uint64_t end = end_output > first ? std::min(end_output - first, n) : 0;
        if (end <= begin) {
            std::fill(out.begin(), out.end(), 0);
            return true;
        }
        std::fill(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(begin), 0);
        std::fill(out.begin() + static_cast<std::ptrdiff_t>(end), out.end(), 0);

        const std::uint64_t rate = place_.rate();
        const std::uint64_t k0 = first + begin - place_.start();  // position within the track's output
        std::uint64_t frame = k0 * rate / kMergedSampleRate;
        if (rate == kMergedSampleRate) {
            // One frame per output sample: runs of frames straight from the blocks.
            for (std::uint64_t k = begin; k < end;) {
                if (!load(frame)) return false;
                const std::uint64_t offset = frame - block_start_;
                const std::uint64_t run = std::min<std::uint64_t>(end - k, frames_.size() - offset);
                std::copy_n(frames_.begin() + static_cast<std::ptrdiff_t>(offset), run,
                            out.begin() + static_cast<std::ptrdiff_t>(k));
                k += run;
                frame += run;
            }
            return true;
        }
        // frame = k × rate / 48,000 kept by steps: the quotient and the remainder.
        std::uint64_t remainder = k0 * rate % kMergedSampleRate;
        const std::uint64_t step = rate / kMergedSampleRate;
        const std::uint64_t step_remainder = rate % kMergedSampleRate;
        for (std::uint64_t k = begin; k < end; ++k) {
            if (!load(frame)) return false;
            out[k] = frames_[frame - block_start_];
            frame += step;
            remainder += step_remainder;
            if (remainder >= kMergedSampleRate) {
                remainder -= kMergedSampleRate;
                ++frame;
            }
        }
        return true;
    }

    const std::string& error() const { return error_; }

private:
    static constexpr std::size_t kFramesPerBlock = 32 * 1024;

    // Makes frame j (j ≥ every frame asked for before) part of the block.
    bool load(std::uint64_t j) {
        while (j >= block_start_ + frames_.size()) {
            if (!next_block()) return false;
        }
        return true;
    }

    template <typename Sample>
    void decode(std::span<const Sample> interleaved) {
        frames_.resize((interleaved.size() + channels_ - 1) / channels_);
        if (channels_ == 1) {
            for (std::size_t f = 0; f < frames_.size(); ++f)
                frames_[f] = static_cast<std::int64_t>(interleaved[f]) * scale_;
            return;
        }
        // Whole frames, except perhaps the last one of the file.
        for (std::size_t f = 0; f < frames_.size(); ++f) {
            const std::size_t first = f * channels_;
            const std::size_t last = std::min<std::size_t>(first + channels_, interleaved.size());
            std::int64_t sum = 0;
            for (std::size_t i = first; i < last; ++i) sum += interleaved[i];
            frames_[f] = sum * scale_;
        }
    }

    bool next_block() {
        block_start_ += frames_.size();
        const std::size_t want = kFramesPerBlock * channels_;
        std::size_t got = 0;
        if (samples_.wide()) {
            auto block = samples_.read_wide(want);
            if (!block) return failed(block.error());
            decode(*block);
            got = block->size();
        } else {
            auto block = samples_.read_narrow(want);
            if (!block) return failed(block.error());
            decode(*block);
            got = block->size();
        }
        if (got == 0) return failed("the file ended before its last frame");
        return true;
    }

    bool failed(std::string text) {
        error_ = std::move(text);
        frames_.clear();
        return false;
    }

    TrackSamples samples_;
    std::uint64_t channels_;
    std::int64_t scale_;  // 2^(F - the track's own fraction bits)
    TrackPlacement place_;
    std::vector<std::int64_t> frames_;  // frames block_start_ .. block_start_ + size - 1
    std::uint64_t block_start_ = 0;
    std::string error_;
};

// The statistics of the exact mix, as integers over 2^F.
struct ExactStats {
    std::uint64_t mic_nonzero = 0;
    std::uint64_t system_nonzero = 0;
    std::uint64_t mixed_nonzero = 0;
    std::int64_t mic_max = 0;
    std::int64_t system_max = 0;
    std::int64_t mixed_max = 0;

    MixStats as_floats(int fraction_bits) const {
        return MixStats{mic_nonzero,
                        system_nonzero,
                        mixed_nonzero,
                        std::ldexp(static_cast<double>(mic_max), -fraction_bits),
                        std::ldexp(static_cast<double>(system_max), -fraction_bits),
                        std::ldexp(static_cast<double>(mixed_max), -fraction_bits)};
    }
};

// Output samples of one block from the two tracks' values over 2^F.
void mix_exact_block(std::span<const std::int64_t> mic, std::span<const std::int64_t> system, int fraction_bits,
                     std::span<std::int16_t> out, ExactStats& stats) {
    const std::int64_t one = std::int64_t{1} << fraction_bits;
    // |x| / 2^F > 0.001 exactly when |x| > floor(0.001 × 2^F).
    const auto level = static_cast<std::int64_t>(std::floor(std::ldexp(kNonzeroLevel, fraction_bits)));
    const std::int64_t round_toward_zero = one - 1;
    std::uint64_t mic_nonzero = 0, system_nonzero = 0, mixed_nonzero = 0;
    std::int64_t mic_max = stats.mic_max, system_max = stats.system_max, mixed_max = stats.mixed_max;
    for (std::size_t k = 0; k < out.size(); ++k) {
        const std::int64_t m = mic[k];
        const std::int64_t s = system[k];
        const std::int64_t sum = m + s;
        const std::int64_t am = m < 0 ? -m : m;
        const std::int64_t as = s < 0 ? -s : s;
        const std::int64_t asum = sum < 0 ? -sum : sum;
        mic_nonzero += am > level;
        system_nonzero += as > level;
        mixed_nonzero += asum > level;
        mic_max = std::max(mic_max, am);
        system_max = std::max(system_max, as);
        mixed_max = std::max(mixed_max, asum);
        const std::int64_t scaled = std::clamp(sum, -one, one) * 32767;
        // Division by 2^F truncated toward zero.
        out[k] = static_cast<std::int16_t>((scaled + ((scaled >> 63) & round_toward_zero)) >> fraction_bits);
    }
    stats.mic_nonzero += mic_nonzero;
    stats.system_nonzero += system_nonzero;
    stats.mixed_nonzero += mixed_nonzero;
    stats.mic_max = mic_max;
    stats.system_max = system_max;
    stats.mixed_max = mixed_max;
}

// ---------------------------------------------------------------------------
// The floating-point mix, for tracks whose channel count makes the mean of a
// frame inexact.

// The track's mono frames in order: each frame of `channels` samples (the
// last one may be shorter) becomes the sum of its values divided by
// `channels`. Frames are decoded a block at a time and asked for by
// non-decreasing index; frames in between are passed over.
class MonoFrames {
public:
    MonoFrames(TrackSamples samples, std::uint64_t channels)
        : samples_(std::move(samples)), channels_(channels), interleaved_(kFramesPerBlock * channels) {
        frames_.reserve(kFramesPerBlock);
    }

    // Frame j (j < the track's frame count); false with error() set when
    // reading fails.
    bool at(std::uint64_t j, double& value) {
        while (j >= block_start_ + frames_.size()) {
            if (!next_block()) return false;
        }
        value = frames_[static_cast<std::size_t>(j - block_start_)];
        return true;
    }

    const std::string& error() const { return error_; }

private:
    static constexpr std::size_t kFramesPerBlock = 16 * 1024;

    bool next_block() {
        block_start_ += frames_.size();
        frames_.clear();
        // Whole frames, except at the end of the file.
        auto n = samples_.read(interleaved_);
        if (!n) {
            error_ = n.error();
            return false;
        }
        if (*n == 0) {
            error_ = "the file ended before its last frame";
            return false;
        }
        for (std::size_t first = 0; first < *n; first += channels_) {
            const std::size_t last = std::min<std::size_t>(first + channels_, *n);
            double sum = 0.0;
            for (std::size_t k = first; k < last; ++k) sum += interleaved_[k];
            frames_.push_back(sum / static_cast<double>(channels_));
        }
        return true;
    }

    TrackSamples samples_;
    std::uint64_t channels_;
    std::vector<double> interleaved_;
    std::vector<double> frames_;  // frames block_start_ .. block_start_ + size - 1
    std::uint64_t block_start_ = 0;
    std::string error_;
};

}  // namespace

bool mixes_exactly(const Track& track) {
    return std::has_single_bit(track.channels()) && track.channels() <= kMaxExactChannels;
}

std::expected<void, std::string> MixOutput::write(std::span<const std::int16_t> block) {
    if (auto written = merged_.write_samples(block); !written)
        return std::unexpected(failed_to_write_sample(written.error()));
    if (copy_ && !copy_->write(block)) copy_.reset();
    written_ += block.size();
    if (written_ % kMergeFlushInterval == 0) {
        if (auto flushed = merged_.flush(); !flushed)
            recorder_log(fmt::format("[MERGE] WARN flush() failed at sample {}: {}", written_ - 1, flushed.error()));
    }
    return {};
}

void MixOutput::discard() {
    merged_.discard();
    copy_.reset();
}

std::expected<std::optional<PreparedSixteenKCopy>, std::string> MixOutput::finish(
    const std::filesystem::path& output_path) {
    if (auto done = finalize_and_publish(merged_, output_path); !done) {
        copy_.reset();
        return std::unexpected(failed_to_finalize(done.error()));
    }
    std::optional<PreparedSixteenKCopy> prepared;
    if (copy_) {
        if (auto finished = copy_->finish()) prepared.emplace(std::move(*finished));
        copy_.reset();
    }
    return prepared;
}

std::expected<MixStats, std::string> mix_exactly(TrackSamples mic_samples, const Track& mic,
                                                 const TrackPlacement& mic_place, TrackSamples system_samples,
                                                 const Track& system, const TrackPlacement& system_place,
                                                 std::uint64_t output_samples, MixOutput& output) {
    const int fraction_bits = shared_fraction_bits(mic, system);
    ExactTrack mic_track(std::move(mic_samples), mic, mic_place, fraction_bits);
    ExactTrack system_track(std::move(system_samples), system, system_place, fraction_bits);
    std::vector<std::int64_t> mic_values(kOutputBlock), system_values(kOutputBlock);
    std::vector<std::int16_t> block(kOutputBlock);
    ExactStats stats;
    for (std::uint64_t first = 0; first < output_samples; first += kOutputBlock) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kOutputBlock, output_samples - first));
        if (!mic_track.fill(first, std::span(mic_values.data(), n)))
            return std::unexpected(fmt::format("Failed to read mic file: {}", mic_track.error()));
        if (!system_track.fill(first, std::span(system_values.data(), n)))
            return std::unexpected(fmt::format("Failed to read system file: {}", system_track.error()));
        mix_exact_block(std::span(mic_values.data(), n), std::span(system_values.data(), n), fraction_bits,
                        std::span(block.data(), n), stats);
        if (auto written = output.write(std::span(block.data(), n)); !written) return std::unexpected(written.error());
    }
    return stats.as_floats(fraction_bits);
}

std::expected<MixStats, std::string> mix_in_floating_point(TrackSamples mic_samples, const Track& mic,
                                                           const TrackPlacement& mic_place, TrackSamples system_samples,
                                                           const Track& system, const TrackPlacement& system_place,
                                                           std::uint64_t output_samples, MixOutput& output) {
    MonoFrames mic_frames(std::move(mic_samples), mic.channels());
    MonoFrames system_frames(std::move(system_samples), system.channels());
    MixStats stats;
    std::vector<std::int16_t> block;
    block.reserve(kOutputBlock);
    for (std::uint64_t i = 0; i < output_samples; ++i) {
        double m = 0.0;
        if (auto j = mic_place.frame_at(i); j && !mic_frames.at(*j, m))
            return std::unexpected(fmt::format("Failed to read mic file: {}", mic_frames.error()));
        double s = 0.0;
        if (auto j = system_place.frame_at(i); j && !system_frames.at(*j, s))
            return std::unexpected(fmt::format("Failed to read system file: {}", system_frames.error()));
        stats.add(m, s);
        block.push_back(to_output_sample(m, s));
        if (block.size() == kOutputBlock || i + 1 == output_samples) {
            if (auto written = output.write(block); !written) return std::unexpected(written.error());
            block.clear();
        }
    }
    return stats;
}

}  // namespace vantrel::audio::merging
