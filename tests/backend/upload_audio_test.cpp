// The single-request upload of a real file to the stand-in backend.
#include "backend/upload_audio.h"

#include <gtest/gtest.h>

#include <thread>

#include "backend_test_helpers.h"
#include "support/backend_stub.h"
#include "support/scratch_folder.h"

namespace vantrel::testing {
namespace {

using backend::ApiError;
using backend::ApiResult;

// Its 27 characters are the length the log line is expected to report, and its last six are
// searched for separately, to catch a token printed in part.
constexpr const char* kToken = "tok-7f3c9a1e5b2d4f60-SECRET";

// Uploads with everything the upload prints captured; no test may see the
// token in it.
class UploadAudioTest : public ::testing::Test {
protected:
    // The file is written before the capture starts, and the flag is set last, once there is a
    // capture for take_output to end.
    void SetUp() override {
        audio_ = folder_.path() / "mic-20240501_101500.wav";
        // 3 * 1024 * 1024 + 17 is 3145745, the number that the transcript and the log line repeat
        // in the first test. The odd 17 bytes keep the size off any round block.
        write_random_file(audio_, 3 * 1024 * 1024 + 17);
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        capturing_ = true;
    }
    // Runs after each test of the fixture, so the search for the token also covers tests that
    // never look at the output themselves.
    void TearDown() override {
        std::string printed = take_output();
        EXPECT_EQ(printed.find(kToken), std::string::npos) << "the token was printed";
        EXPECT_EQ(printed.find("SECRET"), std::string::npos) << "part of the token was printed";
    }
    // A gtest capture can be ended only once, so the first call ends it and stores the text, and
    // later calls, such as the one in TearDown, return the stored copy. What is printed after the
    // first call is not in it; tests therefore call this after their last upload.
    std::string take_output() {
        if (!capturing_) return output_;
        capturing_ = false;
        output_ = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
        return output_;
    }

    // Uses the fixture's client and file. Tests that need another address, other time limits or
    // another file call backend::upload_audio directly.
    std::expected<ApiResult, ApiError> upload(const std::optional<std::string>& title = std::nullopt,
                                              std::string_view token = kToken) {
        return backend::upload_audio(client_, audio_, title, token);
    }
    // Sets the one scripted response for the upload path. A test that does not call it gets the
    // stub's own answer, a success with a transcript and a summary made from the file name.
    void answer_with(const nlohmann::json& response) {
        stub_.script({{"method", "POST"}, {"path", "/simple/meetings/upload"}, {"responses", {response}}});
    }

