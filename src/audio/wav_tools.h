#pragma once
// Checks and repairs of a recording's WAV file that read only its canonical
// 44-byte header (wav_format.h), whatever the file's size. The data size is
// always the file size minus 44, never the header's own value. Failures are
// texts for the caller to print or log.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace vantrel::audio {

// Rewrites the two size fields of a file whose header was never finalised.
// false: the header was already right; true: it was rewritten. A file that is
// not a canonical WAV file is never changed.
std::expected<bool, std::string> repair_wav_header(const std::filesystem::path& path);

// Whether the file is worth uploading: the data byte count (file size - 44),
// or the French reason it is not.
std::expected<std::uint64_t, std::string> validate_wav(const std::filesystem::path& path);

// Whole seconds of audio, from the file size and the header's format fields.
std::expected<std::uint64_t, std::string> wav_duration_secs(const std::filesystem::path& path);

}  // namespace vantrel::audio
