/*
 * Passes microphone blocks to the live stream through one process-wide slot. A push looks up the
 * installed buffer under the slot's lock and appends the block whole, or drops and counts it when
 * the buffer is busy or full. A take moves the accumulated samples out in one step, so the samples
 * lock is held only briefly. The drop counter belongs to the process, so it carries on across
 * buffers until it is reset.
 */
#include "recording/chunk_buffer.h"

#include <fmt/format.h>

#include <cstdio>

#include "app/console.h"

namespace vantrel::recording {
namespace {

std::atomic<std::uint64_t> dropped_batches{0};

std::mutex slot_mutex;
std::shared_ptr<ChunkBuffer> slot_buffer;

}  // namespace

ChunkBuffer::ChunkBuffer(StreamWarningReporter report_warning) : report_warning_(std::move(report_warning)) {
    samples_.reserve(kChunkBufferReservedSamples);
}

void ChunkBuffer::push_samples(std::span<const std::int16_t> block) {
    std::unique_lock lock(samples_mutex_, std::try_to_lock);
    if (!lock.owns_lock()) {
        // The live task is taking the samples: this block is lost for the
        // live stream only.
        dropped_batches.fetch_add(1);
        return;
    }
    // Called from the audio callback: nothing may escape from here.
    try {
        // The limit itself is still accepted: with 4,319,520 samples held, a block of 480 fits
        // exactly, and the next one is refused.
        if (samples_.size() + block.size() > kChunkBufferMaxSamples) {
            const std::uint64_t k = dropped_batches.fetch_add(1) + 1;
            app::print_err(
                fmt::format("[STREAM] ⚠️ ChunkBuffer plein ({} samples), batch #{} droppé", samples_.size(), k));
            // Warns at refusals 1, 10, 20 and so on, so a long outage doesn't flood the user.
            // Busy-lock drops advance the same count without warning.
            if ((k == 1 || k % 10 == 0) && report_warning_) {
                report_warning_(fmt::format("Streaming admin dégradé : {} batches perdus (buffer plein, réseau lent "
                                            "?). Le WAV final sur disque reste intact.",
                                            k),
                                true);
            }
            return;
        }
        samples_.insert(samples_.end(), block.begin(), block.end());
    } catch (...) {
        // Out of memory while growing, or a failing reporter: the block is
        // lost for the live stream.
    }
}

std::pair<std::vector<std::int16_t>, std::uint32_t> ChunkBuffer::take_samples() {
    std::lock_guard lock(samples_mutex_);
    std::vector<std::int16_t> taken = std::move(samples_);
    // A moved-from vector has no guaranteed content; a fresh one makes the buffer surely empty,
    // and later pushes grow it from zero capacity.
    samples_ = std::vector<std::int16_t>();
    return {std::move(taken), sample_rate_.load()};
}

bool ChunkBuffer::above_high_watermark() {
    std::lock_guard lock(samples_mutex_);
    return samples_.size() > kChunkBufferHighWatermark;
}

std::size_t ChunkBuffer::capacity() {
    std::lock_guard lock(samples_mutex_);
    return samples_.capacity();
}

std::shared_ptr<ChunkBuffer> new_chunk_buffer(StreamWarningReporter report_warning) {
    return std::make_shared<ChunkBuffer>(std::move(report_warning));
}

std::uint64_t dropped_stream_batches_count() { return dropped_batches.load(); }

void reset_dropped_stream_batches_count() { dropped_batches.store(0); }

void install_stream_buffer(std::shared_ptr<ChunkBuffer> buffer) {
    // Declared outside the block so that freeing a large old buffer doesn't keep a callback
    // waiting on the slot.
    std::shared_ptr<ChunkBuffer> previous;
    {
        std::lock_guard lock(slot_mutex);
        previous = std::exchange(slot_buffer, std::move(buffer));
    }
    // `previous` is released outside the lock.
}

void uninstall_stream_buffer() { install_stream_buffer(nullptr); }

bool uninstall_stream_buffer_if(const std::shared_ptr<ChunkBuffer>& buffer) {
    std::shared_ptr<ChunkBuffer> previous;
    {
        std::lock_guard lock(slot_mutex);
        // Without the null test, a null argument would match an empty slot and return true.
        if (!buffer || slot_buffer != buffer) return false;
        previous = std::exchange(slot_buffer, nullptr);
    }
    return true;
}

std::shared_ptr<ChunkBuffer> installed_stream_buffer() {
    std::lock_guard lock(slot_mutex);
    return slot_buffer;
}

void set_stream_sample_rate(std::uint32_t rate) {
    std::lock_guard lock(slot_mutex);
    if (slot_buffer) slot_buffer->set_sample_rate(rate);
}

void push_to_stream_buffer(std::span<const std::int16_t> block) {
    // Held during the whole push, so the buffer can't be uninstalled halfway through a block.
    std::lock_guard lock(slot_mutex);
    if (slot_buffer) slot_buffer->push_samples(block);
}

}  // namespace vantrel::recording
