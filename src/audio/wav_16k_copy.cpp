/*
 * Shrinks 16-bit WAV audio above 16 kHz to a mono 16 kHz file in the same folder by averaging
 * neighbouring samples. Mono audio at a whole multiple of 16 kHz runs through SixteenKCopyWriter,
 * which can also be fed directly: create, any number of writes, finish, then publish on the
 * result. Other layouts are averaged frame by frame. The output grows under a partial name, and
 * the source is removed only once the output has its final name. The flag open_ and a non-empty
 * partial_ mark the object that must still remove the partial file, and a move hands that duty on.
 */
#include "audio/wav_16k_copy.h"

#include <fmt/format.h>
#include <glib.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/files.h"

namespace vantrel::audio {
namespace {

constexpr std::uint32_t kTargetRate = 16000;
constexpr std::size_t kCopyBlockSamples = 32 * 1024;

// The means of whole groups of `Factor` samples, appended to `out`; returns
// how many samples were used. The division truncates toward zero.
template <std::uint32_t Factor>
std::size_t whole_group_means(std::span<const std::int16_t> samples, std::vector<std::int16_t>& out) {
    // Samples beyond the last whole group are left alone; the returned count tells the caller
    // where they begin.
    const std::size_t groups = samples.size() / Factor;
    const std::size_t first = out.size();
    out.resize(first + groups);
    for (std::size_t g = 0; g < groups; ++g) {
        std::int32_t sum = 0;
        for (std::uint32_t k = 0; k < Factor; ++k) sum += samples[g * Factor + k];
        out[first + g] = static_cast<std::int16_t>(sum / static_cast<std::int32_t>(Factor));
    }
    return groups * Factor;
}

std::size_t whole_group_means(std::span<const std::int16_t> samples, std::uint32_t factor,
                              std::vector<std::int16_t>& out) {
    // Sources at 32, 48 and 96 kHz get a divisor known at compile time; other factors give means
    // by the same rule in the loop below. The factor must not be 0, which takes_rate() ensures by
    // accepting only multiples above the target rate.
    switch (factor) {
        case 2: return whole_group_means<2>(samples, out);
        case 3: return whole_group_means<3>(samples, out);
        case 6: return whole_group_means<6>(samples, out);
        default: break;
    }
    const std::size_t groups = samples.size() / factor;
    for (std::size_t g = 0; g < groups; ++g) {
        // 64 bits, because the factor has no small upper bound here: from 65,537 on, a group of
        // full-scale negative samples would overflow 32 bits.
        std::int64_t sum = 0;
        for (std::uint32_t k = 0; k < factor; ++k) sum += samples[g * factor + k];
        out.push_back(static_cast<std::int16_t>(sum / static_cast<std::int64_t>(factor)));
    }
    return groups * factor;
}

// The copy of a file of any qualifying layout, one frame at a time.
std::expected<void, std::string> copy_frames(WavReader& reader, WavWriter& writer) {
    const WavSpec spec = reader.spec();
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
        return writer.write_sample(static_cast<std::int16_t>(mean));
    };

