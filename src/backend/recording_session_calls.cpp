/*
 * Sends the requests that accompany a recording and turns each outcome into a value or an
 * ApiError. Most calls follow one path: build a POST with its time-out and stop token, add
 * headers, send it through the shared client, then check for a transport failure before looking at
 * the status. The start and refresh calls also read a JSON reply. Start and stop print their own
 * progress, while the event and heartbeat calls only return errors, which the pause and heartbeat
 * task bodies below print. Nothing is kept here between calls: session id and token come in as
 * arguments.
 */
#include "backend/recording_session_calls.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "app/console.h"
#include "app/json_reading.h"
#include "app/tasks.h"
#include "app/text_case.h"
#include "backend/active_user_token.h"
#include "backend/backend_settings.h"
#include "backend/http_status.h"

namespace vantrel::backend {
namespace {

using platform::HttpError;
using platform::HttpHeader;
using platform::HttpRequest;
using platform::HttpResponse;

// The common base of the start, stop, event and heartbeat requests. It sets neither headers nor
// body, so each caller adds its own. The refresh call builds its request by hand because it uses
// another time-out.
HttpRequest session_request(const ApiClient& api, std::string_view path, std::stop_token cancel) {
    HttpRequest request;
    request.method = "POST";
    request.url = api.base_url + std::string(path);
    request.timeout = kSessionCallTimeout;
    request.cancel = std::move(cancel);
    return request;
}

// A missing client is reported as an ordinary transport error, so callers need only one failure
// branch and never touch a null pointer.
std::expected<HttpResponse, HttpError> send(const ApiClient& api, const HttpRequest& request) {
    if (!api.http) return std::unexpected(HttpError{platform::HttpErrorKind::Other, "no HTTP client", {}, {}});
    return api.http->send(request);
}

// Only `message` is required. A reply without `session_id` still parses, so callers must be ready
// for a started recording that has no backend session.
std::expected<RecordingStartResponse, app::JsonReadError> start_response_from_json(const app::OrderedJson& value) {
    auto fields = app::RecordFields::open(value, "struct RecordingStartResponse",
                                          {"message", "session_id", "device_type", "timestamp"});
    if (!fields) return std::unexpected(fields.error());
    RecordingStartResponse response;
    app::FieldReads reads;
    reads.take(response.message, fields->required("message", app::read_text));
    reads.take(response.session_id, fields->optional("session_id", app::read_text));
    reads.take(response.device_type, fields->optional("device_type", app::read_text));
    reads.take(response.timestamp, fields->optional("timestamp", app::read_text));
    if (reads.error()) return std::unexpected(std::move(*reads.error()));
    return response;
}

// With a single field there is nothing to gather, so the read's own result, text or error, is
// returned directly.
std::expected<std::string, app::JsonReadError> refresh_response_from_json(const app::OrderedJson& value) {
    auto fields = app::RecordFields::open(value, "struct RefreshResponse", {"access_token"});
    if (!fields) return std::unexpected(fields.error());
    return fields->required("access_token", app::read_text);
}

}  // namespace

std::expected<RecordingStartResponse, std::string> parse_recording_start_response(std::string_view body) {
    return app::read_json_document(body, start_response_from_json);
}

std::expected<RecordingStartResponse, ApiError> notify_recording_start(const ApiClient& api, std::string_view token,
                                                                       const std::optional<std::string>& title,
                                                                       std::stop_token cancel) {
    // Asked for once, so the log line, the JSON body and the X-Device-Model header all carry the
    // same value.
    const std::string model = device_model();
    app::print_out(
        fmt::format("🎙️ [API] Notification début enregistrement: device={}, model={}", kDeviceType, model));

    app::OrderedJson body = app::OrderedJson::object();
    body["app_version"] = std::string(kAppVersion);
    body["device_id"] = api.device_id;
    body["device_model"] = model;
    body["device_type"] = std::string(kDeviceType);
    // The key is sent even without a title, as an empty text. A title with bytes that are not
    // valid UTF-8 does not make the dump below throw, because its error handler puts replacement
    // characters in their place.
    body["meeting_title"] = title.value_or("");

    HttpRequest request = session_request(api, "/api/recordings/start", std::move(cancel));
    request.headers = {platform::bearer_authorization(token),
                       {"X-Device-Type", std::string(kDeviceType)},
                       {"X-Device-ID", api.device_id},
                       {"X-Device-Model", model},
                       {"X-App-Version", std::string(kAppVersion)}};
    // The client adds "Content-Type" after the headers above.
    request.body = platform::RawBody{"application/json",
                                     body.dump(-1, ' ', false, app::OrderedJson::error_handler_t::replace)};

    auto response = send(api, request);
    // No answer came at all, so there is no status or body to look at. This test has to come
    // before the ones that use the response.
    if (!response) {
        app::print_out(fmt::format("⚠️ [API] Erreur notify_recording_start: {}", response.error().text));
        return std::unexpected(ApiError::http(response.error().text));
    }
    if (!is_success(response->status)) {
        // An error body may hold any bytes, so it is made valid UTF-8 before it goes into the log
        // and the error text.
        const std::string text = app::lossy_utf8(response->body);
        const std::string status = status_text(response->status);
        app::print_out(fmt::format("⚠️ [API] Erreur HTTP {} pour recording/start: {}", status, text));
        return std::unexpected(ApiError::http(fmt::format("HTTP {}: {}", status, text)));
    }
    auto reply = parse_recording_start_response(response->body);
    // A 2xx answer that cannot be read is still a failure here, but a serialization error rather
    // than an HTTP one, so the caller can tell the two apart.
    if (!reply) {
        app::print_out(fmt::format("⚠️ [API] Erreur parsing response: {}", reply.error()));
        return std::unexpected(ApiError::serialization(reply.error()));
    }
    app::print_out(fmt::format("✅ [API] Enregistrement notifié, session_id: {}", app::debug_form(reply->session_id)));
    return std::move(*reply);
}

std::expected<void, ApiError> notify_recording_stop(const ApiClient& api, const std::optional<std::string>& token,
                                                    const std::optional<std::string>& recording_session_id,
                                                    std::stop_token cancel) {
    // Checked before the request is built, since the authorization header below dereferences the
    // token.
    if (!token) {
        app::print_out("⚠️ [API] Pas de token pour notify_recording_stop, skip");
        return std::unexpected(ApiError::missing_token());
    }
    app::print_out(fmt::format("🛑 [API] Notification fin enregistrement (session_id={})",
                               app::debug_form(recording_session_id)));
    HttpRequest request = session_request(api, "/api/recordings/stop", std::move(cancel));
    request.headers = {platform::bearer_authorization(*token),
                       {"X-Device-Type", std::string(kDeviceType)},
                       {"X-Device-ID", api.device_id}};
    // Without a session id the stop is still sent, just without this header; an empty header value
    // is never made up for it.
    if (recording_session_id) request.headers.push_back({"X-Recording-Session-Id", *recording_session_id});

    auto response = send(api, request);
    if (!response) {
        app::print_out(fmt::format("⚠️ [API] Erreur notify_recording_stop: {}", response.error().text));
        return std::unexpected(ApiError::http(response.error().text));
    }
    // The status only chooses the line to print. A 500, for example, is logged and the function
    // still returns success, unlike the event and heartbeat calls, where a status outside 2xx is
    // an error.
    if (is_success(response->status)) app::print_out("✅ [API] Fin d'enregistrement notifiée");
    else
        app::print_out(
            fmt::format("⚠️ [API] Erreur HTTP {} pour /api/recordings/stop", status_text(response->status)));
    return {};
}

namespace {

// The headers of the calls made during a recording (pause, resume, heartbeat).
std::vector<HttpHeader> session_headers(const ApiClient& api, std::string_view token,
                                        std::string_view recording_session_id) {
    return {platform::bearer_authorization(token),
            {"X-Recording-Session-Id", std::string(recording_session_id)},
            {"X-Device-Type", std::string(kDeviceType)},
            {"X-Device-ID", api.device_id}};
}

}  // namespace

// The action serves as the last part of the path and as the label in the error: "pause" posts to
// /api/recordings/pause, and a 404 gives "recordings/pause HTTP 404 Not Found". Nothing is printed
// here; that is left to the caller.
std::expected<void, ApiError> post_recording_event(const ApiClient& api, std::string_view token,
                                                   std::string_view recording_session_id, std::string_view action,
                                                   std::stop_token cancel) {
    HttpRequest request = session_request(api, fmt::format("/api/recordings/{}", action), std::move(cancel));
    request.headers = session_headers(api, token, recording_session_id);
    auto response = send(api, request);
    if (!response) return std::unexpected(ApiError::http(response.error().text));
    if (!is_success(response->status))
        return std::unexpected(
            ApiError::http(fmt::format("recordings/{} HTTP {}", action, status_text(response->status))));
    return {};
}

std::expected<void, ApiError> send_heartbeat(const ApiClient& api, std::string_view token,
                                             std::string_view recording_session_id, std::stop_token cancel) {
    HttpRequest request = session_request(api, "/api/recordings/heartbeat", std::move(cancel));
    request.headers = session_headers(api, token, recording_session_id);
    auto response = send(api, request);
    if (!response) return std::unexpected(ApiError::http(response.error().text));
    // Must come before the general status test, which would also catch a 401 and return without
    // raising the session-expired notice. The caller still gets an error, so the heartbeat does
    // not count as sent.
    if (response->status == 401) {
        notify_session_expired_once();
        return std::unexpected(ApiError::http("heartbeat HTTP 401 (token expiré)"));
    }
    if (!is_success(response->status))
        return std::unexpected(ApiError::http(fmt::format("heartbeat HTTP {}", status_text(response->status))));
    return {};
}

// Wraps post_recording_event for a task that has nobody to return an error to: the outcome ends as
// one printed line, which names the session but not the token.
void notify_pause_resume(const ApiClient& api, const std::optional<SessionTarget>& target, std::string_view action,
                         std::stop_token cancel) {
    if (!target) return;
    auto posted = post_recording_event(api, target->token, target->recording_session_id, action, std::move(cancel));
    if (posted) app::print_out(fmt::format("[PAUSE] ✅ {} signalé pour {}", action, target->recording_session_id));
    else app::print_err(fmt::format("[PAUSE] ⚠️ {}: {}", target->recording_session_id, posted.error().text()));
}

// Loops until the wait reports a stop. The request is sent on this same thread of control, so two
// heartbeats of one loop never overlap, and a failed one does not end the loop: the next tick
// simply tries again.
void run_heartbeat(const ApiClient& api, const SessionTargetSource& current,
                   std::chrono::steady_clock::duration interval, std::stop_token stop) {
    app::Interval ticks(interval, app::Interval::FirstTick::Immediate);
    while (ticks.wait(stop)) {
        // Asked again on each tick, so a new session or a refreshed token is picked up without
        // restarting the task.
        auto target = current();
        // Having no target only skips this tick. The loop goes on waiting and starts sending once
        // a recording has a session.
        if (!target) continue;
        // The same stop token goes into the request, so a shutdown does not have to wait for the
        // time-out. An error seen after the stop was requested is not printed, as the cancellation
        // itself may have caused it.
        auto sent = send_heartbeat(api, target->token, target->recording_session_id, stop);
        if (sent) app::print_out(fmt::format("[HEARTBEAT] ✅ session {} prolongée", target->recording_session_id));
        else if (!stop.stop_requested())
            app::print_err(fmt::format("[HEARTBEAT] ⚠️ {}: {}", target->recording_session_id, sent.error().text()));
    }
}

// There are three outcomes to tell apart: a new token, an empty optional when the backend refuses
// the old one, and an error when the call or its reply failed. Only the empty optional means that
// the session is over; after an error the old token may still be good.
std::expected<std::optional<std::string>, ApiError> refresh_access_token(const ApiClient& api, std::string_view token,
                                                                         std::stop_token cancel) {
    HttpRequest request;
    request.method = "POST";
    request.url = api.base_url + "/auth/refresh-token";
    request.headers = {platform::bearer_authorization(token), {"X-Client", std::string(kDeviceType)}};
    request.timeout = kRefreshTimeout;
    request.cancel = std::move(cancel);

    auto response = send(api, request);
    if (!response)
        return std::unexpected(ApiError::http(fmt::format("refresh-token network: {}", response.error().text)));
    // Tested before the general status check, which would turn the 401 into an error and hide the
    // end of the session from the caller.
    if (response->status == 401) return std::optional<std::string>();
    if (!is_success(response->status))
        return std::unexpected(ApiError::http(fmt::format("refresh-token http {}", status_text(response->status))));
    auto fresh = app::read_json_document(response->body, refresh_response_from_json);
    // The reply carries a secret: its text never goes into the error.
    if (!fresh)
        return std::unexpected(
            ApiError::http(fmt::format("refresh-token parse: {}", app::without_document_text(fresh.error()))));
    // Wrapped in an optional explicitly, to set a token that was received apart from the empty
    // result of a 401.
    return std::optional<std::string>(std::move(*fresh));
}

}  // namespace vantrel::backend