    ScratchFolder folder_{"vantrel-upload-"};
    std::filesystem::path audio_;
    BackendStub stub_;
    // Must stay below stub_: members are initialised in the order of declaration, and this one
    // asks the stub for its address.
    backend::ApiClient client_ = client_for(stub_.base_url());
    bool capturing_ = false;
    std::string output_;
};

// Keeps the order of arrival and any repeats, which the check of the header order relies on.
std::vector<std::string> header_names(const nlohmann::json& entry) {
    std::vector<std::string> names;
    for (const auto& header : entry["headers"]) names.push_back(header[0]);
    return names;
}

// Gives the value of the first header whose name matches exactly, upper and lower case included.
// The "<absent>" text lets a test compare a missing header with the same EXPECT_EQ as a present
// one.
std::string header(const nlohmann::json& entry, std::string_view name) {
    for (const auto& h : entry["headers"])
        if (h[0] == name) return h[1];
    return "<absent>";
}

TEST_F(UploadAudioTest, SendsTheRequestOfTheUploadAndReadsTheReply) {
    // The title takes two ways. In the query it is percent-encoded byte by byte, the é as its two
    // UTF-8 bytes C3 A9 and the slash as 2F; in the part's file name the é stays and the slash
    // becomes an underscore.
    auto result = upload("Réunion 1/2");
    ASSERT_TRUE(result) << result.error().text();
    EXPECT_EQ(result->transcript, "transcript of Réunion 1_2 (3145745 bytes)");
    EXPECT_EQ(result->summary, "summary of Réunion 1_2");

    auto seen = stub_.requests();
    ASSERT_EQ(seen.size(), 1u);
    const auto& entry = seen[0];
    EXPECT_EQ(entry["method"], "POST");
    EXPECT_EQ(entry["path"], "/simple/meetings/upload");
    EXPECT_EQ(entry["query"], "title=R%C3%A9union%201%2F2");

    // Headers that the HTTP library adds are passed over, so only the relative order of the six is
    // fixed. A header sent twice would appear twice here and fail the comparison.
    std::vector<std::string> ours;
    const std::vector<std::string> expected_order{"X-Device-Type", "X-Device-ID", "X-Device-Model",
                                                  "X-App-Version", "User-Agent",  "Authorization"};
    for (const auto& name : header_names(entry))
        if (std::find(expected_order.begin(), expected_order.end(), name) != expected_order.end()) ours.push_back(name);
    EXPECT_EQ(ours, expected_order);
    EXPECT_EQ(header(entry, "X-Device-Type"), "desktop");
    EXPECT_EQ(header(entry, "X-Device-ID"), client_.device_id);
    EXPECT_EQ(header(entry, "X-Device-Model"), backend::device_model());
    EXPECT_EQ(header(entry, "X-App-Version"), "1.8.29");
    EXPECT_EQ(header(entry, "User-Agent"), "Vantrel/1.8.29");
    EXPECT_EQ(header(entry, "Authorization"), std::string("Bearer ") + kToken);
    // libcurl can add "Expect: 100-continue" to a large upload on its own and then wait for the
    // server's go-ahead before it sends the body.
    EXPECT_EQ(header(entry, "Expect"), "<absent>");
    EXPECT_TRUE(header(entry, "Content-Type").starts_with("multipart/form-data; boundary="));
    EXPECT_EQ(header(entry, "Transfer-Encoding"), "<absent>");  // the length is known up front

    ASSERT_EQ(entry["parts"].size(), 1u);
    const auto& part = entry["parts"][0];
    EXPECT_EQ(part["name"], "file");
    EXPECT_EQ(part["filename"], "Réunion 1_2");
    EXPECT_EQ(part["content_type"], "audio/wav");
    EXPECT_EQ(part["size"], 3 * 1024 * 1024 + 17);
    // The size alone would not notice bytes changed on the way; the hash compares the content
    // received with the file on disk.
    EXPECT_EQ(part["sha256"], sha256sum(audio_));
    EXPECT_FALSE(entry.contains("multipart_error"));

    std::string printed = take_output();
    EXPECT_NE(printed.find("🔐 [API] Token d'authentification ajouté (longueur: 27)"), std::string::npos);
    EXPECT_NE(printed.find("📥 [API] Réponse reçue: Status 200 OK"), std::string::npos);
    EXPECT_NE(printed.find("📤 [API] Taille du fichier: 3145745 bytes"), std::string::npos);
    // The log shows the query with its value masked, so the title does not reach the output
    // through the URL.
    EXPECT_NE(printed.find("🔗 [API] URL: " + stub_.base_url() + "/simple/meetings/upload?title=***"),
              std::string::npos);
}

TEST_F(UploadAudioTest, TitleDecidesTheQueryAndTheFileName) {
    struct Case {
        std::optional<std::string> title;
        std::string query;
        std::string file_name;
    };
    // No title and an empty title differ in the query, nothing against "title=", but both fall
    // back to the name of the file. In the third row the outer spaces go and each dot becomes an
    // underscore. In the last one &, =, the carriage return, the line feed and the colon are each
    // replaced, while the hyphen and the space stay.
    const Case cases[] = {
        {std::nullopt, "", "mic-20240501_101500.wav"},
        {"", "title=", "mic-20240501_101500.wav"},
        {"  ...  ", "title=%20%20...%20%20", "___"},
        {"a&b=c\r\nX-Evil: 1", "title=a%26b%3Dc%0D%0AX-Evil%3A%201", "a_b_c__X-Evil_ 1"},
    };
    for (const auto& c : cases) {
        // Clears the requests of the row before, so that exactly one is expected each time.
        stub_.reset();
        ASSERT_TRUE(upload(c.title));
        auto seen = stub_.requests();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0]["query"], c.query);
        EXPECT_EQ(seen[0]["parts"][0]["filename"], c.file_name);
        // The line break in the last title must stay data; unescaped, it could start a header of
        // its own.
        EXPECT_EQ(header(seen[0], "X-Evil"), "<absent>");
    }
}

