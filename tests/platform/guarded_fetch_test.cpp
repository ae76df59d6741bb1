// The guarded fetch against a real HTTPS server on 127.0.0.1: a host name of
// the test's own is connected to the stand-in, whose port is exempt from the
// loopback refusal, and the URL guard is the page's kind of allow list.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

#include "backend/http_status.h"
#include "config/capability_table.h"
#include "platform/guarded_fetch.h"
#include "support/fetch_stand_in.h"
#include "support/scratch_folder.h"

namespace vantrel::platform {
namespace {

using nlohmann::json;

constexpr const char* kHost = "stand-in.vantrel.test";

// Allows any path on one host over https only; other hosts and plain http fall outside the
// pattern. The check takes a raw pointer to the scope, so the returned guard holds the shared
// pointer itself and keeps the scope alive for as long as any copy of the guard exists.
UrlGuard scope_guard(const std::string& host) {
    auto scope = std::make_shared<config::Scope>();
    config::ScopeEntry entry;
    entry.url = "https://" + host + "/*";
    scope->allow.push_back(entry);
    return [scope](std::string_view url) { return config::check_url_scope(config::AllowedCall{{scope.get()}}, url); };
}

class GuardedFetchTest : public ::testing::Test {
protected:
    // One server serves the whole suite, and its log keeps growing from test to test. Checks on
    // the number of requests or connections therefore compare counts taken before and after, never
    // totals.
    static void SetUpTestSuite() { stand_in = new testing::FetchStandIn(kHost); }
    static void TearDownTestSuite() {
        delete stand_in;
        stand_in = nullptr;
    }

    // The test build's settings: the stand-in, trusted, its port exempt.
    static GuardedFetchSettings test_settings() {
        GuardedFetchSettings settings;
        settings.allow_url = scope_guard(kHost);
        settings.user_agent = "Vantrel/1.0";
        settings.ca_file = stand_in->ca_file();
        // This FetchStandIn is the setting that maps a host to a local port; the server of the
        // same name lives in the testing namespace.
        settings.stand_ins = {FetchStandIn{kHost, stand_in->tls_port()}};
        settings.loopback_exempt_ports = {stand_in->tls_port()};
        return settings;
    }
    // Throws instead of using ASSERT, which works only in functions returning void; GoogleTest
    // reports the exception as a failure of the running test.
    static std::shared_ptr<GuardedFetch> fetcher(GuardedFetchSettings settings = test_settings()) {
        auto made = GuardedFetch::create(std::move(settings));
        if (!made) throw std::runtime_error(made.error());
        return *made;
    }

    // The head stays empty unless its handler was called, which is how the tests see that a
    // refused fetch delivered nothing. A default result counts as success, so only the value
    // stored after the run means anything.
    struct Collected {
        std::optional<FetchResponseHead> head;
        std::string body;
        std::expected<void, FetchError> result;
    };
    // Runs one request to its end and gathers what the handlers received. A new fetcher is made
    // for each call, so a test can change the settings for a single request without touching the
    // next one.
    static Collected fetch(const FetchRequest& request, GuardedFetchSettings settings = test_settings()) {
        Collected out;
        FetchHandlers handlers{[&](const FetchResponseHead& head) {
                                   out.head = head;
                                   return true;
                               },
                               [&](std::string_view chunk) {
                                   out.body.append(chunk);
                                   return true;
                               }};
        out.result = fetcher(std::move(settings))->run(request, handlers);
        return out;
    }
    static FetchRequest request(std::string method, const std::string& path) {
        FetchRequest r;
        r.method = std::move(method);
        r.url = stand_in->origin() + path;
        return r;
    }
    // Counts the requests logged since the server started. The fallback for a missing event key
    // keeps other log lines from throwing, and each comparison adds 0 or 1.
    static std::size_t requests_logged() {
        std::size_t n = 0;
        for (const auto& line : stand_in->log()) n += line.value("event", "") == "request";
        return n;
    }

