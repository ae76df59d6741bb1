/*
 * Reads a track to its end for its sample count and sum of squares, and opens the same path afresh
 * for the mix, because measuring leaves its reader at the end of the samples.
 */
#include "audio/merge_tracks.h"

#include <fmt/format.h>

namespace vantrel::audio::merging {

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
        // Scaling once, after the exact sum, adds a single rounding step: a sample of 16384 adds
        // 2^28, which becomes 0.25, the square of 0.5.
        level.sum_of_squares = static_cast<double>(sum) / (32768.0 * 32768.0);
        return level;
    }
    while (true) {
        auto block = track.read_wide(kBlockSamples);
        if (!block) return std::unexpected(block.error());
        // An unreadable track gives an empty first block, so it ends here with 0 samples, and
        // rms() then gives 0 without dividing.
        if (block->empty()) return level;
        for (std::int32_t s : *block) {
            const double x = static_cast<double>(s) / 2147483648.0;
            level.sum_of_squares += x * x;
        }
        level.samples += block->size();
    }
}

// Opens a track again for the mix pass.
std::expected<TrackSamples, std::string> reopen(const Track& track) {
    auto reader = WavReader::open(track.path);
    if (!reader)
        return std::unexpected(
            fmt::format("re-open {} ({}): {}", track.name, track.spec.bits_per_sample, reader.error()));
    return TrackSamples(std::move(*reader));
}

}  // namespace vantrel::audio::merging
