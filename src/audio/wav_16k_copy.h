#pragma once
// The 16 kHz mono copy of a recording that is uploaded instead of the
// full-rate file: each output sample is the mean of the source samples that
// fall into it (sample n of the source belongs to output sample
// floor(n / (rate / 16000))). Sources with several channels are down-mixed to
// their mean on the way, so a long stereo recording is shrunk as well.
//
// The copy can also be made on the way from mono samples as they are
// produced (the merge does it from its mix, without reading the merged file
// again): SixteenKCopyWriter takes the samples, and the finished copy waits
// under its partial name (PreparedSixteenKCopy) until its source is given up.
// Both ways give the same bytes.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/wav_file.h"

namespace vantrel::audio {

// The copy's name beside the source: its stem followed by "-16k.wav", or
// "audio-16k.wav" when the stem is empty or not valid UTF-8.
std::filesystem::path sixteen_k_copy_path(const std::filesystem::path& source);

// Writes the copy for a 16-bit integer PCM file above 16,000 Hz and, on
// success, deletes the source and returns the copy's path. Any other WAV file
// gets nothing (no file written or deleted). On failure the source stays and
// no copy is left behind; the copy's name only ever shows a finished file.
std::expected<std::optional<std::filesystem::path>, std::string> downsample_to_16k(const std::filesystem::path& source);

// A finished copy (written and synced) under the partial name of
// sixteen_k_copy_path(source). Dropped without being published, its file is
// removed.
class PreparedSixteenKCopy {
public:
    PreparedSixteenKCopy(PreparedSixteenKCopy&& other) noexcept;
    PreparedSixteenKCopy& operator=(PreparedSixteenKCopy&& other) noexcept;
    PreparedSixteenKCopy(const PreparedSixteenKCopy&) = delete;
    PreparedSixteenKCopy& operator=(const PreparedSixteenKCopy&) = delete;
    ~PreparedSixteenKCopy();

    const std::filesystem::path& source() const { return source_; }

    // What downsample_to_16k does once its copy is written: the copy takes
    // its final name, then the source is deleted (a failure to delete it is
    // ignored). On failure the partial file is removed and the source stays.
    std::expected<std::filesystem::path, std::string> publish();

private:
    friend class SixteenKCopyWriter;
    PreparedSixteenKCopy(std::filesystem::path source, std::filesystem::path partial)
        : source_(std::move(source)), partial_(std::move(partial)) {}

    std::filesystem::path source_;
    std::filesystem::path partial_;  // empty once published or moved from
};

// Writes the copy of mono 16-bit samples whose rate is a whole multiple of
// 16,000 Hz (32, 48, 96 kHz, ...), taking them in any blocks.
class SixteenKCopyWriter {
public:
    // Whether `source_rate` is such a rate; create() refuses any other.
    static bool takes_rate(std::uint32_t source_rate);
    static std::expected<SixteenKCopyWriter, std::string> create(const std::filesystem::path& source,
                                                                 std::uint32_t source_rate);

    SixteenKCopyWriter(SixteenKCopyWriter&& other) noexcept;
    SixteenKCopyWriter& operator=(SixteenKCopyWriter&&) = delete;
    // A copy neither finished nor given up is given up.
    ~SixteenKCopyWriter();

    std::expected<void, std::string> write(std::span<const std::int16_t> samples);
    // Writes the last pending mean and the final sizes, syncs, closes.
    // On failure the partial file is removed.
    std::expected<PreparedSixteenKCopy, std::string> finish();
    // Gives the copy up: its partial file is removed.
    void discard();

private:
    SixteenKCopyWriter(std::filesystem::path source, WavWriter writer, std::uint32_t factor)
        : source_(std::move(source)), writer_(std::move(writer)), factor_(factor) {}

    std::filesystem::path source_;
    WavWriter writer_;
    std::uint32_t factor_;       // source samples per output sample
    std::int64_t sum_ = 0;       // of the output sample being summed
    std::uint32_t pending_ = 0;  // source samples in it so far
    std::vector<std::int16_t> means_;
    bool open_ = true;  // neither finished, given up nor moved from
};

}  // namespace vantrel::audio
