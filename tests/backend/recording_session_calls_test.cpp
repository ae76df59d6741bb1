// The recording-session calls against the stand-in backend: what each sends
// (headers in order, the start's body byte for byte), how each answer is
// read, the session-expired notice, and a stop request ending a hung call.

#include "backend/recording_session_calls.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <chrono>
#include <thread>

#include "backend/active_user_token.h"
#include "backend/backend_settings.h"
#include "backend_test_helpers.h"
#include "support/backend_stub.h"
#include "support/mic_error_capture.h"

namespace vantrel::testing {
namespace {

using namespace std::chrono_literals;
using backend::ApiError;
using nlohmann::json;

// Gives the digest in the form the stub reports under body_sha256: 64 lower-case digits. Each byte
// is padded to two digits, so 10 becomes "0a"; without the padding the lengths would differ.
std::string sha256_hex(std::string_view bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    std::string hex;
    for (unsigned char byte : digest) hex += fmt::format("{:02x}", byte);
    return hex;
}

// The names of the request's headers among `names`, in the order sent.
std::vector<std::string> header_order(const json& entry, const std::vector<std::string>& names) {
    std::vector<std::string> seen;
    for (const auto& header : entry["headers"]) {
        const std::string name = header[0];
        // Names must match exactly, including case. A header sent twice is listed twice, so
        // comparing with the expected list also catches repeats.
        if (std::find(names.begin(), names.end(), name) != names.end()) seen.push_back(name);
    }
    return seen;
}

// An absent header gives nullopt and one sent empty gives "", which lets a test tell the two
// apart. With repeated headers the first one counts.
std::optional<std::string> header(const json& entry, const std::string& name) {
    for (const auto& h : entry["headers"])
        if (h[0] == name) return h[1].get<std::string>();
    return std::nullopt;
}

// Scripts a single reply for a POST to this path. Tests that need the same answer to several calls
// write their script out with "repeat_last" instead.
void answer(BackendStub& stub, const std::string& path, json reply) {
    stub.script({{"method", "POST"}, {"path", path}, {"responses", json::array({std::move(reply)})}});
}

class RecordingSessionCallsTest : public ::testing::Test {
protected:
    // The stub comes first because the client is built from its address, and members are
    // initialised in the order they are declared.
    BackendStub stub;
    backend::ApiClient api = client_for(stub.base_url());
};

TEST_F(RecordingSessionCallsTest, TheStartSendsTheIdentityAndTheTitleInTheirOrder) {
    // A recording without a title still sends the field, as an empty string, so the body has the
    // same keys in both rows.
    const std::pair<std::optional<std::string>, std::string> titles[] = {{"Réunion 1", "Réunion 1"},
                                                                         {std::nullopt, ""}};
    for (const auto& [title, sent] : titles) {
        SCOPED_TRACE(sent);
        // Clears what the previous title left behind; otherwise the count of one request below
        // would fail on the second pass.
        stub.reset();
        auto reply = backend::notify_recording_start(api, "T", title);
        ASSERT_TRUE(reply) << reply.error().text();
        EXPECT_EQ(reply->session_id, "rs_1");

        auto seen = stub.requests();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0]["method"], "POST");
        EXPECT_EQ(seen[0]["path"], "/api/recordings/start");
        // The same list serves as filter and as expected result. Headers the client adds on its
        // own account are left out, and the rest must all be present, once each and in this order.
        EXPECT_EQ(header_order(seen[0], {"Authorization", "X-Device-Type", "X-Device-ID", "X-Device-Model",
                                         "X-App-Version", "Content-Type"}),
                  (std::vector<std::string>{"Authorization", "X-Device-Type", "X-Device-ID", "X-Device-Model",
                                            "X-App-Version", "Content-Type"}));
        EXPECT_EQ(header(seen[0], "Authorization"), "Bearer T");
        EXPECT_EQ(header(seen[0], "X-Device-Type"), "desktop");
        EXPECT_EQ(header(seen[0], "X-Device-ID"), "desktop-test");
        EXPECT_EQ(header(seen[0], "X-App-Version"), "1.8.29");
        EXPECT_EQ(header(seen[0], "Content-Type"), "application/json");
        // The model depends on the machine running the test, so the expected value is asked for
        // and not written down. It is put into the body below as it stands, which matches only
        // while it holds no character that JSON would escape.
        const std::string model = backend::device_model();
        EXPECT_EQ(header(seen[0], "X-Device-Model"), model);
        // The body's bytes: compact, keys in this order.
        const std::string body = R"({"app_version":"1.8.29","device_id":"desktop-test","device_model":")" + model +
                                 R"(","device_type":"desktop","meeting_title":")" + sent + R"("})";
        // Comparing hashes fixes key order and spacing, which a comparison of parsed JSON would
        // let pass.
        EXPECT_EQ(seen[0]["body_sha256"], sha256_hex(body)) << body;
    }
}

