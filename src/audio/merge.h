#pragma once
// Merge of a recording's two tracks (microphone and system audio) into one
// mono 16-bit file at 48,000 Hz: each track is placed at its start offset
// (rounded to the nearest output sample), resampled by holding its nearest
// lower sample (the k-th output sample of a track at r Hz holds its frame
// k × r / 48,000, rounded down), down-mixed to mono (mean of its channels),
// summed at unity gain and clipped. When one track is empty or
// silent, the other file is copied unchanged instead.
//
// Both inputs are streamed in blocks (one pass for their levels, one for the
// mix), so memory stays bounded whatever the recording's length. The output
// is written under a partial name and published under its final name only
// when complete; a failed or interrupted merge leaves no file under that name.
// The source files are never modified.
//
// The mix is computed in exact integer arithmetic wherever that gives the
// very samples of the floating-point definition (tracks of 1, 2, 4, 8 or 16
// channels), a block at a time; other tracks are mixed in floating point.
//
// Diagnostics go through recorder_log.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "audio/wav_16k_copy.h"

namespace vantrel::audio {

inline constexpr std::uint32_t kMergedSampleRate = 48000;
// A track whose RMS over all its samples is below this is silent.
inline constexpr double kSilenceRms = 0.00001;
// The writer is flushed after every this many output samples (10 s).
inline constexpr std::uint64_t kMergeFlushInterval = 480000;

// Offsets are in seconds (0 or positive; anything else counts as 0).
std::expected<void, std::string> merge_audio(const std::filesystem::path& mic_path,
                                             const std::filesystem::path& system_path,
                                             const std::filesystem::path& output_path, double mic_offset_secs,
                                             double system_offset_secs);

// merge_audio with both offsets 0.
std::expected<void, std::string> merge_audio_unaligned(const std::filesystem::path& mic_path,
                                                       const std::filesystem::path& system_path,
                                                       const std::filesystem::path& output_path);

// What merge_audio_with_16k_copy leaves besides the merged file.
struct MergedWithCopy {
    // The 16 kHz copy of the mix, made from the mixed samples as they were
    // written: the same bytes downsample_to_16k(output) would write, waiting
    // under their partial name. Absent when the merge copied one track
    // instead of mixing, or when the copy could not be written (the merge
    // itself still succeeded); downsample_to_16k then makes it from the file.
    std::optional<PreparedSixteenKCopy> sixteen_k_copy;
};

// merge_audio, which also makes the merged file's 16 kHz copy in the same
// pass. The merged file is written and published exactly as by merge_audio.
std::expected<MergedWithCopy, std::string> merge_audio_with_16k_copy(const std::filesystem::path& mic_path,
                                                                     const std::filesystem::path& system_path,
                                                                     const std::filesystem::path& output_path,
                                                                     double mic_offset_secs, double system_offset_secs);

}  // namespace vantrel::audio
