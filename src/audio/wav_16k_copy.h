#pragma once
// The 16 kHz mono copy of a recording that is uploaded instead of the
// full-rate file: each output sample is the mean of the source samples that
// fall into it (sample n of the source belongs to output sample
// floor(n / (rate / 16000))). Sources with several channels are down-mixed to
// their mean on the way, so a long stereo recording is shrunk as well.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace vantrel::audio {

// The copy's name beside the source: its stem followed by "-16k.wav", or
// "audio-16k.wav" when the stem is empty or not valid UTF-8.
std::filesystem::path sixteen_k_copy_path(const std::filesystem::path& source);

// Writes the copy for a 16-bit integer PCM file above 16,000 Hz and, on
// success, deletes the source and returns the copy's path. Any other WAV file
// gets nothing (no file written or deleted). On failure the source stays and
// no copy is left behind; the copy's name only ever shows a finished file.
std::expected<std::optional<std::filesystem::path>, std::string> downsample_to_16k(const std::filesystem::path& source);

}  // namespace vantrel::audio
