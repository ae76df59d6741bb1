#pragma once
// What the two capture paths publish for the rest of the program, readable
// from any thread without the recorder's lock: the last levels, the open
// microphone's name and rate (for the device watcher), the health counters of
// the microphone file and of the system-audio capture (for the page and the
// stall watchdog), and the note of a default-output change.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "recording/disk_stall.h"

namespace vantrel::recording {

// Levels, 0 to 1 (32-bit floats, as the page polls them).
float mic_audio_level();
void set_mic_level(float level);
float system_audio_level();
void set_system_level(float level);

// Sample rate of the open microphone stream; 0 when none.
std::uint32_t mic_stream_sample_rate();
void set_mic_stream_sample_rate(std::uint32_t rate);

// Name (as the user sees it) of the microphone being recorded; empty text
// when the name is unknown, nothing when no device was opened.
std::optional<std::string> mic_device_name();
void set_mic_device_name(std::optional<std::string> name);

// Microphone file health, reset at every recording start.
std::uint64_t dropped_samples_count();   // samples lost because the file writer fell behind
std::uint32_t disk_write_error_count();  // blocks in which a file write failed
// Adds to the counters; each returns the total before the addition.
std::uint64_t add_dropped_samples(std::uint64_t samples);
std::uint32_t add_disk_write_error();
// Sets both to 0, and the live buffer's refused-batch counter too.
void reset_recording_health_counters();

// The reply of get_recording_health_counters.
struct RecordingHealthCounters {
    std::uint64_t dropped_samples = 0;
    std::uint32_t disk_write_errors = 0;
    std::uint64_t dropped_stream_batches = 0;
};
RecordingHealthCounters get_recording_health_counters();
nlohmann::ordered_json to_json(const RecordingHealthCounters& counters);

// The loop-back capture's own health: buffers the server delivered and bytes
// written into the system-audio file, since the capture started.
struct LoopbackHealth {
    std::int64_t buffers_received = 0;
    std::int64_t bytes_written = 0;
};
LoopbackHealth loopback_health();
void reset_loopback_health();
void add_loopback_buffers(std::int64_t buffers);
void add_loopback_bytes(std::int64_t bytes);

// Frames the sound server handed over to each track's stream since that
// track's capture started (holes, and what the capture lost while it fell
// behind, included): what the complete track would hold. The stream counts
// into the counter; reset by each capture's start.
std::atomic<std::uint64_t>& stream_frames_received(Track track);
// What the sound server handed the track's capture since its start, for the
// log line at its end: seconds (at the stream's `rate`) and frames.
std::string frames_received_text(Track track, std::uint32_t rate);

// 0, or when (whole seconds since 1970, UTC) a loop-back capture first saw
// the default output change during the capture; reset by each start.
std::uint64_t loopback_device_change_secs();
void set_loopback_device_change_secs(std::uint64_t secs);

// A 32-bit float as a JSON number written with the shortest decimal that
// reads back as the same float (0.25, not 0.25000000372529), or null when it
// is not finite.
nlohmann::json float32_json(float value);

}  // namespace vantrel::recording