    // A block may end inside a frame or a bucket, so the counters and the sum live outside the
    // loop and carry on into the next read.
    std::array<std::int16_t, kCopyBlockSamples> block{};
    while (true) {
        auto n = reader.read_i16(block);
        if (!n) return std::unexpected(n.error());
        if (*n == 0) break;
        for (std::size_t i = 0; i < *n; ++i) {
            if (channel == 0) {
                // At 44,100 Hz the ratio is 2.75625: frames 0 to 2 fall in bucket 0, 3 to 5 in
                // bucket 1, and 12 and 13 alone in bucket 4. The caller admits only rates above 16
                // kHz, so the ratio exceeds 1 and no bucket is skipped. The choice is made at a
                // frame's first sample, which keeps its channels together.
                const auto frame_bucket = static_cast<std::uint64_t>(static_cast<double>(frame) / ratio);
                if (frames_in_bucket > 0 && frame_bucket != bucket) {
                    if (auto w = emit(); !w) return w;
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
    // The last bucket has no following frame to close it. A source without samples reaches this
    // point with no frames, and nothing is written or divided.
    if (frames_in_bucket > 0) return emit();
    return {};
}

// The copy of a mono file at a whole multiple of 16 kHz, a block at a time:
// output sample floor(n / ratio) is then exactly n / factor.
std::expected<PreparedSixteenKCopy, std::string> copy_mono_blocks(WavReader& reader, SixteenKCopyWriter writer) {
    // Blocks need not be a multiple of the factor, since the writer keeps an unfinished group
    // between calls.
    std::vector<std::int16_t> block(kCopyBlockSamples * 4);
    while (true) {
        auto n = reader.read_i16(block);
        if (!n) {
            writer.discard();
            return std::unexpected(n.error());
        }
        if (*n == 0) break;
        if (auto w = writer.write(std::span<const std::int16_t>(block.data(), *n)); !w) {
            writer.discard();
            return std::unexpected(w.error());
        }
    }
    return writer.finish();
}

}  // namespace

std::filesystem::path sixteen_k_copy_path(const std::filesystem::path& source) {
    const std::string stem = source.stem().string();
    // A stem that is empty or not valid UTF-8 is replaced, giving "audio-16k.wav"; otherwise
    // "talk.wav" gives "talk-16k.wav".
    const bool usable = !stem.empty() && g_utf8_validate(stem.data(), static_cast<gssize>(stem.size()), nullptr);
    return source.parent_path() / ((usable ? stem : std::string("audio")) + "-16k.wav");
}

std::expected<std::optional<std::filesystem::path>, std::string> downsample_to_16k(
    const std::filesystem::path& source) {
    auto reader = WavReader::open(source);
    if (!reader) return std::unexpected(reader.error());
    const WavSpec spec = reader->spec();
    // An empty result means the source was left as it is, which is not an error.
    if (spec.sample_format != SampleFormat::Int || spec.bits_per_sample != 16 || spec.sample_rate <= kTargetRate)
        return std::optional<std::filesystem::path>();

    // Mono at 48,000 Hz goes this way with factor 3; stereo at 48,000 Hz or mono at 44,100 Hz
    // takes the frame-by-frame way below.
    if (spec.channels == 1 && SixteenKCopyWriter::takes_rate(spec.sample_rate)) {
        auto writer = SixteenKCopyWriter::create(source, spec.sample_rate);
        if (!writer) return std::unexpected(writer.error());
        auto prepared = copy_mono_blocks(*reader, std::move(*writer));
        if (!prepared) return std::unexpected(prepared.error());
        auto published = prepared->publish();
        if (!published) return std::unexpected(published.error());
        return std::optional<std::filesystem::path>(std::move(*published));
    }

    const std::filesystem::path output = sixteen_k_copy_path(source);
    const std::filesystem::path partial = platform::partial_name(output);
    auto writer = WavWriter::create(partial, 1, kTargetRate);
    if (!writer) {
        // The file may exist already: a full disk refuses its header.
        platform::remove_quietly(partial);
        return std::unexpected(writer.error());
    }
    if (auto copied = copy_frames(*reader, *writer); !copied) {
        writer->discard();
        return std::unexpected(copied.error());
    }
    if (auto done = finalize_and_publish(*writer, output); !done) return std::unexpected(done.error());
    // Last on purpose: every failure above returns before this line, so the source is still there.
    platform::remove_quietly(source);
    return std::optional<std::filesystem::path>(output);
}

// ---------------------------------------------------------------------------

PreparedSixteenKCopy::PreparedSixteenKCopy(PreparedSixteenKCopy&& other) noexcept
    : source_(std::move(other.source_)), partial_(std::exchange(other.partial_, {})) {}

// An unpublished partial file already held here is removed before the other's is taken over, as
// nothing would refer to it afterwards. The self-assignment test keeps an object from deleting its
// own file.
PreparedSixteenKCopy& PreparedSixteenKCopy::operator=(PreparedSixteenKCopy&& other) noexcept {
    if (this != &other) {
        if (!partial_.empty()) platform::remove_quietly(partial_);
        source_ = std::move(other.source_);
        partial_ = std::exchange(other.partial_, {});
    }
    return *this;
}

PreparedSixteenKCopy::~PreparedSixteenKCopy() {
    if (!partial_.empty()) platform::remove_quietly(partial_);
}

std::expected<std::filesystem::path, std::string> PreparedSixteenKCopy::publish() {
    if (partial_.empty()) return std::unexpected(std::string("16 kHz copy already published"));
    const std::filesystem::path output = sixteen_k_copy_path(source_);
    // Emptied before the attempt, so a second call is refused even after a failure, and the
    // destructor has nothing left to remove. The failure branch therefore removes the partial file
    // itself.
    const std::filesystem::path partial = std::exchange(partial_, {});
    if (auto published = platform::publish_file(partial, output); !published) {
        platform::remove_quietly(partial);
        return std::unexpected(published.error().text());
    }
    platform::remove_quietly(source_);
    return output;
}

// 48,000 Hz passes and 44,100 Hz does not. 16,000 Hz is refused too, so the factor is at least 2.
bool SixteenKCopyWriter::takes_rate(std::uint32_t source_rate) {
    return source_rate > kTargetRate && source_rate % kTargetRate == 0;
}

std::expected<SixteenKCopyWriter, std::string> SixteenKCopyWriter::create(const std::filesystem::path& source,
                                                                          std::uint32_t source_rate) {
    if (!takes_rate(source_rate))
        return std::unexpected(fmt::format("no whole factor from {} Hz to 16000 Hz", source_rate));
    const std::filesystem::path partial = platform::partial_name(sixteen_k_copy_path(source));
    auto writer = WavWriter::create(partial, 1, kTargetRate);
    if (!writer) {
        // The file may exist already: a full disk refuses its header.
        platform::remove_quietly(partial);
        return std::unexpected(writer.error());
    }
    return SixteenKCopyWriter(source, std::move(*writer), source_rate / kTargetRate);
}

// The unfinished group moves along, so a writer can be moved between two writes. Clearing the
// other's open_ stops its destructor from discarding the file that now belongs here.
SixteenKCopyWriter::SixteenKCopyWriter(SixteenKCopyWriter&& other) noexcept
    : source_(std::move(other.source_)),
      writer_(std::move(other.writer_)),
      factor_(other.factor_),
      sum_(other.sum_),
      pending_(other.pending_),
      means_(std::move(other.means_)),
      open_(std::exchange(other.open_, false)) {}

SixteenKCopyWriter::~SixteenKCopyWriter() { discard(); }

void SixteenKCopyWriter::discard() {
    // Does nothing after finish(), an earlier discard() or a move, which is why the destructor can
    // call it unconditionally.
    if (!std::exchange(open_, false)) return;
    writer_.discard();
}

std::expected<void, std::string> SixteenKCopyWriter::write(std::span<const std::int16_t> samples) {
    // Block borders do not affect the result. With factor 3, the blocks 1 2 3 4 and 5 6 7 8 9
    // first give 2 and hold back the 4, then give 5 from 4 5 6 and 8 from 7 8 9, as one block of
    // nine would.
    means_.clear();
    // First the output sample the previous block left open.
    while (pending_ > 0 && !samples.empty()) {
        sum_ += samples.front();
        samples = samples.subspan(1);
        if (++pending_ == factor_) {
            means_.push_back(static_cast<std::int16_t>(sum_ / static_cast<std::int64_t>(factor_)));
            sum_ = 0;
            pending_ = 0;
        }
    }
    // Here either no group is open or the block is used up, so the whole groups start on a group
    // border. Fewer samples than the factor remain after them.
    samples = samples.subspan(whole_group_means(samples, factor_, means_));
    // What is left opens the next output sample.
    for (std::int16_t s : samples) {
        sum_ += s;
        ++pending_;
    }
    return writer_.write_samples(means_);
}

std::expected<PreparedSixteenKCopy, std::string> SixteenKCopyWriter::finish() {
    // Closed first, so that the destructor does not discard a file being handed over; from here on
    // each failure branch has to clean up by itself.
    if (!std::exchange(open_, false)) return std::unexpected(std::string("16 kHz copy already finished"));
    if (pending_ > 0) {
        // The last group is divided by the samples it has: with factor 3, a remaining 10 and 20
        // give 15.
        const auto mean = static_cast<std::int16_t>(sum_ / static_cast<std::int64_t>(pending_));
        pending_ = 0;
        if (auto w = writer_.write_sample(mean); !w) {
            writer_.discard();
            return std::unexpected(w.error());
        }
    }
    const std::filesystem::path partial = writer_.path();
    auto done = writer_.finalize();
    if (!done) {
        platform::remove_quietly(partial);
        return std::unexpected(done.error());
    }
    // The result now owns the partial file and removes it when destroyed, unless publish() is
    // called before.
    return PreparedSixteenKCopy(source_, partial);
}

}  // namespace vantrel::audio
