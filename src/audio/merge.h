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
// Diagnostics go through recorder_log.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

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

}  // namespace vantrel::audio
