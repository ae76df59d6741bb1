/*
 * Copies a WAV source block by block into numbered chunk files and returns one ChunkState for
 * each, in file order. The split checks the source first, then derives how many frames fit a
 * chunk, and its loop creates, fills, finalizes and measures one file at a time. A guard object
 * holds the paths made so far and deletes them on an early return, until the finished list is
 * handed over.
 */
#include "backend/chunk_splitter.h"

#include <fmt/format.h>
#include <glib.h>

#include <algorithm>
#include <limits>

#include "app/text_case.h"
#include "app/uuid_text.h"
#include "audio/wav_file.h"
#include "platform/files.h"

namespace vantrel::backend {
namespace {

using audio::SampleFormat;
using audio::WavReader;
using audio::WavWriter;

// Frames moved from the reader to the writer at a time.
constexpr std::uint64_t kCopyFrames = 16 * 1024;

// Why a source cannot be cut into chunks of its own format, if it cannot.
std::optional<std::string> unsupported_format(const audio::WavSpec& spec) {
    // Tested before the width, or 32-bit float would get the message meant for 32-bit integers.
    if (spec.sample_format == SampleFormat::Float)
        return fmt::format("{}-bit floating-point samples cannot be read as 16-bit", spec.bits_per_sample);
    if (spec.bits_per_sample > 16) return fmt::format("{}-bit samples cannot be read as 16-bit", spec.bits_per_sample);
    if (spec.bits_per_sample != 16)
        return fmt::format("{}-bit samples cannot be written as chunks (16-bit only)", spec.bits_per_sample);
    return std::nullopt;
}

// Removes the chunk files of a split that failed, unless it is handed over.
class MadeFiles {
public:
    ~MadeFiles() {
        // Runs on each early return of the split; the loop's writer has been destroyed by then, as
        // it is declared in an inner scope.
        for (const auto& path : paths_) platform::remove_quietly(path);
    }
    void add(std::filesystem::path path) { paths_.push_back(std::move(path)); }
    void keep() { paths_.clear(); }

private:
    std::vector<std::filesystem::path> paths_;
};

std::expected<void, std::string> copy_frames(WavReader& reader, WavWriter& writer, std::uint64_t frames,
                                             std::uint16_t channels, std::vector<std::int16_t>& buffer) {
    while (frames > 0) {
        std::uint64_t take = std::min(frames, kCopyFrames);
        // The buffer must hold kCopyFrames frames: for stereo a full block is 16,384 × 2 = 32,768
        // samples.
        std::span<std::int16_t> block(buffer.data(), static_cast<std::size_t>(take * channels));
        auto got = reader.read_i16(block);
        if (!got) return std::unexpected(got.error());
        // A source shorter than its stated sample count fails here instead of yielding a silently
        // shortened chunk.
        if (*got != block.size()) return std::unexpected(std::string("unexpected end of file in the sample data"));
        if (auto written = writer.write_samples(block); !written) return written;
        frames -= take;
    }
    return {};
}

}  // namespace

std::string chunk_file_name(std::string_view split_uuid, std::uint32_t index) {
    return fmt::format("{}_chunk_{:06}.wav", split_uuid, index);
}

std::expected<std::vector<ChunkState>, ChunkedUploadError> split_wav_into_chunks(
    const std::filesystem::path& source, const std::filesystem::path& destination,
    std::optional<std::uint64_t> chunk_size_bytes) {
    auto opened = WavReader::open(source);
    if (!opened) return std::unexpected(ChunkedUploadError::io(opened.error()));
    WavReader& reader = *opened;
    const audio::WavSpec spec = reader.spec();

    const std::uint64_t total_frames = reader.total_samples() / spec.channels;
    // Comes before the format check, so an empty floating-point file is InvalidWav, not Io.
    if (total_frames == 0) return std::unexpected(ChunkedUploadError::invalid_wav());
    if (auto refused = unsupported_format(spec)) return std::unexpected(ChunkedUploadError::io(*refused));

    const std::uint64_t bytes_per_frame = std::max<std::uint64_t>(1, (spec.bits_per_sample / 8u) * spec.channels);
    // 16-bit stereo has 4 bytes a frame, so the default 5 MiB gives 5,242,880 / 4 = 1,310,720
    // frames. The lower bound of 1 keeps the loop advancing when the requested size is below one
    // frame, zero included.
    const std::uint64_t frames_per_chunk = std::clamp<std::uint64_t>(
        chunk_size_bytes.value_or(kDefaultChunkSizeBytes) / bytes_per_frame, 1,
        std::numeric_limits<std::uint32_t>::max());

    const std::string split_id = app::new_uuid_v4();
    (void)platform::create_private_dirs(destination);  // a failure shows up as a failed file creation

    std::vector<std::int16_t> buffer(static_cast<std::size_t>(kCopyFrames * spec.channels));
    std::vector<ChunkState> chunks;
    MadeFiles made;
    std::uint64_t consumed = 0;
    for (std::uint32_t index = 0; consumed < total_frames; ++index) {
        std::filesystem::path path = destination / chunk_file_name(split_id, index);
        auto writer = WavWriter::create(path, spec.channels, spec.sample_rate);
        if (!writer) return std::unexpected(ChunkedUploadError::io(writer.error()));
        made.add(path);

        // 3,000,000 frames cut at 1,310,720 give two full chunks and a last one of 378,560; the
        // reader keeps its position from chunk to chunk.
        std::uint64_t frames = std::min(frames_per_chunk, total_frames - consumed);
        if (auto copied = copy_frames(reader, *writer, frames, spec.channels, buffer); !copied) {
            writer->discard();
            return std::unexpected(ChunkedUploadError::io(copied.error()));
        }
        if (auto finished = writer->finalize(); !finished)
            return std::unexpected(ChunkedUploadError::io(finished.error()));
        // Measured after finalize, so the recorded size is that of the finished file.
        auto size = platform::stat_file_size(path);
        if (!size) return std::unexpected(ChunkedUploadError::io(size.error()));

        chunks.push_back(ChunkState{index, app::lossy_utf8(path.string()), *size, false, 0});
        consumed += frames;
    }
    made.keep();
    return chunks;
}

}  // namespace vantrel::backend