TEST_F(RecordingSessionCallsTest, TheStartReplyIsReadByTheRecordRules) {
    // A row with an error expects a failure, and its session id is then not looked at. Without an
    // error the call must succeed, where a session id of nullopt means that the reply had none. A
    // filled error_start is compared with the whole message.
    struct Case {
        const char* name;
        json reply;
        std::optional<std::string> session_id;  // on success
        std::optional<ApiError::Kind> error;
        std::string error_start;
    };
    // The message is required and the session id is not, so a reply with only an id is refused
    // while one with only a message passes. Unknown keys are ignored. The repeated key is written
    // as raw text because a JSON object in memory cannot hold the same key twice.
    const Case cases[] = {
        {"full", {{"status", 200}, {"body", {{"message", "ok"}, {"session_id", "s-9"}, {"extra", 1}}}}, "s-9", {}, ""},
        {"no session id", {{"status", 200}, {"body", {{"message", "ok"}}}}, std::nullopt, {}, ""},
        {"no message", {{"status", 200}, {"body", {{"session_id", "s"}}}}, {}, ApiError::Kind::Serialization, ""},
        {"key twice",
         {{"status", 200}, {"body", R"({"message": "a", "message": "b"})"}},
         {},
         ApiError::Kind::Serialization,
         ""},
        {"refused",
         {{"status", 500}, {"body", "boom"}},
         {},
         ApiError::Kind::Http,
         "HTTP 500 Internal Server Error: boom"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answer(stub, "/api/recordings/start", c.reply);
        auto reply = backend::notify_recording_start(api, "T", std::nullopt);
        if (c.error) {
            ASSERT_FALSE(reply);
            EXPECT_EQ(reply.error().kind, *c.error);
            if (!c.error_start.empty()) {
                EXPECT_EQ(reply.error().message, c.error_start);
            }
        } else {
            ASSERT_TRUE(reply) << reply.error().text();
            EXPECT_EQ(reply->session_id, c.session_id);
        }
    }
}

TEST_F(RecordingSessionCallsTest, TheStopIsDeliveredWhateverTheAnswerAndNeedsAToken) {
    // Without a token the call fails before anything is sent, which the empty request list
    // confirms.
    EXPECT_EQ(backend::notify_recording_stop(api, std::nullopt, "rs_1"), std::unexpected(ApiError::missing_token()));
    EXPECT_TRUE(stub.requests().empty());

    answer(stub, "/api/recordings/stop", {{"status", 500}});
    // A 500 still counts as success here: the stop only has to reach the backend, and the answer's
    // status is not judged.
    EXPECT_TRUE(backend::notify_recording_stop(api, "T", "rs_1"));
    EXPECT_TRUE(backend::notify_recording_stop(api, "T", std::nullopt));
    auto seen = stub.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(header_order(seen[0], {"Authorization", "X-Device-Type", "X-Device-ID", "X-Recording-Session-Id"}),
              (std::vector<std::string>{"Authorization", "X-Device-Type", "X-Device-ID", "X-Recording-Session-Id"}));
    EXPECT_EQ(header(seen[0], "X-Recording-Session-Id"), "rs_1");
    // Without a session the header is left out altogether and not sent empty.
    EXPECT_EQ(header(seen[1], "X-Recording-Session-Id"), std::nullopt);
}

TEST_F(RecordingSessionCallsTest, PauseResumeAndHeartbeatSendTheSessionAndNameARefusal) {
    // In these calls the session id follows the authorization directly, whereas the stop sends it
    // last.
    const std::vector<std::string> order = {"Authorization", "X-Recording-Session-Id", "X-Device-Type", "X-Device-ID"};
    EXPECT_TRUE(backend::post_recording_event(api, "T", "rs_1", "pause"));
    EXPECT_TRUE(backend::post_recording_event(api, "T", "rs_1", "resume"));
    EXPECT_TRUE(backend::send_heartbeat(api, "T", "rs_1"));
    auto seen = stub.requests();
    ASSERT_EQ(seen.size(), 3u);
    const char* paths[] = {"/api/recordings/pause", "/api/recordings/resume", "/api/recordings/heartbeat"};
    // The calls above ran one after the other, so the stub's record has them in the same order as
    // the paths.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(seen[i]["path"], paths[i]);
        EXPECT_EQ(header_order(seen[i], order), order);
        EXPECT_EQ(header(seen[i], "X-Recording-Session-Id"), "rs_1");
        EXPECT_EQ(seen[i]["body_size"], 0);
    }

    // Unlike the stop, these calls report a refusal. The text names the call and gives the status
    // with its reason, so a failed pause can be told from a failed heartbeat.
    answer(stub, "/api/recordings/pause", {{"status", 404}});
    EXPECT_EQ(backend::post_recording_event(api, "T", "rs_1", "pause"),
              std::unexpected(ApiError::http("recordings/pause HTTP 404 Not Found")));
    answer(stub, "/api/recordings/heartbeat", {{"status", 503}});
    EXPECT_EQ(backend::send_heartbeat(api, "T", "rs_1"),
              std::unexpected(ApiError::http("heartbeat HTTP 503 Service Unavailable")));
}

