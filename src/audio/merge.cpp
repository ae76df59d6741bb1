#include "audio/merge.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <bit>
#include <optional>
#include <span>
#include <vector>

#include "app/console.h"
#include "app/app_error.h"
#include "platform/files.h"
#include "audio/recorder_log.h"
#include "audio/wav_file.h"

namespace vantrel::audio {
namespace {

constexpr std::size_t kBlockSamples = 32 * 1024;
constexpr const char* kSeparator = "[MERGE] ==========================================";
constexpr double kNonzeroLevel = 0.001;
// Output samples computed and handed to the writers at once (0.5 s); a
// block never straddles a flush point.
constexpr std::size_t kOutputBlock = 24000;
static_assert(kMergeFlushInterval % kOutputBlock == 0);

std::string failed_to_create_output(const std::string& e) { return fmt::format("Failed to create output file: {}", e); }
std::string failed_to_finalize(const std::string& e) { return fmt::format("Failed to finalize WAV: {}", e); }
std::string failed_to_write_sample(const std::string& e) { return fmt::format("Failed to write sample: {}", e); }
std::string failed_to_copy_mic(const std::string& e) { return fmt::format("Failed to copy mic file: {}", e); }
std::string failed_to_copy_system(const std::string& e) { return fmt::format("Failed to copy system file: {}", e); }

// A double converted to an unsigned 64-bit integer by truncation, with
// negative values and NaN giving 0 and values beyond the range the maximum.
std::uint64_t to_u64_saturating(double value) {
    if (!(value > 0.0)) return 0;
    if (value >= 18446744073709551616.0) return UINT64_MAX;
    return static_cast<std::uint64_t>(value);
}

double sanitized_offset(double seconds) { return std::isfinite(seconds) && seconds > 0.0 ? seconds : 0.0; }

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
std::expected<TrackLevel, std::string> measure(TrackSamples& track) {
    TrackLevel level;
    if (!track.wide()) {
        std::uint64_t sum = 0;  // at most 2^30 per sample: exact up to 2^33 samples, beyond any WAV file
        while (true) {
            auto block = track.read_narrow(kBlockSamples);
            if (!block) return std::unexpected(block.error());
            if (block->empty()) break;
            for (std::int16_t s : *block) sum += static_cast<std::uint64_t>(static_cast<std::int64_t>(s) * s);
            level.samples += block->size();
        }
        level.sum_of_squares = static_cast<double>(sum) / (32768.0 * 32768.0);
        return level;
    }
    while (true) {
        auto block = track.read_wide(kBlockSamples);
        if (!block) return std::unexpected(block.error());
        if (block->empty()) return level;
        for (std::int32_t s : *block) {
            const double x = static_cast<double>(s) / 2147483648.0;
            level.sum_of_squares += x * x;
        }
        level.samples += block->size();
    }
}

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

double percent(std::uint64_t count, std::uint64_t total) {
    return total == 0 ? 0.0 : static_cast<double>(count) / static_cast<double>(total) * 100.0;
}

std::int16_t to_output_sample(double m, double s) {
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

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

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

bool mixes_exactly(const Track& track) {
    return std::has_single_bit(track.channels()) && track.channels() <= kMaxExactChannels;
}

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

// ---------------------------------------------------------------------------

// Where the mixed samples go: the merged file, flushed every 10 s of output,
// and, when asked for, the 16 kHz copy. A failure of the copy only ends the
// copy.
class MixOutput {
public:
    MixOutput(WavWriter merged, std::optional<SixteenKCopyWriter> copy)
        : merged_(std::move(merged)), copy_(std::move(copy)) {}

    std::expected<void, std::string> write(std::span<const std::int16_t> block) {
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

    // Gives every output up: the partial files are removed.
    void discard() {
        merged_.discard();
        copy_.reset();
    }

    // Publishes the merged file; the copy is finished, left unpublished.
    std::expected<std::optional<PreparedSixteenKCopy>, std::string> finish(const std::filesystem::path& output_path) {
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

private:
    WavWriter merged_;
    std::optional<SixteenKCopyWriter> copy_;
    std::uint64_t written_ = 0;
};

// Opens a track again for the mix pass.
std::expected<TrackSamples, std::string> reopen(const Track& track) {
    auto reader = WavReader::open(track.path);
    if (!reader)
        return std::unexpected(
            fmt::format("re-open {} ({}): {}", track.name, track.spec.bits_per_sample, reader.error()));
    return TrackSamples(std::move(*reader));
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
                                                           const TrackPlacement& mic_place,
                                                           TrackSamples system_samples, const Track& system,
                                                           const TrackPlacement& system_place,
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

std::expected<std::optional<PreparedSixteenKCopy>, std::string> mix(const Track& mic, double mic_offset,
                                                                    const Track& system, double system_offset,
                                                                    const std::filesystem::path& output_path,
                                                                    bool with_copy) {
    const std::filesystem::path partial = platform::partial_name(output_path);
    auto writer = WavWriter::create(partial, 1, kMergedSampleRate);
    if (!writer) {
        // The file may exist already: a full disk refuses its header.
        platform::remove_quietly(partial);
        return std::unexpected(failed_to_create_output(writer.error()));
    }
    std::optional<SixteenKCopyWriter> copy;
    if (with_copy) {
        if (auto created = SixteenKCopyWriter::create(output_path, kMergedSampleRate)) copy.emplace(std::move(*created));
    }
    MixOutput output(std::move(*writer), std::move(copy));
    // Every failure from here on removes the partial outputs.
    auto fail = [&](std::string text) -> std::expected<std::optional<PreparedSixteenKCopy>, std::string> {
        output.discard();
        return std::unexpected(std::move(text));
    };

    auto mic_samples = reopen(mic);
    if (!mic_samples) return fail(mic_samples.error());
    auto system_samples = reopen(system);
    if (!system_samples) return fail(system_samples.error());

    recorder_log(
        fmt::format("[MERGE] Mic mono frames: {}, System mono frames: {}", mic.mono_frames(), system.mono_frames()));
    const double mic_duration = mic.duration();
    const double system_duration = system.duration();
    recorder_log(fmt::format("[MERGE] Mic duration: {:.2f}s, System duration: {:.2f}s", mic_duration, system_duration));
    const double total = std::max(mic_duration + mic_offset, system_duration + system_offset);
    const TrackPlacement mic_place(mic, mic_offset);
    const TrackPlacement system_place(system, system_offset);
    const std::uint64_t output_samples = std::max(mic_place.output_end(), system_place.output_end());
    recorder_log(
        fmt::format("[MERGE] Output: {} samples at {} Hz ({:.2f}s)", output_samples, kMergedSampleRate, total));

    auto stats = mixes_exactly(mic) && mixes_exactly(system)
                     ? mix_exactly(std::move(*mic_samples), mic, mic_place, std::move(*system_samples), system,
                                   system_place, output_samples, output)
                     : mix_in_floating_point(std::move(*mic_samples), mic, mic_place, std::move(*system_samples),
                                             system, system_place, output_samples, output);
    if (!stats) return fail(stats.error());

    recorder_log(fmt::format("[MERGE] Successfully mixed {} samples", output_samples));
    recorder_log(fmt::format(
        "[MERGE] Stats - Mic nonzero: {} ({:.1f}%), System nonzero: {} ({:.1f}%), Mixed nonzero: {} ({:.1f}%)",
        stats->mic_nonzero, percent(stats->mic_nonzero, output_samples), stats->system_nonzero,
        percent(stats->system_nonzero, output_samples), stats->mixed_nonzero,
        percent(stats->mixed_nonzero, output_samples)));
    recorder_log(fmt::format("[MERGE] Max levels - Mic: {:.4f}, System: {:.4f}, Mixed: {:.4f}", stats->mic_max,
                             stats->system_max, stats->mixed_max));

    return output.finish(output_path);
}

std::expected<MergedWithCopy, std::string> merge(const std::filesystem::path& mic_path,
                                                 const std::filesystem::path& system_path,
                                                 const std::filesystem::path& output_path, double mic_offset_secs,
                                                 double system_offset_secs, bool with_copy) {
    const double mic_offset = sanitized_offset(mic_offset_secs);
    const double system_offset = sanitized_offset(system_offset_secs);
    recorder_log(kSeparator);
    recorder_log("[MERGE] STARTING AUDIO MERGE");
    recorder_log(kSeparator);

    recorder_log(fmt::format("[MERGE] Reading mic file: {}", app::quoted(mic_path.string())));
    auto mic_reader = WavReader::open(mic_path);
    if (!mic_reader) return std::unexpected(fmt::format("Failed to open mic file: {}", mic_reader.error()));
    recorder_log(fmt::format("[MERGE] Reading system file: {}", app::quoted(system_path.string())));
    auto system_reader = WavReader::open(system_path);
    if (!system_reader) return std::unexpected(fmt::format("Failed to open system file: {}", system_reader.error()));

    Track mic{"mic", mic_path, mic_reader->spec(), {}};
    Track system{"system", system_path, system_reader->spec(), {}};
    recorder_log(fmt::format("[MERGE] Mic spec: {} Hz, {} ch, {} bits", mic.spec.sample_rate, mic.spec.channels,
                             mic.spec.bits_per_sample));
    recorder_log(fmt::format("[MERGE] System spec: {} Hz, {} ch, {} bits", system.spec.sample_rate,
                             system.spec.channels, system.spec.bits_per_sample));

    TrackSamples mic_samples(std::move(*mic_reader));
    auto mic_level = measure(mic_samples);
    if (!mic_level) return std::unexpected(fmt::format("Failed to read mic file: {}", mic_level.error()));
    mic.level = *mic_level;
    TrackSamples system_samples(std::move(*system_reader));
    auto system_level = measure(system_samples);
    if (!system_level) return std::unexpected(fmt::format("Failed to read system file: {}", system_level.error()));
    system.level = *system_level;

    recorder_log(fmt::format("[MERGE] Mic samples: {}, System samples: {}", mic.level.samples, system.level.samples));
    const double mic_rms = mic.level.rms();
    const double system_rms = system.level.rms();
    recorder_log(fmt::format("[MERGE] Mic RMS: {:.6f}, System RMS: {:.6f}", mic_rms, system_rms));

    if (mic.level.samples == 0 && system.level.samples == 0)
        return std::unexpected(std::string("Both audio files are empty"));
    if (mic.level.samples == 0 || mic_rms < kSilenceRms) {
        recorder_log("[MERGE] WARNING: Mic audio is empty/silent - using system only");
        if (auto copied = platform::copy_file_durably(system_path, output_path); !copied)
            return std::unexpected(failed_to_copy_system(copied.error()));
        return MergedWithCopy{};
    }
    if (system.level.samples == 0 || system_rms < kSilenceRms) {
        recorder_log("[MERGE] WARNING: System audio is empty/silent - using mic only");
        if (auto copied = platform::copy_file_durably(mic_path, output_path); !copied)
            return std::unexpected(failed_to_copy_mic(copied.error()));
        return MergedWithCopy{};
    }

    auto mixed = mix(mic, mic_offset, system, system_offset, output_path, with_copy);
    if (!mixed) return std::unexpected(mixed.error());

    recorder_log(kSeparator);
    recorder_log("[MERGE] Audio merge complete");
    recorder_log(kSeparator);
    return MergedWithCopy{std::move(*mixed)};
}

}  // namespace

std::expected<void, std::string> merge_audio(const std::filesystem::path& mic_path,
                                             const std::filesystem::path& system_path,
                                             const std::filesystem::path& output_path, double mic_offset_secs,
                                             double system_offset_secs) {
    auto merged = merge(mic_path, system_path, output_path, mic_offset_secs, system_offset_secs, false);
    if (!merged) return std::unexpected(merged.error());
    return {};
}

std::expected<void, std::string> merge_audio_unaligned(const std::filesystem::path& mic_path,
                                                       const std::filesystem::path& system_path,
                                                       const std::filesystem::path& output_path) {
    return merge_audio(mic_path, system_path, output_path, 0.0, 0.0);
}

std::expected<MergedWithCopy, std::string> merge_audio_with_16k_copy(const std::filesystem::path& mic_path,
                                                                     const std::filesystem::path& system_path,
                                                                     const std::filesystem::path& output_path,
                                                                     double mic_offset_secs,
                                                                     double system_offset_secs) {
    return merge(mic_path, system_path, output_path, mic_offset_secs, system_offset_secs, true);
}

}  // namespace vantrel::audio
