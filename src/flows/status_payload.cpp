/*
 * Turns the status payload and a stop's error into the JSON objects the page receives, with keys
 * in the order they are assigned, since ordered_json keeps insertion order.
 */
#include "flows/status_payload.h"

namespace vantrel::flows {

using OrderedJson = nlohmann::ordered_json;

OrderedJson to_json(const StopError& error) {
    OrderedJson out = OrderedJson::object();
    out["kind"] = error.kind;
    out["message"] = error.message;
    if (error.broken_path) out["broken_path"] = *error.broken_path;
    return out;
}

OrderedJson to_json(const StatusPayload& payload) {
    OrderedJson out = OrderedJson::object();
    out["is_recording"] = payload.is_recording;
    out["is_paused"] = payload.is_paused;
    out["is_system_audio_recording"] = payload.is_system_audio_recording;
    out["system_audio_available"] = payload.system_audio_available;
    out["system_audio_permission"] = payload.system_audio_permission;
    out["online"] = payload.online;
    out["queue_len"] = payload.queue_len;
    out["pending_queue_count"] = payload.pending_queue_count;
    // This key is always present and is null without a result, whereas the optional fields after
    // it are left out altogether. A reader must therefore test those for presence, for example
    // `recording_duration_secs` when the recorder was busy.
    out["last_result"] = payload.last_result ? OrderedJson(*payload.last_result) : OrderedJson();
    if (payload.stop_error) out["stop_error"] = to_json(*payload.stop_error);
    if (payload.recording_started_at_ms) out["recording_started_at_ms"] = *payload.recording_started_at_ms;
    if (payload.recording_duration_secs) out["recording_duration_secs"] = *payload.recording_duration_secs;
    return out;
}

}  // namespace vantrel::flows