TEST_F(RecordingSessionCallsTest, TwoHeartbeatsRefusedWith401GiveOneNoticeARecordingStartArmsItAgain) {
    // The capture must exist before the first heartbeat, or the notice would be raised with nobody
    // collecting it.
    MicErrorCapture warnings;
    stub.script({{"method", "POST"},
                 {"path", "/api/recordings/heartbeat"},
                 {"responses", json::array({{{"status", 401}}})},
                 {"then", "repeat_last"}});
    // The notice state belongs to no object the test creates, so it may have been used up by an
    // earlier test. Resetting it first makes the counts below independent of test order.
    backend::reset_session_expired_notice();
    const auto expired = std::unexpected(ApiError::http("heartbeat HTTP 401 (token expiré)"));
    // Each call returns the error, whether or not it raises the notice. The first 401 raises one,
    // the second is silent, and after the reset the third raises another, which makes the two
    // records expected below.
    EXPECT_EQ(backend::send_heartbeat(api, "T", "rs_1"), expired);
    EXPECT_EQ(backend::send_heartbeat(api, "T", "rs_1"), expired);
    backend::reset_session_expired_notice();
    EXPECT_EQ(backend::send_heartbeat(api, "T", "rs_1"), expired);
    auto records = warnings.take();
    ASSERT_EQ(records.size(), 2u);
    for (const auto& record : records) {
        EXPECT_EQ(record.message, "Session expirée. Reconnectez-vous pour ne pas perdre l'enregistrement en cours.");
        EXPECT_FALSE(record.recoverable);
    }
}

