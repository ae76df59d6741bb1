/*
 * Carries recording warnings from the threads that notice them to the web page, and for two kinds
 * also to a native notification. A report prints its line, then passes a builder to the slot of
 * its kind, which stamps the record and sends it into a channel under the slot's lock. A bridge
 * task at the other end takes records one by one, prints them, turns them into JSON and emits the
 * event. The slots are the state shared between reporting threads and start-up, so a record
 * reported before start_recording_event_bridges has filled its slot is dropped.
 */
#include "recording/recording_events.h"

#include <chrono>
#include <ctime>
#include <mutex>
#include <optional>
#include <source_location>
#include <string>

#include <fmt/format.h>

#include "app/console.h"
#include "app/event_sink.h"
#include "app/tasks.h"
#include "recording/capture_state.h"

namespace vantrel::recording {
namespace {

// Holds the current sender for one kind of record. The mutex covers both replacing the sender and
// using it, so a report sends through either the old sender or the new one, never through one
// being swapped.
template <typename Record>
class SenderSlot {
public:
    using Sender = typename EventChannel<Record>::Sender;

    // Locals are destroyed in reverse order, so `replaced` must be declared before `lock`. With
    // the two swapped, the old sender's destructor would run while the mutex is held and reports
    // of that kind would wait for it.
    void install(Sender sender) {
        std::optional<Sender> replaced;
        std::lock_guard lock(mutex_);
        // Moving from the optional leaves it engaged with a moved-from sender. The next assignment
        // overwrites that under the same lock, so send() cannot meet it.
        replaced = std::move(sender_);
        sender_ = std::move(sender);
        // `replaced` is released after the lock, closing its channel when it
        // was the last sender.
    }

    // Builds the record under the slot's lock (so that records reach the
    // page in the order they took it) and sends it; nothing without a sender.
    template <typename Build>
    void send(Build&& build) {
        // The lock spans the clock reading, the build and the send. A builder must therefore not
        // report the same kind of record: std::mutex is not recursive and the thread would block
        // on itself.
        std::lock_guard lock(mutex_);
        if (!sender_) return;
        sender_->send(build(rfc3339_utc_now()));
    }

private:
    std::mutex mutex_;
    // Empty until the first install. Since install takes a Sender and not an optional, a filled
    // slot is replaced but not emptied again.
    std::optional<Sender> sender_;
};

// One slot, and so one mutex, per kind: a slow send of one kind does not hold up reports of
// another.
SenderSlot<MicErrorEvent> mic_error_sender;
SenderSlot<RecordingHealth> system_audio_died_sender;
SenderSlot<MicDeviceChange> mic_device_change_sender;
SenderSlot<MeetingEndSuspected> meeting_end_sender;

// Handles records on the calling thread, one at a time, and returns at the first empty result of
// receive. The record lives for a single iteration, so `forward` must copy whatever it wants to
// keep.
template <typename Record, typename Forward>
void forward_all(typename EventChannel<Record>::Receiver& receiver, std::stop_token stop, Forward&& forward) {
    while (auto record = receiver.receive(stop)) forward(*record);
}

// Makes the channel, hands its sender to `install` and forwards what arrives
// on a named task running `bridge`. The receiver is moved into a shared
// holder: task bodies must be copyable.
template <typename Record, typename Bridge>
void start_bridge(std::string name, void (*install)(typename EventChannel<Record>::Sender), Bridge bridge,
                  std::source_location where = std::source_location::current()) {
    // The sender is installed before the task is spawned, so a report arriving between the two
    // steps already finds a sender.
    auto [sender, receiver] = EventChannel<Record>::make();
    install(std::move(sender));
    auto held = std::make_shared<typename EventChannel<Record>::Receiver>(std::move(receiver));
    // The body moves the receiver out of the shared holder, so it can run once; another run would
    // get a moved-from receiver. `where` defaults to the place that called start_bridge, and
    // passing it on gives the task that location instead of this line.
    app::spawn_named_task(
        std::move(name), [held, bridge](std::stop_token stop) { bridge(std::move(*held), stop); }, where);
}

// What the user is told of a system-audio track that died. The system audio
// is the monitor of the default output: no permission stands in its way
// here, the output chosen does.
std::string system_audio_died_notice(const RecordingHealth& event) {
    // Picks the first sentence by never_started; the microphone sentence is then added for either
    // case. A track that ran and then stopped, with the microphone also recorded, gets "s'est
    // arrêté en cours de session" followed by "Le micro continue d'enregistrer."
    std::string text = event.never_started ? "L'audio système n'a jamais démarré. Vérifie la sortie son choisie "
                                             "dans les paramètres Son."
                                           : "L'audio système s'est arrêté en cours de session.";
    if (event.microphone_recording) text += " Le micro continue d'enregistrer.";
    return text;
}

}  // namespace

// ordered_json keeps insertion order, so in these four functions the order of the assignments is
// the order of the keys in the payload.
nlohmann::ordered_json to_json(const MicErrorEvent& event) {
    nlohmann::ordered_json json;
    json["message"] = event.message;
    json["recoverable"] = event.recoverable;
    json["timestamp"] = event.timestamp;
    return json;
}

nlohmann::ordered_json to_json(const RecordingHealth& event) {
    nlohmann::ordered_json json;
    json["stagnant_seconds"] = event.stagnant_seconds;
    json["last_size_bytes"] = event.last_size_bytes;
    // Assigned directly, the float would be widened to double, and 0.1f would be written as
    // 0.10000000149011612.
    json["audio_level"] = float32_json(event.audio_level);
    json["buffers_received"] = event.buffers_received;
    json["bytes_written"] = event.bytes_written;
    json["never_started"] = event.never_started;
    json["timestamp"] = event.timestamp;
    return json;
}

nlohmann::ordered_json to_json(const MicDeviceChange& event) {
    nlohmann::ordered_json json;
    json["previous"] = event.previous;
    json["current"] = event.current;
    json["timestamp"] = event.timestamp;
    return json;
}

nlohmann::ordered_json to_json(const MeetingEndSuspected& event) {
    nlohmann::ordered_json json;
    json["silent_seconds"] = event.silent_seconds;
    json["last_audio_level"] = float32_json(event.last_audio_level);
    json["timestamp"] = event.timestamp;
    return json;
}

std::string rfc3339_utc_now() {
    using namespace std::chrono;
    // The clock is read once, so the whole second and its fraction belong to the same instant; two
    // readings could straddle a second boundary and be off by almost one second.
    const auto now = system_clock::now();
    const auto seconds = time_point_cast<std::chrono::seconds>(now);
    // What remains after removing whole seconds, 0 to 999999 for times after 1970. The {:06} below
    // pads it: 42 microseconds give ".000042", not ".42".
    const auto micros = duration_cast<microseconds>(now - seconds).count();
    const std::time_t t = system_clock::to_time_t(seconds);
    std::tm utc{};
    // gmtime_r fills the caller's own tm, where gmtime would share one static buffer between the
    // threads that report.
    gmtime_r(&t, &utc);
    // tm_year counts from 1900 and tm_mon from 0: March 2025 is held as 125 and 2, printed as
    // 2025-03.
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                       utc.tm_hour, utc.tm_min, utc.tm_sec, micros);
}

