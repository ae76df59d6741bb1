/*
 * Builds the backend client and the texts its calls share. ApiClient::create settles the base URL
 * and device id once, from the environment and the host and user names, and later calls read them
 * from the client. The remaining functions work on their arguments alone: they turn network and
 * HTTP failures into French messages, and make titles, paths and other text fit for file names and
 * URLs. No token passes through here.
 */
#include "backend/api_client.h"

#include <fmt/format.h>
#include <glib.h>

#include <cstdlib>
#include <vector>

#include "app/console.h"
#include "app/text_case.h"
#include "backend/backend_settings.h"
#include "backend/siphash.h"
#include "platform/host_identity.h"

namespace vantrel::backend {
namespace {

// Part of the hashed input when a name cannot be read, so changing it would change the device id
// of those computers. device_model_for uses its own capitalised "Unknown".
constexpr std::string_view kUnknownIdentity = "unknown";

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Goes by Unicode category, so accented and non-Latin letters count. Combining marks do not: an
// accent stored as its own code point is not a letter here.
bool is_letter_or_number(gunichar c) {
    switch (g_unichar_type(c)) {
        case G_UNICODE_UPPERCASE_LETTER:
        case G_UNICODE_LOWERCASE_LETTER:
        case G_UNICODE_TITLECASE_LETTER:
        case G_UNICODE_MODIFIER_LETTER:
        case G_UNICODE_OTHER_LETTER:
        case G_UNICODE_DECIMAL_NUMBER:
        case G_UNICODE_LETTER_NUMBER:
        case G_UNICODE_OTHER_NUMBER: return true;
        default: return false;
    }
}

// The final component of a path: trailing separators and "." ignored; none
// for the root, "..", or an empty path.
std::optional<std::string> final_component(const std::filesystem::path& path) {
    std::optional<std::string> last;
    for (const auto& part : path) {
        const std::string& text = part.native();
        // A trailing slash yields an empty last part, so "/rec/a.wav/" still gives "a.wav".
        if (text.empty() || text == ".") continue;
        last = text;
    }
    if (!last || *last == ".." || *last == "/") return std::nullopt;
    return last;
}

}  // namespace

std::string ApiError::text() const {
    switch (kind) {
        case Kind::MissingToken: return "missing authentication token";
        case Kind::Http: return "http error: " + message;
        case Kind::Serialization: return "serialization error: " + message;
    }
    // Reached only if kind holds a value outside the enumerators.
    return message;
}

std::string base_url_from_environment() {
    const char* value = std::getenv(kBaseUrlVariable);
    // The length of -1 makes GLib validate up to the terminating NUL. Invalid UTF-8 is treated as
    // if the variable were not set.
    if (value != nullptr && g_utf8_validate(value, -1, nullptr)) return value;
    return std::string(kBuiltInBackendOrigin);
}

// The id is recomputed at each start rather than stored, so the field order, the separators and
// the keys must stay fixed for a computer to keep its id.
std::string compute_device_id(std::string_view host_name, std::string_view user_name, std::string_view os_name) {
    std::vector<unsigned char> bytes;
    bytes.reserve(host_name.size() + user_name.size() + os_name.size() + 3);
    for (std::string_view field : {host_name, user_name, os_name}) {
        bytes.insert(bytes.end(), field.begin(), field.end());
        // 0xFF never occurs in UTF-8 text, so it marks where a field ends: "ab" then "c" and "a"
        // then "bc" hash differently.
        bytes.push_back(0xff);
    }
    return fmt::format("desktop-{:x}", siphash_1_3(0, 0, bytes));
}

std::string device_model_for(const std::optional<std::string>& host_name) {
    return fmt::format("{} ({})", kOsName, host_name.value_or("Unknown"));
}

std::string device_model() { return device_model_for(platform::host_name()); }

ApiClient ApiClient::create(std::shared_ptr<platform::HttpClient> http) {
    ApiClient client;
    client.base_url = base_url_from_environment();
    auto host = platform::host_name();
    auto user = platform::user_name();
    // The views passed here point into host and user, which must stay alive until the call
    // returns.
    client.device_id = compute_device_id(host ? *host : kUnknownIdentity, user ? *user : kUnknownIdentity, kOsName);
    client.http = std::move(http);
    app::print_out(fmt::format("🌐 [API] Client API initialisé avec URL: {}", client.base_url));
    app::print_out(fmt::format("🖥️ [API] Device ID: {}", client.device_id));
    app::print_out(fmt::format("📱 [API] Device Type: {}, Version: {}", kDeviceType, kAppVersion));
    return client;
}

// Matches case-sensitive fragments of the client's description, and the first group that matches
// wins. "Failed to connect: timed out" therefore gets the connection text, not the timeout one.
// Text that matches no group is shown as it is after "Erreur réseau".
std::string network_error_message(std::string_view error_text, std::string_view base_url) {
    if (contains(error_text, "Failed to connect") || contains(error_text, "Connection refused") ||
        contains(error_text, "dns")) {
        return fmt::format(
            "Impossible de se connecter au serveur backend à {}. Vérifiez que le serveur est en ligne et que votre "
            "connexion internet fonctionne.",
            base_url);
    }
    if (contains(error_text, "timeout") || contains(error_text, "timed out"))
        return "Timeout lors de la connexion au serveur backend. Le serveur met trop de temps à répondre.";
    if (contains(error_text, "certificate") || contains(error_text, "SSL") || contains(error_text, "TLS"))
        return "Erreur de certificat SSL. Impossible de vérifier le certificat du serveur.";
    return fmt::format("Erreur réseau: {}", error_text);
}

std::string http_error_message(std::uint16_t status, std::string_view body) {
    // Only a view: it points at a literal or into the caller's body, and the format call copies it
    // before the function returns.
    std::string_view text;
    switch (status) {
        case 401: text = "Token d'authentification invalide ou expiré. Veuillez vous reconnecter."; break;
        case 403: text = "Accès refusé. Vérifiez vos permissions."; break;
        case 404: text = "Endpoint non trouvé. Vérifiez la configuration de l'API."; break;
        case 500: text = "Erreur serveur. Le backend a rencontré une erreur interne."; break;
        case 503: text = "Service indisponible. Le serveur backend est temporairement indisponible."; break;
        default: text = body; break;
    }
    return fmt::format("Erreur API ({}): {}", status, text);
}

std::string sanitize_file_name_chars(std::string_view text) {
    // GLib's character functions below require valid UTF-8, so the input is converted first.
    std::string valid = app::lossy_utf8(text);
    std::string out;
    out.reserve(valid.size());
    const char* at = valid.c_str();
    const char* end = at + valid.size();
    // Bounded by the end pointer and not by a NUL, so an embedded NUL becomes "_" instead of
    // cutting the name short. Replacement is per character, not per byte: "a/b€" gives "a_b_".
    while (at < end) {
        gunichar c = g_utf8_get_char(at);
        const char* next = g_utf8_next_char(at);
        if (c == ' ' || c == '-' || c == '_' || is_letter_or_number(c)) {
            out.append(at, next);
        } else {
            out += '_';
        }
        at = next;
    }
    return out;
}

std::string upload_file_name(const std::optional<std::string>& title, const std::filesystem::path& audio_path) {
    if (title) {
        std::string name = sanitize_file_name_chars(*title);
        auto first = name.find_first_not_of(' ');
        if (first != std::string::npos) {
            auto last = name.find_last_not_of(' ');
            return name.substr(first, last - first + 1);
        }
    }
    auto component = final_component(audio_path);
    if (!component) return "audio";
    // The name goes into the part's header: no control character may reach it.
    std::string name = app::lossy_utf8(*component);
    // Bytes of multi-byte UTF-8 characters are all 0x80 or above, so replacing single bytes here
    // cannot break one. Unlike a title, the file's own name keeps its dots and other punctuation.
    for (char& c : name) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) c = '_';
    }
    return name;
}

std::string percent_encode(std::string_view text) {
    std::string out;
    // Room for the worst case, in which each byte becomes three characters.
    out.reserve(text.size() * 3);
    for (char c : text) {
        // Made unsigned so that bytes from 0x80 up format as two hex digits and not as negative
        // numbers. Encoding goes byte by byte: "é" in UTF-8 becomes "%C3%A9" and a blank "%20".
        auto byte = static_cast<unsigned char>(c);
        bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                          (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
        if (unreserved) {
            out += c;
        } else {
            out += fmt::format("%{:02X}", byte);
        }
    }
    return out;
}

}  // namespace vantrel::backend
