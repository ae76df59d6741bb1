#pragma once
// Cuts a WAV recording into chunk files for the chunked upload.
//
// Each chunk is a complete WAV file in the source's format holding a
// consecutive run of its frames, about `chunk_size_bytes` of audio data each
// (the last one shorter). The files are named "{uuid}_chunk_{index:06}.wav"
// with one fresh UUID per split, created owner-only in `destination` (made,
// 0700, with its missing parents). The source is streamed: memory does not
// grow with its length.
//
// Only 16-bit integer PCM sources are cut (that is what the recorder writes
// and what the chunk writer produces); other formats fail with Io before any
// file is made. A source without frames fails with InvalidWav. When a split
// fails part-way, the chunk files it made are removed again.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <vector>

#include "backend/chunked_session.h"
#include "backend/chunked_upload_error.h"

namespace vantrel::backend {

inline constexpr std::uint64_t kDefaultChunkSizeBytes = 5 * 1024 * 1024;

std::expected<std::vector<ChunkState>, ChunkedUploadError> split_wav_into_chunks(
    const std::filesystem::path& source, const std::filesystem::path& destination,
    std::optional<std::uint64_t> chunk_size_bytes = std::nullopt);

// "{uuid}_chunk_{index:06}.wav".
std::string chunk_file_name(std::string_view split_uuid, std::uint32_t index);

}  // namespace vantrel::backend
