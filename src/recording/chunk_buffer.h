#pragma once
// The in-memory buffer where the microphone callbacks and the live-stream
// task meet during a recording, the process-wide slot through which the
// callbacks find it, and the counter of blocks it refused.
//
// Lock order: the slot's lock, then the buffer's samples lock. A push never
// waits for the samples lock: a busy buffer costs one block for the live
// stream only (the WAV file on disk is written separately and never affected).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace vantrel::recording {

// 30 s at 48 kHz: the room reserved when a buffer is created.
inline constexpr std::size_t kChunkBufferReservedSamples = 1'440'000;
// More than this many samples (67.5 s at 48 kHz) asks for an early chunk.
inline constexpr std::size_t kChunkBufferHighWatermark = 3'239'999;
// A push that would bring the buffer above this (90 s at 48 kHz) is refused whole.
inline constexpr std::size_t kChunkBufferMaxSamples = 4'320'000;
inline constexpr std::uint32_t kChunkBufferDefaultRate = 48000;

// Where the buffer's user-facing warning goes: the recording's warning channel
// ("mic-device-error"). Called with the samples lock held; it must not wait.
using StreamWarningReporter = std::function<void(const std::string& message, bool recoverable)>;

class ChunkBuffer {
public:
    explicit ChunkBuffer(StreamWarningReporter report_warning = {});

    // Appends a block of mono 16-bit samples; see the header comment.
    void push_samples(std::span<const std::int16_t> block);
    // All samples and the current rate; the buffer is left empty (without
    // reservation). The list is handed over whole, never copied.
    std::pair<std::vector<std::int16_t>, std::uint32_t> take_samples();
    bool above_high_watermark();
    void set_sample_rate(std::uint32_t rate) { sample_rate_.store(rate); }
    std::uint32_t sample_rate() const { return sample_rate_.load(); }

    // The samples lock itself, for code that must hold the buffer still.
    std::mutex& samples_lock() { return samples_mutex_; }
    // Room currently reserved, in samples.
    std::size_t capacity();

private:
    std::mutex samples_mutex_;
    std::vector<std::int16_t> samples_;
    std::atomic<std::uint32_t> sample_rate_{kChunkBufferDefaultRate};
    StreamWarningReporter report_warning_;
};

// A shared buffer with 30 s reserved and a rate of 48,000 Hz.
std::shared_ptr<ChunkBuffer> new_chunk_buffer(StreamWarningReporter report_warning = {});

// Blocks refused since the last reset (full or busy buffer).
std::uint64_t dropped_stream_batches_count();
// At every recording start.
void reset_dropped_stream_batches_count();

// The process-wide slot, empty at process start.
void install_stream_buffer(std::shared_ptr<ChunkBuffer> buffer);  // replaces any earlier buffer
void uninstall_stream_buffer();
// Empties the slot only when `buffer` is the one installed (a live task ends
// with its own buffer, never a later recording's); true when it did.
bool uninstall_stream_buffer_if(const std::shared_ptr<ChunkBuffer>& buffer);
// The installed buffer, if any (the reference is copied under the slot's lock).
std::shared_ptr<ChunkBuffer> installed_stream_buffer();
// Sets the rate of the installed buffer; nothing when the slot is empty.
void set_stream_sample_rate(std::uint32_t rate);
// The microphone callbacks' way in: takes the slot's lock (waiting for it)
// and pushes the block into the installed buffer, if any.
void push_to_stream_buffer(std::span<const std::int16_t> block);

}  // namespace vantrel::recording