TEST_F(UploadAudioTest, ReadsReplyShapesByTheKeyRules) {
    struct Case {
        nlohmann::json body;
        ApiResult expected;
    };
    // In the first row the null under "transcript_text" ends the search: the key is present, so
    // "transcript" is not tried and the result stays empty. In the third row "summary_text" wins
    // over "summary".
    const Case cases[] = {
        {{{"transcript_text", nullptr}, {"transcript", "x"}}, {}},
        {{{"text", "t"}, {"summary", "s"}}, {"t", "s"}},
        {{{"transcript", "t"}, {"summary_text", "s1"}, {"summary", "s2"}}, {"t", "s1"}},
        {nlohmann::json::object(), {}},
    };
    for (const auto& c : cases) {
        answer_with({{"status", 200}, {"body", c.body}});
        auto result = upload();
        ASSERT_TRUE(result) << c.body.dump() << ": " << result.error().text();
        EXPECT_EQ(*result, c.expected) << c.body.dump();
    }
}

TEST_F(UploadAudioTest, EachRefusedStatusGivesItsMessage) {
    struct Case {
        nlohmann::json response;
        std::string message;
    };
    // The first five statuses have a fixed text, and the body they came with is left out of the
    // message. 402, 422 and 302 have none, so the body follows the status as it was received, JSON
    // included.
    const Case cases[] = {
        {{{"status", 401}, {"body", "expired"}},
         "Erreur API (401): Token d'authentification invalide ou expiré. Veuillez vous reconnecter."},
        {{{"status", 403}, {"body", "no"}}, "Erreur API (403): Accès refusé. Vérifiez vos permissions."},
        {{{"status", 404}, {"body", "?"}},
         "Erreur API (404): Endpoint non trouvé. Vérifiez la configuration de l'API."},
        {{{"status", 500}, {"body", "boom"}},
         "Erreur API (500): Erreur serveur. Le backend a rencontré une erreur interne."},
        {{{"status", 503}, {"body", "down"}},
         "Erreur API (503): Service indisponible. Le serveur backend est temporairement indisponible."},
        {{{"status", 402}, {"body", "x"}}, "Erreur API (402): x"},
        {{{"status", 422}, {"body", {{"detail", "bad"}}}}, R"(Erreur API (422): {"detail": "bad"})"},
        {{{"status", 302}, {"headers", {{"Location", "/elsewhere"}}}, {"body", "moved"}}, "Erreur API (302): moved"},
    };
    for (const auto& c : cases) {
        answer_with(c.response);
        auto result = upload();
        ASSERT_FALSE(result) << c.response.dump();
        EXPECT_EQ(result.error(), ApiError::http(c.message));
    }
    EXPECT_EQ(stub_.requests().size(), std::size(cases));  // the redirect was not followed
    // The body that the 503 message leaves out still reaches the log.
    EXPECT_NE(take_output().find("❌ [API] Erreur HTTP 503 Service Unavailable: down"), std::string::npos);
}

// The backend took the recording: whatever the 2xx reply holds, an error
// would only make the next attempt send it a second time.
TEST_F(UploadAudioTest, A2xxThatIsNotAJsonObjectIsASuccessWithAnEmptyResult) {
    // In turn: text that is no JSON, no body at all, an array, a JSON null, and a 204.
    const nlohmann::json cases[] = {
        {{"status", 200}, {"body", "not json"}}, {{"status", 200}}, {{"status", 201}, {"body", {1, 2}}},
        {{"status", 200}, {"body", nullptr}},    {{"status", 204}},
    };
    for (const auto& c : cases) {
        answer_with(c);
        auto result = upload();
        ASSERT_TRUE(result) << c.dump() << ": " << result.error().message;
        EXPECT_EQ(*result, ApiResult{}) << c.dump();
    }
    // One request a row: an unreadable reply does not lead to a second upload.
    EXPECT_EQ(stub_.requests().size(), std::size(cases));
    EXPECT_NE(take_output().find("⚠️ [API] Corps reçu: not json"), std::string::npos);
}

