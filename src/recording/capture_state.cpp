/*
 * Keeps process-wide capture figures, such as levels, rates, loss counts and loopback traffic, in
 * namespace-level state reached through free functions. The numbers are independent atomics
 * accessed with relaxed ordering, so a call doesn't wait for a lock, but seeing one new value says
 * nothing about the others. The device name is a string and sits behind a shared mutex instead.
 * Snapshot and text functions read these values on demand, and the JSON helpers turn results into
 * output.
 */
#include "recording/capture_state.h"

#include <charconv>
#include <cmath>
#include <mutex>
#include <shared_mutex>

#include <fmt/format.h>

#include "recording/chunk_buffer.h"

namespace vantrel::recording {
namespace {

std::atomic<float> mic_level{0.0f};
std::atomic<float> system_level{0.0f};
std::atomic<std::uint32_t> mic_rate{0};
std::atomic<std::uint64_t> dropped_samples{0};
std::atomic<std::uint32_t> disk_write_errors{0};
std::atomic<std::int64_t> loopback_buffers{0};
std::atomic<std::int64_t> loopback_bytes{0};
std::atomic<std::uint64_t> device_change_secs{0};

// Guards `device_name` alone: readers share it, a writer excludes them while the string is
// replaced.
std::shared_mutex device_name_mutex;
std::optional<std::string> device_name;

}  // namespace

float mic_audio_level() { return mic_level.load(std::memory_order_relaxed); }
void set_mic_level(float level) { mic_level.store(level, std::memory_order_relaxed); }
float system_audio_level() { return system_level.load(std::memory_order_relaxed); }
void set_system_level(float level) { system_level.store(level, std::memory_order_relaxed); }

std::uint32_t mic_stream_sample_rate() { return mic_rate.load(std::memory_order_relaxed); }
void set_mic_stream_sample_rate(std::uint32_t rate) { mic_rate.store(rate, std::memory_order_relaxed); }

// Returns a copy made under the lock, so a later change of name cannot touch what the caller
// holds.
std::optional<std::string> mic_device_name() {
    std::shared_lock lock(device_name_mutex);
    return device_name;
}

void set_mic_device_name(std::optional<std::string> name) {
    std::unique_lock lock(device_name_mutex);
    device_name = std::move(name);
}

std::uint64_t dropped_samples_count() { return dropped_samples.load(std::memory_order_relaxed); }
std::uint32_t disk_write_error_count() { return disk_write_errors.load(std::memory_order_relaxed); }
// Returns the total before this addition: with 100 counted, adding 20 returns 100 and the count
// then reads 120. Zero samples counted so far thus gives 0.
std::uint64_t add_dropped_samples(std::uint64_t samples) {
    return dropped_samples.fetch_add(samples, std::memory_order_relaxed);
}
std::uint32_t add_disk_write_error() { return disk_write_errors.fetch_add(1, std::memory_order_relaxed); }

// Three separate stores, not one step: a concurrent reader can see some counters cleared and
// others not. Loopback totals and per-track frame counts are left as they are.
void reset_recording_health_counters() {
    dropped_samples.store(0, std::memory_order_relaxed);
    disk_write_errors.store(0, std::memory_order_relaxed);
    reset_dropped_stream_batches_count();
}

RecordingHealthCounters get_recording_health_counters() {
    return {dropped_samples_count(), disk_write_error_count(), dropped_stream_batches_count()};
}

// The ordered JSON type keeps keys in insertion order, so reordering these lines changes the
// output.
nlohmann::ordered_json to_json(const RecordingHealthCounters& counters) {
    nlohmann::ordered_json json;
    json["dropped_samples"] = counters.dropped_samples;
    json["disk_write_errors"] = counters.disk_write_errors;
    json["dropped_stream_batches"] = counters.dropped_stream_batches;
    return json;
}

LoopbackHealth loopback_health() {
    return {loopback_buffers.load(std::memory_order_relaxed), loopback_bytes.load(std::memory_order_relaxed)};
}
void reset_loopback_health() {
    loopback_buffers.store(0, std::memory_order_relaxed);
    loopback_bytes.store(0, std::memory_order_relaxed);
}
void add_loopback_buffers(std::int64_t buffers) { loopback_buffers.fetch_add(buffers, std::memory_order_relaxed); }
void add_loopback_bytes(std::int64_t bytes) { loopback_bytes.fetch_add(bytes, std::memory_order_relaxed); }

// Hands out the counter itself, which lives until the program ends; callers update it directly.
// Any track other than `Mic` gets the system counter.
std::atomic<std::uint64_t>& stream_frames_received(Track track) {
    static std::atomic<std::uint64_t> mic{0};
    static std::atomic<std::uint64_t> system{0};
    return track == Track::Mic ? mic : system;
}

// A zero rate gives 0.000 s instead of a division by zero, with the frame count still shown. 72000
// frames at 48000 read as 1.500 s.
std::string frames_received_text(Track track, std::uint32_t rate) {
    const std::uint64_t frames = stream_frames_received(track).load(std::memory_order_relaxed);
    const double seconds = rate == 0 ? 0.0 : static_cast<double>(frames) / rate;
    return fmt::format("{:.3f} s reçues du serveur de son ({} frames)", seconds, frames);
}

std::uint64_t loopback_device_change_secs() { return device_change_secs.load(std::memory_order_relaxed); }
void set_loopback_device_change_secs(std::uint64_t secs) { device_change_secs.store(secs, std::memory_order_relaxed); }

nlohmann::json float32_json(float value) {
    // JSON has no NaN or infinity, so these become null.
    if (!std::isfinite(value)) return nullptr;
    // fmt writes the shortest text that reads back as the same float; read as
    // a double, that text is again what the JSON writer prints.
    const std::string text = fmt::format("{}", value);
    // Widening 0.1f directly would give 0.10000000149011612; going through the text "0.1" gives
    // the double 0.1.
    double wide = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), wide);
    return wide;
}

}  // namespace vantrel::recording
