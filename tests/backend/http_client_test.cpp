/*
 * Checks the HTTP wrapper from its failure texts up to real transfers. The first tests build
 * transfer failures by hand and follow them through the description into the message class a user
 * would see, with no network involved. The fixture tests then send requests to a local stub server
 * and compare the reply with the stub's own record of what arrived, including that nothing arrived
 * when a request was refused. The last test does the same over TLS with a certificate made on the
 * spot.
 */
#include "platform/http_client.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <openssl/x509_vfy.h>

#include <set>
#include <thread>

#include "backend/api_client.h"
#include "backend_test_helpers.h"
#include "support/backend_stub.h"
#include "support/scratch_folder.h"

namespace vantrel::testing {
namespace {

using platform::HttpErrorKind;
using platform::HttpRequest;
using platform::TransferFailure;

enum class Shown { Unreachable, Timeout, Certificate, Network };

// Sorts a failure text by the opening words of the French message made from it. Network is the
// fallback, so a text that matches no other class ends there, as does a message whose opening
// words have been changed.
Shown shown_as(const std::string& text) {
    std::string message = backend::network_error_message(text, "B");
    if (message.starts_with("Impossible de se connecter")) return Shown::Unreachable;
    if (message.starts_with("Timeout")) return Shown::Timeout;
    if (message.starts_with("Erreur de certificat")) return Shown::Certificate;
    return Shown::Network;
}

// The wrapper's texts land in the right French class whatever libcurl's
// detail says (the detail may quote host and certificate names).
TEST(HttpClientTest, FailureTextsNameTheirClassInFixedWords) {
    // The failure is filled by position: libcurl's code, the system errno and the certificate
    // verification result come first, the detail text and the file error later. A field added in
    // between would shift the values of every row.
    struct Case {
        TransferFailure failure;
        HttpErrorKind kind;
        Shown shown;
    };
    // Several details carry words of another class on purpose. A host called timeout.test that
    // does not resolve must still be Unreachable, and a timeout whose detail says "Failed to
    // connect to dns.test" must still be Timeout. The same "Connection reset by peer" is Tls
    // during the handshake but Other while reading, so the code decides and not the wording.
    const Case cases[] = {
        {{CURLE_COULDNT_CONNECT, ECONNREFUSED, 0, false, "Failed to connect to x port 1", {}, false},
         HttpErrorKind::Connect,
         Shown::Unreachable},
        {{CURLE_COULDNT_RESOLVE_HOST, 0, 0, false, "Could not resolve host: timeout.test", {}, false},
         HttpErrorKind::Dns,
         Shown::Unreachable},
        {{CURLE_OPERATION_TIMEDOUT,
          0,
          0,
          false,
          "Failed to connect to dns.test port 443: Timeout was reached",
          {},
          false},
         HttpErrorKind::Timeout,
         Shown::Timeout},
        {{CURLE_OPERATION_TIMEDOUT, 0, 0, true, "Operation timed out after 300 milliseconds", {}, false},
         HttpErrorKind::Timeout,
         Shown::Timeout},
        {{CURLE_PEER_FAILED_VERIFICATION,
          0,
          X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT,
          true,
          "SSL certificate problem: self-signed certificate",
          {},
          false},
         HttpErrorKind::Tls,
         Shown::Certificate},
        {{CURLE_PEER_FAILED_VERIFICATION, 0, 0, true, "subject name 'dns-timeout.test' does not match", {}, false},
         HttpErrorKind::Tls,
         Shown::Certificate},
        {{CURLE_SSL_CONNECT_ERROR, 0, 0, true, "OpenSSL SSL_connect: Connection reset by peer", {}, false},
         HttpErrorKind::Tls,
         Shown::Certificate},
        {{CURLE_RECV_ERROR, ECONNRESET, 0, true, "OpenSSL SSL_read: Connection reset by peer, errno 104", {}, false},
         HttpErrorKind::Other,
         Shown::Network},
        {{CURLE_GOT_NOTHING, 0, 0, true, "Empty reply from server", {}, false}, HttpErrorKind::Other, Shown::Network},
        {{CURLE_URL_MALFORMAT, 0, 0, false, "", {}, false}, HttpErrorKind::InvalidRequest, Shown::Network},
        {{CURLE_ABORTED_BY_CALLBACK, 0, 0, true, "", "Input/output error", false}, HttpErrorKind::File, Shown::Network},
        {{CURLE_WRITE_ERROR, 0, 0, true, "", {}, true}, HttpErrorKind::Other, Shown::Network},
    };
    for (const auto& c : cases) {
        auto error = platform::describe_transfer_failure(c.failure, "https://h.test/p?title=secret");
        EXPECT_EQ(error.kind, c.kind) << error.text;
        EXPECT_EQ(shown_as(error.text), c.shown) << error.text;
        EXPECT_EQ(error.text.find('\n'), std::string::npos);
        // Searching for an empty string succeeds at position 0, which would fail the rows without
        // a detail. They look for "\x01" instead, a byte that does not occur in the texts.
        EXPECT_EQ(error.text.find(c.failure.curl_detail.empty() ? "\x01" : c.failure.curl_detail), std::string::npos)
            << "libcurl's detail stays out of the text: " << error.text;
        // The debug form does carry the URL, but with the value of its query masked: title=secret
        // has to appear as title=***.
        EXPECT_NE(error.debug.find("title=***"), std::string::npos) << error.debug;
        EXPECT_EQ(error.debug.find("secret"), std::string::npos) << error.debug;
    }
    // The reason at the end comes from the errno, as the detail is empty here.
    auto refused = platform::describe_transfer_failure({CURLE_COULDNT_CONNECT, ECONNREFUSED, 0, false, "", {}, false},
                                                       "u");
    EXPECT_EQ(refused.text, "Failed to connect to the server: Connection refused");
    // The file error is also handed on in a field of its own, so a caller can use it without
    // parsing the text.
    auto file = platform::describe_transfer_failure(
        {CURLE_ABORTED_BY_CALLBACK, 0, 0, true, "", "Input/output error", false}, "u");
    EXPECT_EQ(file.file_error, "Input/output error");
}

// Only a request that left whole and got no answer may have been acted on:
// what fails before sending, or before the body ends, never was.
TEST(HttpClientTest, AFailureMayHideWorkDoneOnlyOnceTheWholeRequestLeft) {
    struct Case {
        int curl_code;
        bool connected;
        bool request_complete;
        bool cancelled;
        bool file_failed;
        bool may_have_arrived;
    };
    // The flags alone do not decide. A failed TLS handshake counts as not arrived even with both
    // flags set, because no request can leave before the handshake ends. CURLE_ABORTED_BY_CALLBACK
    // appears twice with the same flags: a cancelled call may have arrived, one stopped by a file
    // error has not.
    const Case cases[] = {
        {CURLE_RECV_ERROR, true, true, false, false, true},
        {CURLE_GOT_NOTHING, true, true, false, false, true},
        {CURLE_OPERATION_TIMEDOUT, true, true, false, false, true},
        {CURLE_ABORTED_BY_CALLBACK, true, true, true, false, true},
        {CURLE_SEND_ERROR, true, false, false, false, false},
        {CURLE_OPERATION_TIMEDOUT, false, false, false, false, false},
        {CURLE_COULDNT_CONNECT, false, false, false, false, false},
        {CURLE_COULDNT_RESOLVE_HOST, false, false, false, false, false},
        {CURLE_SSL_CONNECT_ERROR, true, true, false, false, false},
        {CURLE_URL_MALFORMAT, false, false, false, false, false},
        {CURLE_ABORTED_BY_CALLBACK, true, true, false, true, false},
    };
    for (const auto& c : cases) {
        TransferFailure failure;
        failure.curl_code = c.curl_code;
        failure.connected = c.connected;
        failure.request_complete = c.request_complete;
        failure.cancelled = c.cancelled;
        // Rows without a file failure leave the field at its default, since a text in it is what
        // marks the failure as one of the file.
        if (c.file_failed) failure.file_error = "Input/output error";
        auto error = platform::describe_transfer_failure(failure, "u");
        EXPECT_EQ(error.may_have_arrived, c.may_have_arrived) << error.debug;
    }
}

// What follows an equals sign is replaced, even when it is empty: "c=" becomes "c=***", while "b"
// without one stays as it is. The fragment is dropped, and a URL without a query is unchanged.
TEST(HttpClientTest, LoggedUrlsMaskQueryValues) {
    EXPECT_EQ(platform::url_for_log("http://h/p"), "http://h/p");
    EXPECT_EQ(platform::url_for_log("http://h/p?title=R%C3%A9union"), "http://h/p?title=***");
    EXPECT_EQ(platform::url_for_log("http://h/p?a=1&b&c=&d=x#frag"), "http://h/p?a=***&b&c=***&d=***");
}

// Each test gets its own stub and client, so request counts start at zero. Members are destroyed
// in reverse order, so the fixture lets go of its client before the stub stops.
class HttpClientStubTest : public ::testing::Test {
protected:
    BackendStub stub_;
    std::shared_ptr<platform::HttpClient> http_ = make_http();