// The diagnostic line is printed before the slot's lock is taken, so with two threads reporting at
// once the lines may appear in another order than the records.
void report_mic_error(const std::string& message, bool recoverable) {
    app::print_err(fmt::format("[MIC-ERROR] (recoverable={}) {}", recoverable, message));
    // Capturing by reference is enough here and in the other reports, because send runs the
    // builder before it returns.
    mic_error_sender.send([&](std::string timestamp) {
        return MicErrorEvent{message, recoverable, std::move(timestamp)};
    });
}

void report_system_audio_died(std::uint32_t stagnant_seconds, std::uint64_t last_size_bytes, float audio_level,
                              std::int64_t buffers_received, std::int64_t bytes_written, bool microphone_recording) {
    // Both counters must be zero; the file size plays no part. Size 44 with 0 buffers and 0 bytes
    // counts as never started, while 3 buffers with 0 bytes do not.
    const bool never_started = buffers_received == 0 && bytes_written == 0;
    app::print_err(
        fmt::format("[SYSTEM-AUDIO-DIED] stagnant={}s size={} level={:.4f} buffers={} bytes={} never_started={}",
                    stagnant_seconds, last_size_bytes, audio_level, buffers_received, bytes_written, never_started));
    system_audio_died_sender.send([&](std::string timestamp) {
        // Filled by position, so the order must follow the struct, with microphone_recording after
        // the timestamp. Exchanging the two flags, or the two 64-bit counters, would still
        // compile.
        return RecordingHealth{stagnant_seconds, last_size_bytes, audio_level,          buffers_received,
                               bytes_written,    never_started,   std::move(timestamp), microphone_recording};
    });
}

void report_mic_device_change(const std::string& previous, const std::string& current) {
    app::print_err(fmt::format("[MIC-DEVICE-CHANGED] '{}' → '{}'", previous, current));
    mic_device_change_sender.send([&](std::string timestamp) {
        return MicDeviceChange{previous, current, std::move(timestamp)};
    });
}

