/*
 * Sends a whole recording as one multipart POST and reads the transcript and summary from the
 * reply. The steps run in a fixed order: token check, opening the file, building the request,
 * sending, then judging the answer by transport, status and body. Each step prints a line, and the
 * early exits return an ApiError. Once the backend has answered 2xx the upload counts as done,
 * even if its reply is of no use.
 */
#include "backend/upload_audio.h"

#include <fmt/format.h>
#include <glib.h>

#include <memory>
#include <vector>

#include "app/console.h"
#include "app/json_reading.h"
#include "app/text_case.h"
#include "backend/backend_settings.h"
#include "backend/http_status.h"
#include "platform/files.h"

namespace vantrel::backend {
namespace {

constexpr std::string_view kUploadPath = "/simple/meetings/upload";

// Used both when the file cannot be opened and when reading it fails during the send, so the two
// give the same line and the same error text.
ApiError file_read_failure(const std::string& reason) {
    app::print_out(fmt::format("❌ [API] Erreur lecture fichier: {}", reason));
    return ApiError::http(fmt::format("Failed to read audio file: {}", reason));
}

}  // namespace

// No title leaves the query out altogether, while a title that is present but empty still adds
// "?title=". Encoding keeps characters such as "&" from breaking the query.
std::string upload_url(std::string_view base_url, const std::optional<std::string>& title) {
    std::string url = fmt::format("{}{}", base_url, kUploadPath);
    if (title) url += "?title=" + percent_encode(*title);
    return url;
}

std::expected<ApiResult, ApiError> upload_audio(const ApiClient& client, const std::filesystem::path& audio_path,
                                                const std::optional<std::string>& title, std::string_view token,
                                                std::stop_token cancel) {
    std::string url = upload_url(client.base_url, title);
    // The log lines use this form of the address; the request itself gets the full one.
    std::string logged_url = platform::url_for_log(url);
    app::print_out("🔗 [API] Tentative de connexion au backend...");
    app::print_out(fmt::format("🔗 [API] URL: {}", logged_url));
    app::print_out(fmt::format("🔗 [API] Token présent: {}", !token.empty()));
    if (title) app::print_out(fmt::format("📝 [API] Titre: {}", *title));
    // Stops before the file is opened or a request built, as the upload needs the token for its
    // authorization header.
    if (token.empty()) {
        app::print_out("❌ [API] Envoi annulé : aucun token d'authentification");
        return std::unexpected(ApiError::missing_token());
    }

    std::string file_name = upload_file_name(title, audio_path);

    app::print_out(fmt::format("📁 [API] Lecture du fichier audio: {}", audio_path.string()));
    auto opened = platform::InputFile::open(audio_path);
    if (!opened) return std::unexpected(file_read_failure(opened.error().message()));
    // Shared ownership lets the form part keep the file open for the send while this function
    // still asks for its size. The file's bytes are not loaded into memory here.
    auto file = std::make_shared<const platform::InputFile>(std::move(*opened));
    app::print_out(fmt::format("📁 [API] Fichier lu: {} bytes", file->size()));

    std::string model = device_model();
    platform::HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.headers = {
        {"X-Device-Type", std::string(kDeviceType)},
        {"X-Device-ID", client.device_id},
        {"X-Device-Model", model},
        {"X-App-Version", std::string(kAppVersion)},
        {"User-Agent", fmt::format("Vantrel/{}", kAppVersion)},
        platform::bearer_authorization(token),
    };
    request.body = std::vector<platform::FormPart>{
        platform::FormPart{"file", file_name, std::string("audio/wav"), file},
    };
    request.cancel = cancel;
    request.timeout = client.upload_pacing.single_timeout;
    request.fresh_connection = true;  // never sent twice behind our back

    // Only the length of the token is printed, never its text.
    app::print_out(fmt::format("🔐 [API] Token d'authentification ajouté (longueur: {})", token.size()));
    app::print_out(
        fmt::format("🖥️ [API] Headers device: type={}, id={}, model={}", kDeviceType, client.device_id, model));
    app::print_out(fmt::format("📤 [API] Envoi de la requête POST vers {}", logged_url));
    app::print_out(fmt::format("📤 [API] Taille du fichier: {} bytes", file->size()));

    if (!client.http) return std::unexpected(ApiError::http(network_error_message("no HTTP client", client.base_url)));
    auto response = client.http->send(request);
    if (!response) {
        // The client reads the file while sending, so a disk error can surface here. It is
        // reported as a file failure, not as a network one.
        if (response.error().kind == platform::HttpErrorKind::File) {
            return std::unexpected(file_read_failure(response.error().file_error));
        }
        app::print_out(fmt::format("❌ [API] Erreur lors de l'envoi de la requête: {}", response.error().text));
        app::print_out(fmt::format("❌ [API] Type d'erreur: {}", response.error().debug));
        ApiError error = ApiError::http(network_error_message(response.error().text, client.base_url));
        // Tells the caller that the backend may already have the recording although no answer
        // came, so that sending it again could create it twice.
        error.answer_lost = response.error().may_have_arrived;
        if (error.answer_lost)
            app::print_out(
                "⚠️ [API] Requête envoyée en entier, réponse perdue : le backend l'a peut-être reçue");
        return std::unexpected(std::move(error));
    }

    int status = response->status;
    app::print_out(fmt::format("📥 [API] Réponse reçue: Status {}", status_text(status)));
    if (status < 200 || status > 299) {
        // Made valid UTF-8 first, since the text goes into both the log and the error message.
        std::string body = app::lossy_utf8(response->body);
        app::print_out(fmt::format("❌ [API] Erreur HTTP {}: {}", status_text(status), body));
        return std::unexpected(ApiError::http(http_error_message(static_cast<std::uint16_t>(status), body)));
    }

    app::print_out("📄 [API] Parsing de la réponse JSON...");
    auto reply = app::parse_json_any(response->body);
    // The backend took the recording: whatever its reply says, it holds the
    // meeting, and an error here would only make the next attempt send it
    // again. A reply that is not an object gives an empty result.
    if (!reply || !reply->is_object()) {
        // The bracket says why there is no object: a reply of [] gives "JSON array", and one that
        // does not parse gives the parser's error.
        app::print_out(
            fmt::format("⚠️ [API] Réponse {} sans objet JSON ({}) : envoi compté comme réussi, sans résultat",
                        status_text(status), reply ? fmt::format("JSON {}", reply->type_name()) : reply.error()));
        app::print_out(fmt::format("⚠️ [API] Corps reçu: {}", app::lossy_utf8(response->body)));
        return ApiResult{};
    }

    app::print_out("✅ [API] Réponse JSON parsée avec succès");
    ApiResult result = parse_api_result(*reply);
    app::print_out("✅ [API] Transcription réussie !");
    // Either text may be missing; that only leaves out its line, and the result is still a
    // success.
    if (result.transcript)
        app::print_out(fmt::format("📝 [API] Transcript disponible ({} caractères)", result.transcript->size()));
    if (result.summary)
        app::print_out(fmt::format("📄 [API] Summary disponible ({} caractères)", result.summary->size()));
    return result;
}

}  // namespace vantrel::backend