// The backend keeps the recording and the connection dies before the
// answer: on a kept connection libcurl would send the same request again on
// another one, making a second meeting behind the caller's back.
TEST_F(UploadAudioTest, AnAnswerLostAfterTheWorkIsNeverSentAgainByTheHttpLayer) {
    ASSERT_TRUE(upload());  // leaves a kept connection behind
    // The stub makes the meeting first and then drops the connection without an answer.
    answer_with({{"act", true}, {"reset", true}});
    auto result = upload();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ApiError::Kind::Http);
    // The first upload and the lost one make two; a third request would be the silent repeat.
    EXPECT_EQ(stub_.requests().size(), 2u) << "the upload was sent again";
    EXPECT_EQ(stub_.meetings(), 2);
}

// Whether a failure may hide a meeting the backend made: only when the whole
// request went out and no answer came back. What surely sent nothing (or
// only part of the body), and any answer, say it did not.
TEST_F(UploadAudioTest, AFailureSaysWhetherTheBackendMayHaveTheRecording) {
    struct Case {
        const char* name;
        std::optional<nlohmann::json> reply;  // nothing: a port where nobody listens
        bool answer_lost;
        int meetings;
    };
    // The two rows marked lost without an act_after_ms differ only in whether the work was done,
    // which the client cannot tell, so both say true. In the cut row the stub stops after 200
    // bytes of a file of over 3 MB: the request never went out whole, so nothing can have been
    // made from it.
    const Case cases[] = {
        {"answered 500", nlohmann::json{{"status", 500}}, false, 0},
        {"reset once the body was read", nlohmann::json{{"reset", true}}, true, 0},
        {"reset after the work", nlohmann::json{{"act", true}, {"reset", true}}, true, 1},
        {"answer after the time-out", nlohmann::json{{"hang", true}, {"act_after_ms", 200}}, true, 1},
        {"cut after 200 body bytes", nlohmann::json{{"read_body_bytes", 200}, {"reset", true}}, false, 0},
        {"refused connection", std::nullopt, false, 0},
    };
    auto settings = test_http_settings();
    // Ends the row whose server hangs. The stub does its work at 200 ms, well inside the 1500 ms,
    // so the meeting exists although the client gave up.
    settings.overall_timeout = std::chrono::milliseconds(1500);
    const auto http = make_http(settings);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stub_.reset();
        if (c.reply) answer_with(*c.reply);
        auto client = client_for(c.reply ? stub_.base_url() : "http://127.0.0.1:" + std::to_string(closed_port()),
                                 http);
        auto result = backend::upload_audio(client, audio_, std::nullopt, kToken);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().answer_lost, c.answer_lost) << result.error().message;
        // The stub may still be working when the client has its error, so the count is polled, for
        // up to 100 times 20 ms, or two seconds. A row that expects no meeting does not wait.
        for (int i = 0; i < 100 && stub_.meetings() < c.meetings; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(stub_.meetings(), c.meetings);
    }
}

TEST_F(UploadAudioTest, ARefusedConnectionSaysTheServerCannotBeReached) {
    // Taken before the client is made, because the expected message repeats the address with this
    // port.
    int port = closed_port();
    auto client = client_for("http://127.0.0.1:" + std::to_string(port));
    auto result = backend::upload_audio(client, audio_, std::nullopt, kToken);
    ASSERT_FALSE(result);
    EXPECT_EQ(
        result.error(),
        ApiError::http("Impossible de se connecter au serveur backend à http://127.0.0.1:" + std::to_string(port) +
                       ". Vérifiez que le serveur est en ligne et que votre connexion internet fonctionne."));
    // The caller gets the French text with the advice; the log keeps the technical cause and the
    // kind of the error.
    std::string printed = take_output();
    EXPECT_NE(printed.find("❌ [API] Erreur lors de l'envoi de la requête: Failed to connect to the server: "
                           "Connection refused"),
              std::string::npos);
    EXPECT_NE(printed.find("❌ [API] Type d'erreur: HttpError { kind: Connect"), std::string::npos);
}

TEST_F(UploadAudioTest, AHangingServerTimesOut) {
    answer_with({{"hang", true}});
    auto settings = test_http_settings();
    // The stub accepts the request and never answers, so this limit is what ends the call. The
    // result must be the time-out's own message and not the general "Erreur réseau".
    settings.overall_timeout = std::chrono::milliseconds(400);
    auto client = client_for(stub_.base_url(), make_http(settings));
    auto result = backend::upload_audio(client, audio_, std::nullopt, kToken);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), ApiError::http("Timeout lors de la connexion au serveur backend. Le serveur met trop de "
                                             "temps à répondre."));
}

