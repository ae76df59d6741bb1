#include "flows/stop_processing.h"

#include <fmt/format.h>

#include <chrono>
#include <filesystem>

#include "app/console.h"
#include "app/tasks.h"
#include "audio/wav_16k_copy.h"
#include "audio/wav_tools.h"
#include "backend/active_user_token.h"
#include "backend/backend_settings.h"
#include "backend/chunked_protocol.h"
#include "backend/recording_session_calls.h"
#include "backend/session_answers.h"
#include "flows/pending_merge.h"
#include "flows/recording_control.h"
#include "platform/files.h"
#include "recording/recording_session_file.h"
#include "recording/set_aside.h"

namespace vantrel::flows {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// How long the stop gives the live task to send its last chunk.
constexpr auto kLiveStreamDrainWait = 1500ms;

std::string with_one_decimal(double value) { return fmt::format("{:.1f}", value); }

// The live session is withdrawn, or at least looked up.
void withdraw_live_session(const backend::ApiClient& api, const recording::LiveStream& stream, const std::string& token,
                           std::stop_token stop) {
    auto uploader = backend::ChunkedUploader::from_api(api);
    uploader.pacing.call_timeout = std::chrono::duration_cast<std::chrono::milliseconds>(backend::kSessionCallTimeout);
    auto discarded = backend::discard_session(uploader, token, stream.upload_session_id, stop);
    if (discarded) {
        app::print_out(fmt::format("[STREAM] Session streaming {} discardée (anti-doublon)", stream.upload_session_id));
        return;
    }
    app::print_err(fmt::format("[STREAM] ⚠️ discard {} KO: {} — tentative reconcile", stream.upload_session_id,
                               discarded.error().text()));
    const auto standing = backend::read_reconcile_answer(backend::reconcile_session(
        uploader, token, stream.upload_session_id, stream.idempotency_key, stream.recording_session_id, stop));
    if (!standing) app::print_err(fmt::format("[STREAM] reconcile KO: {}", standing.error().text()));
    else if (standing->fate == backend::SessionFate::Meeting)
        app::print_err(fmt::format("[STREAM] reconcile : meeting {} déjà créé côté serveur",
                                   app::debug_form(standing->meeting_id)));
    else app::print_err("[STREAM] reconcile : pas de meeting existant — upload monolithique continue");
}

// What the backend hears of a stopped recording: its live session
// withdrawn and, for a recording that goes on to the queue (or waits for
// its merge), the end of its recording session. The values are the
// recording's, taken at the stop: a recording started meanwhile has its own.
struct Farewell {
    EndedBackendSide side;
    std::optional<std::string> token;
};

// Sends the farewell on a task of its own, so that a backend that hangs
// holds neither the end of the capture nor the stop's reply; the queue run
// after the stop waits for it (stop_notices), so the backend still hears of
// the withdrawal and the stop before the delivery.
void send_farewell(AppState& state, Farewell farewell, bool tell_stop) {
    // The start's notices may still be opening the live session: it is
    // withdrawn once they are done.
    if (!farewell.side.stream && !farewell.side.notices && !tell_stop) return;
    auto handle = app::spawn_named_task(
        "stop-notices", [api = state.api, stop = state.stop_token(), farewell = std::move(farewell),
                         tell_stop](std::stop_token) mutable {
            complete_after_start_notices(farewell.side);
            const auto& stream = farewell.side.stream;
            if (stream && farewell.token) withdraw_live_session(api, *stream, *farewell.token, stop);
            if (!tell_stop) return;
            const auto& session_id = farewell.side.session_id;
            app::print_out(fmt::format("🛑 [STATE] Notification fin enregistrement au backend (session_id={})...",
                                       app::debug_form(session_id)));
            if (auto told = backend::notify_recording_stop(api, farewell.token, session_id, stop))
                app::print_out("✅ [STATE] Backend notifié de la fin d'enregistrement");
            else
                app::print_out(fmt::format("⚠️ [STATE] Échec notification fin enregistrement (non-bloquant): {}",
                                           told.error().text()));
        });
    state.stop_notices.set(std::move(handle));
}

// What the recorder's stop left: the file that stands for the recording,
// and, when a Both recording's tracks could not be merged, why.
struct Stopped {
    std::optional<fs::path> file;
    std::optional<std::string> merge_error;
    std::optional<recording::TrackOffsets> merge_offsets;
    std::vector<fs::path> tracks;  // the recording's track files that still exist
    // The 16 kHz copy the merge made of `file` on the way, if it made one.
    std::optional<audio::PreparedSixteenKCopy> sixteen_k_copy;
};

Stopped stop_recorder(AppState& state) {
    return state.recorder.with([](recording::Recorder& recorder) {
        std::vector<fs::path> tracks;
        for (const auto& track : {recorder.mic_path(), recorder.system_path()})
            if (track) tracks.push_back(*track);
        Stopped stopped;
        stopped.file = recorder.stop_making_sixteen_k_copy();
        stopped.merge_error = recorder.last_merge_error();
        stopped.merge_offsets = recorder.last_merge_offsets();
        stopped.sixteen_k_copy = recorder.take_sixteen_k_copy();
        for (const auto& track : tracks)
            if (platform::path_exists(track)) stopped.tracks.push_back(track);
        return stopped;
    });
}

void lower_detector_flag(AppState& state) {
    state.detector.with(
        [](desktop::VideoAppDetector& detector) { desktop::set_recording_in_progress(detector, false); });
}

void clear_recording_members(AppState& state) {
    state.recording_session_id.set(std::nullopt);
    state.recording_token.set(std::nullopt);
}

// The recording is over for everyone: the backend hears of it in the
// background. The log names the last known online flag; the delivery after
// the stop probes for itself.
void close_recording(AppState& state, Farewell farewell) {
    lower_detector_flag(state);
    send_farewell(state, std::move(farewell), true);

    const bool online = state.online.get();
    app::print_out(fmt::format("🌐 [STATE] Statut connexion: {}", online ? "En ligne" : "Hors ligne"));
    app::print_out(
        fmt::format("📦 [STATE] Mise en queue ({}) — upload en arrière-plan", online ? "en ligne" : "hors ligne"));
}

// The data byte count of a sound file, its header repaired once if need be,
// or the reason it stays broken.
std::expected<std::uint64_t, std::string> validate_with_one_repair(const fs::path& file) {
    auto valid = audio::validate_wav(file);
    if (valid) {
        app::print_out(fmt::format("[STATE] ✓ WAV validé : {} bytes audio ({}s ~estim @48k/16/mono)", *valid,
                                   with_one_decimal(static_cast<double>(*valid) / 96000.0)));
        return valid;
    }
    app::print_err(fmt::format("[STATE] ⚠️ WAV non validé : {} — tentative de réparation", valid.error()));
    (void)audio::repair_wav_header(file);
    valid = audio::validate_wav(file);
    if (valid) app::print_out(fmt::format("[STATE] ✓ WAV validé après repair : {} bytes audio", *valid));
    return valid;
}

// The token the stop's backend calls go with: the stop's own, else the one
// the recording started with, else the active user token. A page that stops
// without one must not leave the live session open, nor the recording
// session unended.
std::optional<std::string> stop_call_token(const AppState& state, const std::optional<std::string>& given) {
    auto usable = [](const std::optional<std::string>& token) { return token && !token->empty(); };
    if (usable(given)) return given;
    if (auto recording = current_recording_token(state); usable(recording)) return recording;
    if (auto active = backend::get_active_user_token(); usable(active)) return active;
    return given;
}

}  // namespace

