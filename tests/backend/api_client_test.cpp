/*
 * Checks the backend client's setup and the pure text functions around it: error messages, file
 * names and percent encoding. No test here sends a request; the client is only created, with a
 * local address in the environment. The text functions are tested with tables of input and exact
 * output, and where several rules could match, some rows are there to fix which one wins.
 */
#include "backend/api_client.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "backend/backend_settings.h"
#include "backend/http_status.h"
#include "platform/host_identity.h"

namespace vantrel::backend {
namespace {

// Sets or removes an environment variable for one test, then puts it back.
class ScopedEnv {
public:
    // Keeps the pointer to the name, not a copy, so the name must outlive the object. The old
    // value is copied before the change, because setenv may invalidate what getenv returned.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value != nullptr) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~ScopedEnv() {
        // The optional tells a variable that was unset from one that was empty, so each is put
        // back as it was.
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// An empty value counts as set and is returned as it is. Only an unset variable or one that is not
// UTF-8 falls back to the built-in origin.
TEST(ApiClientTest, BaseUrlComesFromTheEnvironmentUnchanged) {
    {
        ScopedEnv env(kBaseUrlVariable, nullptr);
        EXPECT_EQ(base_url_from_environment(), kBuiltInBackendOrigin);
    }
    {
        ScopedEnv env(kBaseUrlVariable, "http://127.0.0.1:9/");
        EXPECT_EQ(base_url_from_environment(), "http://127.0.0.1:9/");  // trailing slash kept
    }
    {
        ScopedEnv env(kBaseUrlVariable, "");
        EXPECT_EQ(base_url_from_environment(), "");
    }
    {
        ScopedEnv env(kBaseUrlVariable, "http://h\xff/");  // not UTF-8
        EXPECT_EQ(base_url_from_environment(), kBuiltInBackendOrigin);
    }
}

TEST(ApiClientTest, CreateUsesThisComputersIdentityAndPrintsItsStartLines) {
    ScopedEnv env(kBaseUrlVariable, "http://127.0.0.1:9");
    ::testing::internal::CaptureStdout();
    ApiClient client = ApiClient::create(nullptr);
    std::string printed = ::testing::internal::GetCapturedStdout();

    auto host = platform::host_name();
    auto user = platform::user_name();
    EXPECT_EQ(client.base_url, "http://127.0.0.1:9");
    // The expected ID is worked out again from the same host and user, with the same "unknown"
    // fallback, so the test passes on any Linux machine.
    EXPECT_EQ(client.device_id, compute_device_id(host.value_or("unknown"), user.value_or("unknown"), "Linux"));
    // The version is written out in the expected text, so a new version number has to be entered
    // here as well.
    EXPECT_EQ(printed,
              "🌐 [API] Client API initialisé avec URL: http://127.0.0.1:9\n"
              "🖥️ [API] Device ID: " +
                  client.device_id +
                  "\n"
                  "📱 [API] Device Type: desktop, Version: 1.8.29\n");
    EXPECT_EQ(ApiClient::create(nullptr).device_id, client.device_id);  // stable

    // The uploader must carry the same address and device ID as the client it is made from.
    ChunkedUploader uploader = ChunkedUploader::from_api(client);
    EXPECT_EQ(uploader.base_url, client.base_url);
    EXPECT_EQ(uploader.device_id, client.device_id);
}

TEST(ApiClientTest, DeviceModelNamesTheOsAndHost) {
    EXPECT_EQ(device_model_for("abc"), "Linux (abc)");
    // The fallback here is "Unknown" with a capital, unlike the lower-case one that goes into the
    // device ID.
    EXPECT_EQ(device_model_for(std::nullopt), "Linux (Unknown)");
    EXPECT_EQ(device_model(), device_model_for(platform::host_name()));
}

TEST(ApiClientTest, ErrorTexts) {
    EXPECT_EQ(ApiError::missing_token().text(), "missing authentication token");
    EXPECT_EQ(ApiError::http("x").text(), "http error: x");
    EXPECT_EQ(ApiError::serialization("y").text(), "serialization error: y");
}

// The rules look for pieces of the error text, and the first match wins: connection or DNS, then
// timeout, then certificate. Only the first message names the base URL. A text that matches none
// is passed on behind "Erreur réseau: ".
TEST(ApiClientTest, NetworkErrorMessageTriesTheRulesInOrder) {
    const std::string base = "https://backend.test";
    const std::string unreachable =
        "Impossible de se connecter au serveur backend à https://backend.test. Vérifiez que le serveur est en ligne "
        "et que votre connexion internet fonctionne.";
    const std::string timeout =
        "Timeout lors de la connexion au serveur backend. Le serveur met trop de temps à répondre.";
    const std::string certificate = "Erreur de certificat SSL. Impossible de vérifier le certificat du serveur.";
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"Failed to connect to the server: Connection refused", unreachable},
        {"tcp: Connection refused", unreachable},
        {"dns error: Couldn't resolve host name", unreachable},
        {"dns error and timed out", unreachable},       // the first rule wins
        {"DNS failure", "Erreur réseau: DNS failure"},  // case-sensitive
        {"operation timed out", timeout},
        {"read timeout", timeout},
        {"invalid peer certificate: self-signed certificate", certificate},
        {"SSL handshake", certificate},
        {"TLS error: SSL connect error", certificate},
        {"error sending request: Failure when receiving data from the peer",
         "Erreur réseau: error sending request: Failure when receiving data from the peer"},
    };
    for (const auto& c : cases) EXPECT_EQ(network_error_message(c.text, base), c.expected) << c.text;
}

// The five statuses with a fixed text drop the detail, here "x"; for others, such as 402 and 422,
// the detail is the message.
TEST(ApiClientTest, HttpErrorMessageHasATextPerStatus) {
    struct Case {
        std::uint16_t status;
        std::string expected;
    };
    const Case cases[] = {
        {401, "Erreur API (401): Token d'authentification invalide ou expiré. Veuillez vous reconnecter."},
        {403, "Erreur API (403): Accès refusé. Vérifiez vos permissions."},
        {404, "Erreur API (404): Endpoint non trouvé. Vérifiez la configuration de l'API."},
        {500, "Erreur API (500): Erreur serveur. Le backend a rencontré une erreur interne."},
        {503, "Erreur API (503): Service indisponible. Le serveur backend est temporairement indisponible."},
        {402, "Erreur API (402): x"},
        {422, "Erreur API (422): x"},
    };
    for (const auto& c : cases) EXPECT_EQ(http_error_message(c.status, "x"), c.expected) << c.status;
}

TEST(ApiClientTest, StatusTextHasTheReasonPhrase) {
    EXPECT_EQ(status_text(200), "200 OK");
    EXPECT_EQ(status_text(404), "404 Not Found");
    EXPECT_EQ(status_text(503), "503 Service Unavailable");
    EXPECT_EQ(status_text(425), "425 Too Early");
    EXPECT_EQ(status_text(203), "203 Non-Authoritative Information");
    EXPECT_EQ(status_text(599), "599 <unknown status code>");
}

// Works on characters, not bytes: the emoji takes four bytes in UTF-8 but becomes a single "_". Of
// the white space only the plain space stays; tab, line ends and the no-break space are replaced.
TEST(ApiClientTest, SanitizeKeepsLettersDigitsBlanksDashesAndUnderscores) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"Réunion équipe 12/05", "Réunion équipe 12_05"},
        {"a.b,c!d?", "a_b_c_d_"},
        {"tab\there\nline\r", "tab_here_line_"},
        {"日本語 会議 ١٢٣", "日本語 会議 ١٢٣"},  // other scripts and digits stay
        {"Ⅻ ½", "Ⅻ ½"},                          // letter and other numbers are numeric
        {"ok 🎉 fin", "ok _ fin"},                // one character, one "_"
        {"-_ -", "-_ -"},
        {"\u00a0x", "_x"},  // other white space
        {std::string("nul\0byte", 8), "nul_byte"},
    };
    for (const auto& c : cases) EXPECT_EQ(sanitize_file_name_chars(c.in), c.out) << c.in;
}