    HttpRequest post_json(std::string path, std::string body) {
        HttpRequest request;
        request.method = "POST";
        request.url = stub_.base_url() + path;
        request.body = platform::RawBody{"application/json", std::move(body)};
        return request;
    }
};

TEST_F(HttpClientStubTest, RefusesHeadersAndPartsWithControlCharactersAndSendsNothing) {
    struct Case {
        std::vector<platform::HttpHeader> headers;
        std::vector<platform::FormPart> parts;
    };
    // A line break in a header value or file name would start a header of its own on the wire, and
    // a space or colon would change where a header name ends. The value with a NUL is given its
    // length of 3, or it would end after "a".
    const Case cases[] = {
        {{{"Authorization", "Bearer a\r\nX-Injected: 1"}}, {}},
        {{{"X-Device-Model", "Linux (h\nx)"}}, {}},
        {{{"X-Id", std::string("a\0b", 3)}}, {}},
        {{{"Bad Name", "v"}}, {}},
        {{{"X:Colon", "v"}}, {}},
        {{}, {platform::FormPart{"file", "a\r\nContent-Type: text/html", "audio/wav", std::string("x")}}},
        {{}, {platform::FormPart{"fi\"le\n", std::nullopt, std::nullopt, std::string("x")}}},
    };
    for (const auto& c : cases) {
        HttpRequest request;
        request.method = "POST";
        request.url = stub_.base_url() + "/api/x";
        request.headers = c.headers;
        // The body is set only for rows with parts, so header rows are refused for their headers
        // and not for an empty form.
        if (!c.parts.empty()) request.body = c.parts;
        auto reply = http_->send(request);
        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.error().kind, HttpErrorKind::InvalidRequest) << reply.error().text;
        // The refused value must not be repeated in the error, as a header may hold a token.
        EXPECT_EQ(reply.error().text.find("X-Injected"), std::string::npos);
    }
    HttpRequest bad_url;
    bad_url.url = stub_.base_url() + "/a b";
    EXPECT_EQ(http_->send(bad_url).error().kind, HttpErrorKind::InvalidRequest);
    bad_url.url = stub_.base_url() + "/a\r\nHost: evil";
    EXPECT_EQ(http_->send(bad_url).error().kind, HttpErrorKind::InvalidRequest);
    // Checked once at the end, this covers every case above: each was refused before a request
    // reached the stub.
    EXPECT_TRUE(stub_.requests().empty());
}

TEST_F(HttpClientStubTest, SendsMethodHeadersAndBodyAsGiven) {
    HttpRequest request = post_json("/api/things", R"({"a":1})");
    // The order is deliberately not alphabetical, so a client that sorted its headers would be
    // noticed. The empty value matters too: libcurl drops a header written as a name and colon
    // with nothing after it unless it is given in a special form.
    request.headers = {{"X-Second", "2"}, {"X-First", "1"}, {"X-Empty", ""}};
    auto reply = http_->send(request);
    ASSERT_TRUE(reply) << reply.error().text;
    // A 404 is still a reply. send() gives an error only when no complete answer came back, and
    // judging the status is left to the caller.
    EXPECT_EQ(reply->status, 404);
    EXPECT_EQ(reply->body, R"({"detail": "Not Found"})");

    HttpRequest removal;
    removal.method = "DELETE";
    removal.url = stub_.base_url() + "/api/things/7";
    ASSERT_TRUE(http_->send(removal));

    auto seen = stub_.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0]["method"], "POST");
    EXPECT_EQ(seen[0]["body_json"], nlohmann::json({{"a", 1}}));
    std::vector<std::string> names;
    for (const auto& header : seen[0]["headers"]) {
        std::string name = header[0];
        if (name.starts_with("X-")) names.push_back(name);
        if (name == "User-Agent") {
            EXPECT_EQ(header[1], "Vantrel/1.0");
        }
        if (name == "X-Empty") {
            EXPECT_EQ(header[1], "");
        }
        // libcurl can add an Expect header to a POST by itself and then wait for an interim answer
        // before sending the body.
        EXPECT_NE(name, "Expect");
    }
    EXPECT_EQ(names, (std::vector<std::string>{"X-Second", "X-First", "X-Empty"}));
    EXPECT_EQ(seen[1]["method"], "DELETE");
    EXPECT_EQ(seen[1]["path"], "/api/things/7");
}