void report_meeting_end_suspected(std::uint32_t silent_seconds, float last_audio_level) {
    app::print_err(fmt::format("[MEETING-END-SUSPECTED] silent={}s level={:.4f}", silent_seconds, last_audio_level));
    meeting_end_sender.send([&](std::string timestamp) {
        return MeetingEndSuspected{silent_seconds, last_audio_level, std::move(timestamp)};
    });
}

// The register functions also serve as the plain function pointers that start_bridge takes as
// `install`.
void register_mic_error_sender(EventChannel<MicErrorEvent>::Sender sender) {
    mic_error_sender.install(std::move(sender));
}
void register_system_audio_died_sender(EventChannel<RecordingHealth>::Sender sender) {
    system_audio_died_sender.install(std::move(sender));
}
void register_mic_device_change_sender(EventChannel<MicDeviceChange>::Sender sender) {
    mic_device_change_sender.install(std::move(sender));
}
void register_meeting_end_sender(EventChannel<MeetingEndSuspected>::Sender sender) {
    meeting_end_sender.install(std::move(sender));
}

// Reports print on the standard error and bridges on the standard output. A warning seen on the
// first but not on the second was dropped for want of a sender or has not been received by its
// bridge.
void run_mic_error_bridge(EventChannel<MicErrorEvent>::Receiver receiver, std::stop_token stop) {
    forward_all<MicErrorEvent>(receiver, stop, [](const MicErrorEvent& event) {
        app::print_out(fmt::format("[MIC-ERR-BRIDGE] event mic-device-error : {} (recoverable={})", event.message,
                                   event.recoverable));
        emit_event("mic-device-error", to_json(event));
    });
}

void run_system_audio_died_bridge(EventChannel<RecordingHealth>::Receiver receiver,
                                  std::shared_ptr<platform::Notifier> notifier, std::stop_token stop) {
    forward_all<RecordingHealth>(receiver, stop, [&](const RecordingHealth& event) {
        app::print_out(fmt::format(
            "[SYS-AUDIO-DIED-BRIDGE] event system-audio-died: stagnant={}s size={} buffers={} bytes={} never_started={}",
            event.stagnant_seconds, event.last_size_bytes, event.buffers_received, event.bytes_written,
            event.never_started));
        emit_event("system-audio-died", to_json(event));
        // A null notifier is accepted: the page still gets its event, and just the notification is
        // left out.
        if (notifier) notifier->notify("Vantrel — Audio système", system_audio_died_notice(event));
    });
}

// Device names go into the notification as reported, so an empty name would show as empty quotes.
void run_mic_device_change_bridge(EventChannel<MicDeviceChange>::Receiver receiver,
                                  std::shared_ptr<platform::Notifier> notifier, std::stop_token stop) {
    forward_all<MicDeviceChange>(receiver, stop, [&](const MicDeviceChange& event) {
        app::print_out(fmt::format("[MIC-DEV-BRIDGE] device changed: '{}' → '{}'", event.previous, event.current));
        emit_event("mic-device-changed", to_json(event));
        if (notifier)
            notifier->notify("Vantrel — Micro changé",
                             fmt::format("Le micro système par défaut est passé de « {} » à « {} ». L'enregistrement "
                                         "continue sur le micro initial — pause si tu veux changer.",
                                         event.previous, event.current));
    });
}

void run_meeting_end_bridge(EventChannel<MeetingEndSuspected>::Receiver receiver, std::stop_token stop) {
    forward_all<MeetingEndSuspected>(receiver, stop, [](const MeetingEndSuspected& event) {
        app::print_out(fmt::format("[EOM-BRIDGE] meeting-end-suspected: silent={}s level={:.4f}", event.silent_seconds,
                                   event.last_audio_level));
        emit_event("meeting-end-suspected", to_json(event));
    });
}

// The record type is spelled out in these calls because it cannot be deduced from the nested
// Sender and Receiver types. Two bridges need the notifier, which start_bridge does not pass, so
// lambdas wrap them and hold their own shared_ptr copy, keeping it alive for their tasks.
void start_recording_event_bridges(std::shared_ptr<platform::Notifier> notifier) {
    start_bridge<MicErrorEvent>("mic-error-bridge", register_mic_error_sender, run_mic_error_bridge);
    start_bridge<RecordingHealth>("system-audio-died-bridge", register_system_audio_died_sender,
                                  [notifier](auto receiver, std::stop_token stop) {
                                      run_system_audio_died_bridge(std::move(receiver), notifier, stop);
                                  });
    start_bridge<MicDeviceChange>("mic-device-change-bridge", register_mic_device_change_sender,
                                  [notifier](auto receiver, std::stop_token stop) {
                                      run_mic_device_change_bridge(std::move(receiver), notifier, stop);
                                  });
    start_bridge<MeetingEndSuspected>("meeting-end-bridge", register_meeting_end_sender, run_meeting_end_bridge);
}

}  // namespace vantrel::recording