// The title wins if anything is left after trimming, even when only underscores remain: "  ...  "
// gives "___". A blank or absent title falls back to the last named part of the path, and a path
// without one gives "audio". Dots and quotes in a file name stay, unlike in a title; control
// characters become "_" one by one, so "\r\n" gives two.
TEST(ApiClientTest, UploadFileNameFallsBackToTheAudioFileThenAudio) {
    const std::filesystem::path audio = "/data/audio/mic-20240501_101500.wav";
    struct Case {
        std::optional<std::string> title;
        std::filesystem::path path;
        std::string expected;
    };
    const Case cases[] = {
        {"Réunion équipe 12/05", audio, "Réunion équipe 12_05"},
        {"  ...  ", audio, "___"},
        {"   ", audio, "mic-20240501_101500.wav"},
        {"", audio, "mic-20240501_101500.wav"},
        {std::nullopt, audio, "mic-20240501_101500.wav"},
        {"Point 1.2", audio, "Point 1_2"},  // no extension added
        {std::nullopt, "/", "audio"},
        {std::nullopt, "", "audio"},
        {std::nullopt, "/data/..", "audio"},
        {std::nullopt, "/data/rec/", "rec"},  // trailing separator ignored
        {std::nullopt, "/data/rec.wav/.", "rec.wav"},
        {std::nullopt, "/data/r\xe9.wav", "r\xef\xbf\xbd.wav"},  // invalid UTF-8 replaced
        {std::nullopt, "/data/a\"b\r\nc.wav", "a\"b__c.wav"},    // no control character reaches the part header
    };
    for (const auto& c : cases) EXPECT_EQ(upload_file_name(c.title, c.path), c.expected) << c.path;
}

// Encoding goes byte by byte with capital hex digits, so "é", two bytes in UTF-8, becomes %C3%A9.
// A space is %20 and never "+", and a "%" already in the text is encoded again as %25.
TEST(ApiClientTest, PercentEncodeKeepsOnlyUnreservedBytes) {
    EXPECT_EQ(percent_encode("Réunion 1/2"), "R%C3%A9union%201%2F2");
    EXPECT_EQ(percent_encode("A-z.0_9~"), "A-z.0_9~");
    EXPECT_EQ(percent_encode("a&b=c?d#e+f%\r\n"), "a%26b%3Dc%3Fd%23e%2Bf%25%0D%0A");
    EXPECT_EQ(percent_encode(""), "");
}

}  // namespace
}  // namespace vantrel::backend