TEST_F(RecordingSessionCallsTest, TheRefreshGivesTheNewTokenNothingOn401AndErrorsWithoutTheReply) {
    auto fresh = backend::refresh_access_token(api, "T");
    ASSERT_TRUE(fresh) << fresh.error().text();
    EXPECT_EQ(*fresh, "T.refreshed");
    auto seen = stub.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(header_order(seen[0], {"Authorization", "X-Client"}),
              (std::vector<std::string>{"Authorization", "X-Client"}));
    EXPECT_EQ(header(seen[0], "X-Client"), "desktop");

    struct Case {
        json reply;
        std::expected<std::optional<std::string>, ApiError> expected;
    };
    // A 401 is a successful result holding an empty optional: the call worked and there is no new
    // token. Another refusal such as 403 is an error, so callers have to check both levels.
    const Case cases[] = {
        {{{"status", 401}}, std::optional<std::string>()},
        {{{"status", 403}}, std::unexpected(ApiError::http("refresh-token http 403 Forbidden"))},
    };
    for (const auto& c : cases) {
        answer(stub, "/auth/refresh-token", c.reply);
        EXPECT_EQ(backend::refresh_access_token(api, "T"), c.expected);
    }
    // A reply that cannot be read: its text (a secret, maybe) stays out of the error.
    answer(stub, "/auth/refresh-token", {{"status", 200}, {"body", {{"access_token", {{"secret", "S3CR3T-VALUE"}}}}}});
    // The status is 200 but access_token holds an object where a string is needed, so the failure
    // comes from reading the body and not from the status.
    auto broken = backend::refresh_access_token(api, "T");
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().message.starts_with("refresh-token parse: ")) << broken.error().message;
    EXPECT_EQ(broken.error().message.find("S3CR3T"), std::string::npos) << broken.error().message;
}

TEST_F(RecordingSessionCallsTest, AStopRequestEndsAHungCallAtOnce) {
    stub.script(
        {{"method", "POST"}, {"path", "/api/recordings/start"}, {"responses", json::array({{{"hang", true}}})}});
    std::stop_source stop;
    // The stop arrives from another thread, as this one is blocked inside the call. The 300 ms
    // give the request time to get under way, so that a running call is interrupted and not one
    // yet to start. The stop source is declared first because the thread uses it by reference and
    // is joined before it is destroyed.
    std::jthread stopper([&] {
        std::this_thread::sleep_for(300ms);
        stop.request_stop();
    });
    const auto started = std::chrono::steady_clock::now();
    auto reply = backend::notify_recording_start(api, "T", std::nullopt, stop.get_token());
    // Taken before the assertions so that only the call is measured. The expected value is a
    // little over 0.3 s.
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), ApiError::http("request cancelled"));
    EXPECT_LT(took, 3s);  // well inside the call's own 15 s
}

TEST_F(RecordingSessionCallsTest, TheHeartbeatTicksWhileThereIsATargetAndStopsOnRequest) {
    // Counts how often a target was asked for. Calls 0, 2 and 4 give one and calls 1 and 3 give
    // none, so three heartbeats take five ticks. It is atomic because the heartbeat thread changes
    // it.
    std::atomic<int> asked{0};
    backend::SessionTargetSource source = [&]() -> std::optional<backend::SessionTarget> {
        // Every other tick has nothing to keep alive.
        if (asked.fetch_add(1) % 2 == 1) return std::nullopt;
        return backend::SessionTarget{"rs_7", "T"};
    };
    // The jthread passes its own stop token to the lambda, so request_stop() below reaches the
    // loop directly.
    std::jthread beat([&](std::stop_token stop) { backend::run_heartbeat(api, source, 500ms, stop); });
    // Waits for three heartbeats but at most 500 times 20 ms, or 10 s, so a loop that never beats
    // fails the count below and does not hang the test.
    for (int i = 0; i < 500 && stub.requests().size() < 3; ++i) std::this_thread::sleep_for(20ms);
    beat.request_stop();
    // Joining before reading the record means that no heartbeat can be added during the checks.
    // One more than three may have been sent by then, hence the lower bound and not an exact
    // count.
    beat.join();
    auto seen = stub.requests();
    ASSERT_GE(seen.size(), 3u);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i]["path"], "/api/recordings/heartbeat");
        EXPECT_EQ(header(seen[i], "X-Recording-Session-Id"), "rs_7");
        // Two ticks (1 s) apart: the tick between them had no target. One
        // tick apart would be 0.5 s; a busy machine delays a tick far less
        // than the rest.
        if (i > 0) {
            EXPECT_GE(seen[i]["time"].get<double>() - seen[i - 1]["time"].get<double>(), 0.6);
        }
    }
}

}  // namespace
}  // namespace vantrel::testing
