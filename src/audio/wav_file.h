#pragma once
// Streaming WAV reader and writer for the recording files.
//
// The writer produces exactly the canonical 44-byte header of wav_format.h,
// 16-bit integer PCM, with both size fields 0 until the first
// sync_to_device() or finalize() writes them. A file cut short by a crash
// keeps the sizes of its last sync (or zeros), which the header repair
// corrects from the file's length. Samples are buffered and written in
// blocks.
//
// The reader refuses files of more than kMaxWavChannels channels. It accepts
// the canonical layout and also walks the chunk list of
// other PCM files (extra chunks before "data", extensible format). The data
// length is the "data" chunk's size, except that a size of 0 or one that runs
// past the end of the file means "up to the end of the file": a recording cut
// by a crash is read whole, a truncated one up to what it holds.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "audio/wav_format.h"
#include "platform/files.h"

namespace vantrel::audio {

class WavReader {
public:
    static std::expected<WavReader, std::string> open(const std::filesystem::path& path);

    const WavSpec& spec() const { return spec_; }
    // Byte offset of the first sample and length of the sample data.
    std::uint64_t data_offset() const { return data_offset_; }
    std::uint64_t data_bytes() const { return data_bytes_; }
    // Interleaved samples in the data (a trailing partial sample is not counted).
    std::uint64_t total_samples() const { return total_samples_; }
    std::uint64_t samples_left() const { return samples_left_; }

    // Whether the samples can be read as signed 16-bit (integer, at most 16
    // bits) or signed 32-bit (integer, at most 32 bits) values.
    bool can_read_i16() const;
    bool can_read_i32() const;

    // Reads the next samples in file order; 0 at the end of the data. Values
    // keep their stored magnitude (8-bit samples become -128..127).
    std::expected<std::size_t, std::string> read_i16(std::span<std::int16_t> out);
    std::expected<std::size_t, std::string> read_i32(std::span<std::int32_t> out);

private:
    WavReader() = default;
    // Fills the byte buffer with up to `samples` whole samples.
    std::expected<std::size_t, std::string> fill(std::size_t samples);

    platform::UniqueFd fd_;
    WavSpec spec_;
    std::uint64_t data_offset_ = 0;
    std::uint64_t data_bytes_ = 0;
    std::uint64_t total_samples_ = 0;
    std::uint64_t samples_left_ = 0;
    unsigned bytes_per_sample_ = 2;
    std::vector<std::uint8_t> bytes_;
};

class WavWriter {
public:
    // Creates (or replaces) a 16-bit integer PCM file, owner-only.
    static std::expected<WavWriter, std::string> create(const std::filesystem::path& path, std::uint16_t channels,
                                                        std::uint32_t sample_rate);

    WavWriter(WavWriter&& other) noexcept = default;
    WavWriter& operator=(WavWriter&& other) noexcept;
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;
    // A writer that was not finalised finalises on destruction (errors dropped).
    ~WavWriter();

    std::expected<void, std::string> write_sample(std::int16_t sample) {
        if (buffer_.size() + 2 > kBufferBytes) {
            if (auto flushed = flush(); !flushed) return flushed;
        }
        return append(sample);
    }
    std::expected<void, std::string> write_samples(std::span<const std::int16_t> samples);
    // Hands the buffered samples to the operating system. The header sizes
    // are not touched: they are written by finalize() only.
    std::expected<void, std::string> flush();
    // flush(), then pushes the file's data to the storage device, so that it
    // survives a power cut. A failed push leaves the writer usable.
    std::expected<void, std::string> sync();
    // Writes the sizes of what the file holds so far (the samples handed to
    // the operating system) into the header, then pushes the file's data to
    // the storage device: after a power cut the file needs little or no
    // repair. Made for a thread of its own while the writing thread goes on
    // writing (it touches neither the buffer nor the writer's state); never
    // while finalize() or discard() runs, or after. A failure leaves the
    // writer usable.
    std::expected<void, std::string> sync_to_device() const;
    // Writes the buffered samples and the final sizes, syncs the data to the
    // device and closes the file. Nothing can be written afterwards.
    std::expected<void, std::string> finalize();
    // Gives the file up: closes it without finalising and deletes it.
    void discard();
    // Drops every sample from the `samples`-th on (interleaved samples, the
    // buffered ones included): the file ends there and later writes follow
    // on. Never while sync_to_device() runs. Nothing to drop is no failure.
    std::expected<void, std::string> cut_to(std::uint64_t samples);

    std::uint64_t samples_written() const { return data_bytes_ / 2; }
    const std::filesystem::path& path() const { return path_; }

private:
    static constexpr std::size_t kBufferBytes = 64 * 1024;
    WavWriter() = default;
    std::expected<void, std::string> append(std::int16_t sample);

    platform::UniqueFd fd_;
    std::filesystem::path path_;
    std::vector<std::uint8_t> buffer_;
    std::uint64_t data_bytes_ = 0;  // samples accepted, buffered ones included
    // Sample bytes handed to the operating system; read by sync_to_device().
    std::unique_ptr<std::atomic<std::uint64_t>> bytes_in_file_;
    std::string error_;  // the first failure; every later call returns it
    bool finished_ = false;
};

// Finalises a writer whose file was created under a partial name and
// publishes that file as `final_path` (platform::publish_file). On any failure the
// partial file is removed and the failure's text returned.
std::expected<void, std::string> finalize_and_publish(WavWriter& writer, const std::filesystem::path& final_path);

}  // namespace vantrel::audio