TEST_F(UploadAudioTest, AResetConnectionIsANetworkError) {
    answer_with({{"reset", true}});
    auto result = upload();
    ASSERT_FALSE(result);
    // Only the start is fixed, since the rest is the detail of the failure, which may vary.
    EXPECT_TRUE(result.error().message.starts_with("Erreur réseau: error sending request: ")) << result.error().message;
}

TEST_F(UploadAudioTest, ASelfSignedCertificateIsACertificateError) {
    auto certificate = make_self_signed_certificate(folder_.path());
    // A TLS server of its own; the fixture's stub_ is not used by this upload.
    BackendStub tls_stub(TlsFiles{certificate.cert, certificate.key});
    auto client = client_for(tls_stub.base_url());
    auto result = backend::upload_audio(client, audio_, std::nullopt, kToken);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(),
              ApiError::http("Erreur de certificat SSL. Impossible de vérifier le certificat du serveur."));
    // The handshake fails before any HTTP is sent, so neither the token nor the recording reaches
    // a server whose certificate could not be verified.
    EXPECT_TRUE(tls_stub.requests().empty());
}

// Without an address the call still comes back as an error value in the usual "Erreur réseau"
// form, and throws nothing.
TEST_F(UploadAudioTest, AnEmptyBaseUrlFailsAsATransportError) {
    auto client = client_for("");
    auto result = backend::upload_audio(client, audio_, std::nullopt, kToken);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().message.starts_with("Erreur réseau: ")) << result.error().message;
}

TEST_F(UploadAudioTest, AnUnreadableFileIsNotSent) {
    struct Case {
        std::filesystem::path path;
        std::string reason;
    };
    // On Linux a directory can be opened for reading and fails only at the read, so the second row
    // covers an error that a check of the open alone would miss.
    const Case cases[] = {
        {folder_.path() / "missing.wav", "No such file or directory"},
        {folder_.path(), "Is a directory"},
    };
    for (const auto& c : cases) {
        auto result = backend::upload_audio(client_, c.path, std::nullopt, kToken);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), ApiError::http("Failed to read audio file: " + c.reason));
    }
    // Both failures come before any request, so the backend sees nothing.
    EXPECT_TRUE(stub_.requests().empty());
    EXPECT_NE(take_output().find("❌ [API] Erreur lecture fichier: No such file or directory"), std::string::npos);
}

TEST_F(UploadAudioTest, ATokenThatWouldAddHeadersOrNoTokenIsNotSent) {
    // The line break would end the Authorization header and start another. The whole request is
    // refused instead, and the error names the header without repeating its value.
    auto injected = upload(std::nullopt, "abc\r\nX-Evil: 1");
    ASSERT_FALSE(injected);
    EXPECT_EQ(injected.error(),
              ApiError::http("Erreur réseau: invalid request: the value of header `Authorization` holds a control "
                             "character"));
    auto empty = upload(std::nullopt, "");
    ASSERT_FALSE(empty);
    // An empty token has an error of its own, apart from the Http kind, so a caller can tell that
    // there is no token from a failed request.
    EXPECT_EQ(empty.error(), ApiError::missing_token());
    EXPECT_TRUE(stub_.requests().empty());
    // The refused value must not turn up in the log either.
    EXPECT_EQ(take_output().find("X-Evil"), std::string::npos);
}

TEST_F(UploadAudioTest, UploadsFromSeveralThreadsShareTheClient) {
    constexpr int kThreads = 4;
    // Atomic because the threads add to it at the same time.
    std::atomic<int> succeeded{0};
    {
        // The inner scope matters: each jthread joins when the vector is destroyed at its end, so
        // every upload has finished before the counter and the requests are read.
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                if (backend::upload_audio(client_, audio_, "t" + std::to_string(t), kToken)) ++succeeded;
            });
    }
    EXPECT_EQ(succeeded.load(), kThreads);
    auto seen = stub_.requests();
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(kThreads));
    // The order of arrival is open, so the check is the same for each request: a matching hash
    // shows that the bodies did not mix.
    for (const auto& entry : seen) EXPECT_EQ(entry["parts"][0]["sha256"], sha256sum(audio_));
}

}  // namespace
}  // namespace vantrel::testing