std::expected<void, app::AppError> stop_and_process(AppState& state, const std::optional<std::string>& given_token,
                                                    const std::optional<std::string>& title) {
    app::print_out("🛑 [STATE] Arrêt de l'enregistrement et traitement...");
    const std::optional<std::string> token = stop_call_token(state, given_token);
    if (title) app::print_out(fmt::format("📝 [STATE] Titre fourni: {}", *title));

    // The stop's title goes into the session file first: should the
    // program's end finish the recording before this stop does, the
    // recovery at the next start finds it under that name.
    const bool was_recording = state.recorder_is_recording();
    if (was_recording && title) (void)recording::write_session_title(state.paths, *title);

    // The job's title: the stop's, else the one the recording started with
    // (the page gives it to the start only).
    std::optional<std::string> job_title = title;
    if (!job_title)
        if (auto text = recording::read_recording_session(state.paths))
            if (auto fields = recording::parse_recording_session(*text)) job_title = fields->title;

    // The live stream's last chunk, then the end of the capture: the
    // recording ends at the stop, whatever the backend does. The live
    // session's withdrawal and the stop's notice go to the backend
    // afterwards, in the background (send_farewell).
    Farewell farewell;
    farewell.side = end_backend_side(state);
    farewell.token = token;
    (void)app::sleep_for(state.stop_token(), kLiveStreamDrainWait);
    Stopped stopped = stop_recorder(state);
    clear_recording_members(state);
    if (!stopped.file) {
        app::print_out("⚠️ [STATE] Aucun fichier audio à traiter");
        send_farewell(state, std::move(farewell), false);
        // A recording that ran when the stop began was ended meanwhile by
        // the program's end: its files and its session file (with the
        // title) wait for the recovery at the next start.
        if (!was_recording) recording::clear_recording_session(state.paths);
        return {};
    }
    const fs::path file = *stopped.file;
    app::print_out(fmt::format("📁 [STATE] Fichier audio à traiter: {}", file.string()));
    app::print_out(fmt::format("🔐 [STATE] Token fourni: {}", given_token ? "Oui" : "Non"));

    // The two tracks of a Both recording could not be merged: uploading the
    // one returned would lose the other. Both stay, with the session file
    // that now says where each track starts, for the background
    // synchronisation (which merges them once the disk has room) or the
    // start-up recovery.
    if (stopped.merge_error && stopped.tracks.size() == 2) {
        // One track no longer reads as a recording: the recorder returned
        // the other, which goes on alone; the unreadable one is kept aside.
        const bool first_readable = audio::validate_wav(stopped.tracks[0]).has_value();
        const bool second_readable = audio::validate_wav(stopped.tracks[1]).has_value();
        if (first_readable != second_readable) {
            (void)recording::set_aside_broken_wav(state.paths, first_readable ? stopped.tracks[1] : stopped.tracks[0]);
            stopped.merge_error.reset();
        }
    }
    if (stopped.merge_error && stopped.tracks.size() == 2) {
        const fs::path& mic = stopped.tracks[0].filename().string().starts_with("mic-") ? stopped.tracks[0]
                                                                                        : stopped.tracks[1];
        (void)keep_pending_merge(state.paths, mic, stopped.merge_offsets.value_or(recording::TrackOffsets{}));
        app::print_err(
            fmt::format("[STATE] ❌ Fusion micro + audio système impossible : {} — pistes conservées "
                        "pour la récupération : {}, {}",
                        *stopped.merge_error, stopped.tracks[0].string(), stopped.tracks[1].string()));
        close_recording(state, std::move(farewell));
        return std::unexpected(app::AppError::io(fmt::format(
            "fusion micro + audio système impossible ({}) ; les deux pistes restent dans {} et seront fusionnées dès "
            "que le disque aura la place",
            *stopped.merge_error, state.paths.audio_dir.string())));
    }

    // The file must read as a sound file (after one header repair), else it
    // is set aside and the stop fails with where it went.
    auto valid = validate_with_one_repair(file);
    if (!valid) {
        app::print_err(fmt::format("[STATE] ❌ WAV invalide même après repair : {}", valid.error()));
        const recording::SetAside set_aside = recording::set_aside_broken_wav(state.paths, file);
        recording::clear_recording_session(state.paths);
        // The recording is over all the same: meeting detection comes back
        // and nothing more goes to its backend session. The backend is not
        // told of the stop; its live session is withdrawn.
        lower_detector_flag(state);
        send_farewell(state, std::move(farewell), false);
        return std::unexpected(app::AppError::broken_wav(set_aside.destination.string(), valid.error()));
    }

    // The 16 kHz copy is what is uploaded. A merge made it already;
    // otherwise it is made from the file.
    fs::path upload = file;
    auto sixteen_k_copy = [&]() -> std::expected<std::optional<fs::path>, std::string> {
        if (!stopped.sixteen_k_copy || stopped.sixteen_k_copy->source() != file) return audio::downsample_to_16k(file);
        auto published = stopped.sixteen_k_copy->publish();
        if (!published) return std::unexpected(published.error());
        return std::optional<fs::path>(std::move(*published));
    };
    if (auto copy = sixteen_k_copy(); !copy)
        app::print_err(
            fmt::format("⚠️ [STATE] Downsample 16 kHz échoué ({}) — upload de l'original", copy.error()));
    else if (*copy) {
        upload = **copy;
        app::print_out(fmt::format("🪶 [STATE] WAV rééchantillonné 16 kHz pour upload : {}", upload.string()));
    }

    close_recording(state, std::move(farewell));

    // Too large to upload: set aside, and the stop says where.
    if (auto oversized = recording::set_aside_oversized_wav(state.paths, upload)) {
        recording::clear_recording_session(state.paths);
        const std::uint64_t mib = oversized->size / 1'048'576;
        if (oversized->set_aside.move_error)
            return std::unexpected(app::AppError::io(fmt::format(
                "enregistrement trop volumineux pour l'envoi ({} Mo, 950 Mo au plus) ; non envoyé, il reste à {} "
                "(déplacement vers {} impossible : {})",
                mib, upload.string(), oversized->set_aside.destination.string(), *oversized->set_aside.move_error)));
        return std::unexpected(app::AppError::io(
            fmt::format("enregistrement trop volumineux pour l'envoi ({} Mo, 950 Mo au plus) ; non envoyé, mis de "
                        "côté dans {}",
                        mib, oversized->set_aside.destination.string())));
    }

    // The upload job goes into the queue under the job's title, with the
    // file's duration; the session file is no longer needed.
    auto held = state.queue->lock(state.stop_token());
    if (!held)
        return std::unexpected(
            app::AppError::queue("arrêt du programme avant la mise en queue ; l'enregistrement "
                                 "sera repris au prochain démarrage"));
    auto duration = audio::wav_duration_secs(upload);
    auto job = (*held)->enqueue(upload, job_title, duration ? std::optional(*duration) : std::nullopt);
    if (!job) return std::unexpected(app::AppError::queue(job.error().text()));
    recording::clear_recording_session(state.paths);
    return {};
}

StopError make_stop_error(const app::AppError& error) {
    if (error.kind() == app::AppError::Kind::BrokenWav)
        return StopError{
            "broken_wav",
            fmt::format("Audio corrompu et irrécupérable : {} (sauvegardé pour diagnostic)", error.detail()),
            error.path()};
    return StopError{"other", error.text(), std::nullopt};
}

}  // namespace vantrel::flows
