#pragma once
// The mix of the merge's two tracks (audio/merge.h) into the merged file and
// its 16 kHz copy. Only the merge's own files include it.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "audio/merge_tracks.h"
#include "audio/wav_16k_copy.h"
#include "audio/wav_file.h"

namespace vantrel::audio::merging {

// Where the mixed samples go: the merged file, flushed every 10 s of output,
// and, when asked for, the 16 kHz copy. A failure of the copy only ends the
// copy.
class MixOutput {
public:
    MixOutput(WavWriter merged, std::optional<SixteenKCopyWriter> copy)
        : merged_(std::move(merged)), copy_(std::move(copy)) {}

    std::expected<void, std::string> write(std::span<const std::int16_t> block);
    // Gives every output up: the partial files are removed.
    void discard();
    // Publishes the merged file; the copy is finished, left unpublished.
    std::expected<std::optional<PreparedSixteenKCopy>, std::string> finish(const std::filesystem::path& output_path);

private:
    WavWriter merged_;
    std::optional<SixteenKCopyWriter> copy_;
    std::uint64_t written_ = 0;
};

// Whether a track mixes in exact integers: 1, 2, 4, 8 or 16 channels.
bool mixes_exactly(const Track& track);

// The two roads of the mix, block by block into `output`: in exact integers
// (both tracks mix exactly), else in floating point. Both compute the
// samples of the one definition (audio/merge.h) and their statistics.
std::expected<MixStats, std::string> mix_exactly(TrackSamples mic_samples, const Track& mic,
                                                 const TrackPlacement& mic_place, TrackSamples system_samples,
                                                 const Track& system, const TrackPlacement& system_place,
                                                 std::uint64_t output_samples, MixOutput& output);
std::expected<MixStats, std::string> mix_in_floating_point(TrackSamples mic_samples, const Track& mic,
                                                           const TrackPlacement& mic_place, TrackSamples system_samples,
                                                           const Track& system, const TrackPlacement& system_place,
                                                           std::uint64_t output_samples, MixOutput& output);

}  // namespace vantrel::audio::merging