    static testing::FetchStandIn* stand_in;
};

testing::FetchStandIn* GuardedFetchTest::stand_in = nullptr;

// Returns the first match, and compares names exactly, including case: "content-type" would not
// find "Content-Type".
std::optional<std::string> header(const FetchResponseHead& head, std::string_view name) {
    for (const auto& h : head.headers)
        if (h.name == name) return h.value;
    return std::nullopt;
}

TEST_F(GuardedFetchTest, AJsonGetGivesTheHeadThenTheBody) {
    auto got = fetch(request("GET", "/json"));
    ASSERT_TRUE(got.result) << got.result.error().text;
    ASSERT_TRUE(got.head);
    EXPECT_EQ(got.head->status, 200);
    EXPECT_EQ(got.head->status_text, "OK");
    EXPECT_EQ(got.head->url, stand_in->origin() + "/json");
    EXPECT_EQ(header(*got.head, "Content-Type"), "application/json");
    // Comparing parsed values leaves out key order and spacing, which the server is free to
    // choose.
    EXPECT_EQ(json::parse(got.body), (json{{"hello", "monde"}, {"n", 1}}));
}

// The head's statusText is the standard reason phrase of its status, the
// same the backend's messages use; a status without one has none.
TEST_F(GuardedFetchTest, TheStatusTextIsTheStandardReasonPhrase) {
    const std::pair<int, std::string> cases[] = {
        {203, "Non-Authoritative Information"},
        {404, "Not Found"},
        {425, "Too Early"},
        {429, "Too Many Requests"},
        {599, ""},
    };
    for (const auto& [code, text] : cases) {
        auto got = fetch(request("GET", "/status?code=" + std::to_string(code)));
        // A status such as 404 is still a successful fetch: the result carries an error only when
        // no reply could be delivered, and the status is left to the caller.
        ASSERT_TRUE(got.result) << got.result.error().text;
        ASSERT_TRUE(got.head);
        EXPECT_EQ(got.head->status, code);
        EXPECT_EQ(got.head->status_text, text) << code;
        EXPECT_EQ(got.head->status_text, backend::reason_phrase(code)) << code;
    }
}

// A test program may stand in for several hosts at once, each on a server
// of its own: every host's connections go to its own port.
TEST_F(GuardedFetchTest, EachStandInHostReachesItsOwnServer) {
    constexpr const char* kSecondHost = "second.vantrel.test";
    testing::FetchStandIn second(kSecondHost);
    testing::ScratchFolder folder;
    const auto both_cas = folder.path() / "cas.pem";
    // The settings take a single CA file, and a PEM file may hold several certificates, so the two
    // servers' files are simply joined. With only one of them, the other server's certificate
    // would not be trusted.
    testing::write_file(both_cas, testing::read_file(stand_in->ca_file()) + testing::read_file(second.ca_file()));
    GuardedFetchSettings settings = test_settings();
    // The usual guard allows only the first host, so this test lets every URL through; what it
    // examines is where the connections go.
    settings.allow_url = [](std::string_view) -> std::expected<void, std::string> { return {}; };
    settings.ca_file = both_cas;
    settings.stand_ins.push_back(FetchStandIn{kSecondHost, second.tls_port()});
    settings.loopback_exempt_ports.push_back(second.tls_port());

    const std::size_t first_before = requests_logged();
    FetchRequest to_second;
    to_second.url = second.origin() + "/json";
    for (const FetchRequest& sent : {request("GET", "/json"), to_second}) {
        auto got = fetch(sent, settings);
        ASSERT_TRUE(got.result) << sent.url << ": " << got.result.error().text;
        EXPECT_EQ(got.head->status, 200) << sent.url;
    }
    std::size_t second_requests = 0;
    for (const auto& line : second.log()) second_requests += line.value("event", "") == "request";
    // One request on each server is the proof: had both hosts been sent to the first port, this
    // count would be 2 and the second server's 0.
    EXPECT_EQ(requests_logged() - first_before, 1u);
    EXPECT_EQ(second_requests, 1u);
}

TEST_F(GuardedFetchTest, APostSendsItsBodyAndLibcurlFramesIt) {
    auto post = request("POST", "/echo");
    post.body = R"({"titre":"Réunion"})";
    // The caller's Host and Content-Length are deliberately wrong. The body is 20 bytes in UTF-8,
    // so a length of 1 taken at its word would have let the server read only the opening brace;
    // the echo below must hold all of it.
    post.headers = {{"Content-Type", "application/json"}, {"Host", "elsewhere.invalid"}, {"Content-Length", "1"}};
    auto got = fetch(post);
    ASSERT_TRUE(got.result) << got.result.error().text;
    EXPECT_EQ(json::parse(got.body),
              (json{{"method", "POST"}, {"body", R"({"titre":"Réunion"})"}, {"content_type", "application/json"}}));
    bool host_kept = false;
    for (const auto& line : stand_in->log())
        if (line.value("path", "") == "/echo")
            for (const auto& pair : line["headers"]) host_kept = host_kept || pair == json{"Host", kHost};
    EXPECT_TRUE(host_kept);
}

TEST_F(GuardedFetchTest, RedirectsAreFollowedHereAndEveryHopIsPutToTheGuard) {
    const std::string refused = "url not allowed on the configured scope: ";
    const std::string loopback_url = "https://127.0.0.1:" + std::to_string(stand_in->tls_port()) + "/json";
    struct Case {
        std::string method, path;
        int status;              // of the final reply; 0 when refused
        std::string final_path;  // of the final reply
        std::string refusal;     // the text when refused
    };
    // The first hop is allowed in every row, so the outcome rests on the target: the same host,
    // another host, the server's bare address, or the same host over plain http. The 303 row also
    // turns the POST into a GET, as the echoed method shows.
    const Case cases[] = {
        {"GET", "/redirect?to=/json", 200, "/json", ""},
        {"POST", "/redirect?status=303&to=/echo", 200, "/echo", ""},
        {"GET", "/redirect?to=https://elsewhere.invalid/x", 0, "", refused + "https://elsewhere.invalid/x"},
        {"GET", "/redirect?to=" + loopback_url, 0, "", refused + loopback_url},
        {"GET", "/redirect?to=http://" + std::string(kHost) + "/json", 0, "",
         refused + "http://" + std::string(kHost) + "/json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::size_t before = requests_logged();
        auto got = fetch(request(c.method, c.path));
        if (c.status != 0) {
            ASSERT_TRUE(got.result) << got.result.error().text;
            EXPECT_EQ(got.head->status, c.status);
            EXPECT_EQ(got.head->url, stand_in->origin() + c.final_path);
            if (c.method == "POST") {
                EXPECT_EQ(json::parse(got.body)["method"], "GET");
            }
            // Two requests: the redirect and its target.
            EXPECT_EQ(requests_logged(), before + 2);
        } else {
            ASSERT_FALSE(got.result);
            EXPECT_EQ(got.result.error().kind, FetchErrorKind::NotAllowed);
            EXPECT_EQ(got.result.error().text, c.refusal);
            EXPECT_FALSE(got.head) << "nothing of a refused chain reaches the caller";
            EXPECT_EQ(requests_logged(), before + 1) << "the refused hop is never requested";
        }
    }

    // Plain http of the allowed host is refused before anything is sent;
    // with no redirects allowed, the redirect itself is the answer.
    const std::size_t before = requests_logged();
    FetchRequest plain_request;
    plain_request.url = "http://" + std::string(kHost) + "/json";
    auto plain = fetch(plain_request);
    ASSERT_FALSE(plain.result);
    EXPECT_EQ(plain.result.error().text, refused + "http://" + std::string(kHost) + "/json");
    EXPECT_EQ(requests_logged(), before);
    auto unfollowed = request("GET", "/redirect?to=/json");
    unfollowed.max_redirects = 0;
    auto got = fetch(unfollowed);
    ASSERT_TRUE(got.result) << got.result.error().text;
    EXPECT_EQ(got.head->status, 302);
    EXPECT_EQ(header(*got.head, "Location"), "/json");
}

TEST_F(GuardedFetchTest, ARedirectToAnotherOriginDropsTheCredentials) {
    // Here the guard lets the stand-in's own address through: a second
    // origin of the same server.
    auto settings = test_settings();
    settings.allow_url = [](std::string_view) { return std::expected<void, std::string>(); };
    // Same server and same port under another host name, which is enough to make it a different
    // origin.
    const std::string other_origin = "https://127.0.0.1:" + std::to_string(stand_in->tls_port());
    // Sends the same three headers through a redirect to the given address and returns the names
    // the final request arrived with. It throws on failure because a lambda that returns a value
    // cannot use ASSERT.
    auto hop = [&](const std::string& to) {
        auto r = request("GET", "/redirect?to=" + to);
        r.headers = {{"Authorization", "Bearer secret"}, {"Cookie", "a=b"}, {"X-Trace", "kept"}};
        auto got = fetch(r, settings);
        if (!got.result) throw std::runtime_error(got.result.error().text);
        const json seen = json::parse(got.body);
        json names = json::array();
        for (const auto& pair : seen["headers"]) names.push_back(pair[0]);
        return names;
    };
    // The hop within one origin is the control: it shows that the credentials do survive a
    // redirect, so their absence on the other hop comes from the change of origin.
    const json same = hop("/headers");
    const json other = hop(other_origin + "/headers");
    auto has = [](const json& names, const char* name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    EXPECT_TRUE(has(same, "Authorization") && has(same, "Cookie") && has(same, "X-Trace")) << same;
    EXPECT_FALSE(has(other, "Authorization") || has(other, "Cookie")) << other;
    EXPECT_TRUE(has(other, "X-Trace")) << other;
}

TEST_F(GuardedFetchTest, WithoutTheTestExemptionTheStandInIsALoopbackAddressAndNeverReached) {
    auto release_settings = test_settings();
    // Only the exemption is taken away; the host is still mapped to the local server and the URL
    // guard still allows it. What refuses the fetch is thus the check on the address.
    release_settings.loopback_exempt_ports.clear();
    // Connections are counted here, not requests, since a connection opened and then dropped would
    // leave no request in the log.
    std::size_t connections_before = 0;
    for (const auto& line : stand_in->log()) connections_before += line.value("event", "") == "connection";

    auto got = fetch(request("GET", "/json"), release_settings);
    ASSERT_FALSE(got.result);
    EXPECT_EQ(got.result.error().kind, FetchErrorKind::Loopback);
    // The message names the URL that was asked for, not the address it led to.
    EXPECT_EQ(got.result.error().text, loopback_refused_text(stand_in->origin() + "/json"));

    std::size_t connections_after = 0;
    for (const auto& line : stand_in->log()) connections_after += line.value("event", "") == "connection";
    EXPECT_EQ(connections_after, connections_before) << "no connection was even opened";
}

TEST_F(GuardedFetchTest, AnEventStreamArrivesChunkByChunkAndACancelEndsItAtOnce) {
    // Guards head, chunks and result, which the transfer thread writes and the test thread reads;
    // each change is followed by a notification on the condition variable.
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::string> chunks;
    std::optional<FetchResponseHead> head;
    std::optional<std::expected<void, FetchError>> result;
    // Made on the test's own thread: an exception thrown here fails the test, while one escaping
    // the transfer thread would end the whole program.
    auto fetch_once = fetcher();
    std::stop_source cancel;
    // Declared after everything it refers to, so that on leaving the test it is destroyed, and
    // therefore joined, before the mutex, the buffers and the stop source go away.
    std::jthread transfer([&] {
        FetchRequest stream = request("GET", "/events");
        stream.headers = {{"Accept", "text/event-stream"}};
        stream.cancel = cancel.get_token();
        FetchHandlers handlers{[&](const FetchResponseHead& h) {
                                   std::scoped_lock lock(mutex);
                                   head = h;
                                   changed.notify_all();
                                   return true;
                               },
                               [&](std::string_view chunk) {
                                   std::scoped_lock lock(mutex);
                                   chunks.emplace_back(chunk);
                                   changed.notify_all();
                                   return true;
                               }};
        // Run without holding the mutex: the handlers lock it themselves during the transfer, and
        // it is not recursive.
        auto outcome = fetch_once->run(stream, handlers);
        std::scoped_lock lock(mutex);
        result = std::move(outcome);
        changed.notify_all();
    });
    // The predicate is tested under the lock before the first wait, so a change that came earlier
    // is not missed. After ten seconds without it the answer is false and the test fails instead
    // of hanging.
    auto wait_for = [&](auto predicate) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), predicate);
    };
    ASSERT_TRUE(wait_for([&] { return head.has_value(); }));
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(header(*head, "Content-Type"), "text/event-stream");
    for (int i = 1; i <= 2; ++i) {
        // The server is let go one event at a time, and the next only after the last one arrived.
        // A fetch that gathered the body before handing it over would never reach a chunk count of
        // 1 here.
        stand_in->release();
        ASSERT_TRUE(wait_for([&] { return chunks.size() == static_cast<std::size_t>(i); })) << "chunk " << i;
        std::scoped_lock lock(mutex);
        EXPECT_EQ(chunks.back(), "data: " + std::to_string(i) + "\n\n");
        EXPECT_FALSE(result) << "the stream is still open";
    }
    cancel.request_stop();
    ASSERT_TRUE(wait_for([&] { return result.has_value(); }));
    ASSERT_FALSE(*result);
    EXPECT_EQ(result->error().kind, FetchErrorKind::Cancelled);
    EXPECT_TRUE(stand_in->wait_for_event("closed", "/events")) << "the server saw the connection close";
}

TEST_F(GuardedFetchTest, AReplyThatDoesNotComeEndsAtTheTimeOutOrAtACancel) {
    // The query strings differ only so that the two held requests can be told apart in the
    // server's log.
    auto slow = request("GET", "/hold?timeout");
    slow.timeout = std::chrono::milliseconds(300);
    auto got = fetch(slow);
    ASSERT_FALSE(got.result);
    EXPECT_EQ(got.result.error().kind, FetchErrorKind::Timeout) << got.result.error().text;

    std::stop_source cancel;
    std::optional<std::expected<void, FetchError>> result;
    auto held = request("GET", "/hold?cancel");
    held.cancel = cancel.get_token();
    std::jthread transfer([&] { result = fetch(held).result; });
    // Waiting until the server has the request makes sure the cancel hits a transfer in progress;
    // a stop before the start is a case of its own, tested below.
    ASSERT_TRUE(stand_in->wait_for_event("request", "/hold?cancel"));
    cancel.request_stop();
    transfer.join();
    // The thread writes the result without a lock, so it may be read only after the join. The
    // outer optional says that the fetch returned, the inner value that it returned an error.
    ASSERT_TRUE(result && !*result);
    EXPECT_EQ(result->error().kind, FetchErrorKind::Cancelled);
    EXPECT_TRUE(stand_in->wait_for_event("closed", "/hold?cancel")) << "the server saw the connection close";
}

TEST_F(GuardedFetchTest, AStopBeforeTheStartSendsNothing) {
    std::stop_source cancel;
    // The stop is requested before the token is even handed over, so no callback can announce it
    // later; the fetch has to look at the token's state before it sends anything.
    cancel.request_stop();
    const std::size_t before = requests_logged();
    auto stopped = request("GET", "/json");
    stopped.cancel = cancel.get_token();
    auto got = fetch(stopped);
    ASSERT_FALSE(got.result);
    EXPECT_EQ(got.result.error().kind, FetchErrorKind::Cancelled);
    EXPECT_EQ(requests_logged(), before);
}

}  // namespace
}  // namespace vantrel::platform