TEST_F(HttpClientStubTest, FollowsNoRedirect) {
    stub_.script({{"method", "GET"},
                  {"path", "/moved"},
                  {"responses", {{{"status", 302}, {"headers", {{"Location", "/elsewhere"}}}, {"body", "gone"}}}}});
    HttpRequest request;
    request.url = stub_.base_url() + "/moved";
    auto reply = http_->send(request);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 302);
    EXPECT_EQ(reply->body, "gone");
    // The count is the real proof: a client that followed the Location header would have left a
    // second request.
    EXPECT_EQ(stub_.requests().size(), 1u);
}

// The limit is a client setting, so this test builds its own client. A body of 5000 bytes against
// a limit of 1000 gives an error, not a reply cut short.
TEST_F(HttpClientStubTest, RefusesAReplyBodyOverTheLimit) {
    auto settings = test_http_settings();
    settings.max_response_bytes = 1000;
    auto small = make_http(settings);
    stub_.script({{"method", "GET"}, {"path", "/big"}, {"responses", {{{"body", std::string(5000, 'x')}}}}});
    HttpRequest request;
    request.url = stub_.base_url() + "/big";
    auto reply = small->send(request);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().text, "error reading the response: the body is too large");
}

TEST_F(HttpClientStubTest, ReusesConnectionsAcrossRequestsAndThreads) {
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(http_->send(post_json("/api/seq", "{}")));
    auto sequential = stub_.requests();
    ASSERT_EQ(sequential.size(), 3u);
    // The stub numbers its connections, so equal numbers mean that the second and third request
    // used the one already open.
    EXPECT_EQ(sequential[0]["connection"], sequential[1]["connection"]);
    EXPECT_EQ(sequential[1]["connection"], sequential[2]["connection"]);

    constexpr int kThreads = 6;
    constexpr int kEach = 10;
    std::atomic<int> answered{0};
    {
        // The threads live in their own scope because a jthread joins when it is destroyed. At the
        // closing brace all 60 requests are finished, and the counter and the stub's record can be
        // read.
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < kEach; ++i) {
                    // Failures are not asserted inside the threads, where ASSERT would leave only
                    // the lambda. A missing or wrong answer simply is not counted, and the total
                    // of 60 then falls short.
                    if (auto reply = http_->send(post_json("/api/parallel", "{}")); reply && reply->status == 404)
                        ++answered;
                }
            });
        }
    }
    EXPECT_EQ(answered.load(), kThreads * kEach);
    std::set<int> connections;
    for (const auto& entry : stub_.requests()) connections.insert(entry["connection"].get<int>());
    // Never more connections than requests in flight at once (plus the first).
    EXPECT_LE(connections.size(), static_cast<std::size_t>(kThreads + 1));
}

TEST(HttpClientTlsTest, VerifiesTheServerCertificate) {
    // Declared before the stub, the folder with the certificate and key is removed only after the
    // stub is gone.
    ScratchFolder folder("vantrel-tls-");
    auto certificate = make_self_signed_certificate(folder.path());
    BackendStub stub(TlsFiles{certificate.cert, certificate.key});
    HttpRequest request;
    request.url = stub.base_url() + "/api/x";

    auto untrusted = make_http()->send(request);
    ASSERT_FALSE(untrusted);
    EXPECT_EQ(untrusted.error().kind, HttpErrorKind::Tls);
    EXPECT_EQ(untrusted.error().text, "invalid peer certificate: self-signed certificate");

    auto settings = test_http_settings();
    // The self-signed certificate is its own issuer, so naming it as the CA file is enough to make
    // the same request pass. The 404 then shows that the exchange went on beyond the handshake.
    settings.ca_file = certificate.cert;
    auto trusted = make_http(settings)->send(request);
    ASSERT_TRUE(trusted) << trusted.error().text;
    EXPECT_EQ(trusted->status, 404);
}

}  // namespace
}  // namespace vantrel::testing
