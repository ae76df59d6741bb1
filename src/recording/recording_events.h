#pragma once
// The recording's warnings to the user, from wherever they are noticed
// (capture threads, watchers, uploads) to the web page.
//
// Four kinds of record, each with a report function callable from any
// thread, a process-wide slot holding the sender of its channel, and a bridge
// task that turns each record into an event (and for two kinds into a native
// notification):
//
//   MicErrorEvent        report_mic_error              "mic-device-error"       no notification
//   RecordingHealth      report_system_audio_died      "system-audio-died"      notification
//   MicDeviceChange      report_mic_device_change      "mic-device-changed"     notification
//   MeetingEndSuspected  report_meeting_end_suspected  "meeting-end-suspected"  no notification
//
// A report prints its diagnostic line on the standard error, then, when a
// sender is installed, time-stamps the record and sends it. It never waits
// for the page and never fails towards its caller; without a sender the
// record is dropped. "mic-device-error" is the general warning channel of a
// recording (slow or failing disk, silent or unplugged microphone, stalled
// system audio, changed output, expired session, ...).

#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/notifications.h"
#include "recording/event_channel.h"

namespace vantrel::recording {

struct MicErrorEvent {
    std::string message;  // French, shown to the user
    bool recoverable = true;
    std::string timestamp;  // RFC 3339, UTC
};

struct RecordingHealth {
    std::uint32_t stagnant_seconds = 0;
    std::uint64_t last_size_bytes = 0;
    float audio_level = 0.0f;
    std::int64_t buffers_received = 0;
    std::int64_t bytes_written = 0;
    bool never_started = false;
    std::string timestamp;
    // Whether the recording also takes the microphone (not in the payload:
    // it decides what the notification may promise).
    bool microphone_recording = true;
};

struct MicDeviceChange {
    std::string previous;
    std::string current;
    std::string timestamp;
};

struct MeetingEndSuspected {
    std::uint32_t silent_seconds = 0;
    float last_audio_level = 0.0f;
    std::string timestamp;
};

// The payloads, keys in order; a level that is not finite is null.
nlohmann::ordered_json to_json(const MicErrorEvent& event);
nlohmann::ordered_json to_json(const RecordingHealth& event);
nlohmann::ordered_json to_json(const MicDeviceChange& event);
nlohmann::ordered_json to_json(const MeetingEndSuspected& event);

// The current UTC time as RFC 3339 ("2025-03-14T09:26:53.589793Z").
std::string rfc3339_utc_now();

inline constexpr const char* kNoInputDeviceText = "(aucun périphérique disponible)";
// The first failed write into a recording's files, from either track.
inline constexpr const char* kDiskWriteErrorText =
    "Erreur d'écriture disque détectée (disque plein ?). L'enregistrement local peut être incomplet.";

// Reports; see the header comment.
void report_mic_error(const std::string& message, bool recoverable);
void report_system_audio_died(std::uint32_t stagnant_seconds, std::uint64_t last_size_bytes, float audio_level,
                              std::int64_t buffers_received, std::int64_t bytes_written,
                              bool microphone_recording = true);
void report_mic_device_change(const std::string& previous, const std::string& current);
void report_meeting_end_suspected(std::uint32_t silent_seconds, float last_audio_level);

// The slots. Registering replaces the sender held before; when that was the
// last sender of its channel, the channel closes and its bridge ends.
void register_mic_error_sender(EventChannel<MicErrorEvent>::Sender sender);
void register_system_audio_died_sender(EventChannel<RecordingHealth>::Sender sender);
void register_mic_device_change_sender(EventChannel<MicDeviceChange>::Sender sender);
void register_meeting_end_sender(EventChannel<MeetingEndSuspected>::Sender sender);

// The bridge bodies: forward every record until the channel closes or stop
// is requested. Events go out through emit_event.
void run_mic_error_bridge(EventChannel<MicErrorEvent>::Receiver receiver, std::stop_token stop);
void run_system_audio_died_bridge(EventChannel<RecordingHealth>::Receiver receiver,
                                  std::shared_ptr<platform::Notifier> notifier, std::stop_token stop);
void run_mic_device_change_bridge(EventChannel<MicDeviceChange>::Receiver receiver,
                                  std::shared_ptr<platform::Notifier> notifier, std::stop_token stop);
void run_meeting_end_bridge(EventChannel<MeetingEndSuspected>::Receiver receiver, std::stop_token stop);

// At start-up: for each kind in the table's order, makes its channel,
// registers the sender and starts the bridge as a named task
// ("mic-error-bridge", "system-audio-died-bridge", "mic-device-change-bridge",
// "meeting-end-bridge").
void start_recording_event_bridges(std::shared_ptr<platform::Notifier> notifier);

}  // namespace vantrel::recording
