// The connectivity probe against the stand-in backend's /generate_204.

#include "queue/network.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "../backend/backend_test_helpers.h"
#include "backend/backend_settings.h"
#include "support/backend_stub.h"
#include "support/scratch_folder.h"

namespace vantrel::queue {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

// Each test gets a fresh stub, so request counts start from zero. The stub must be declared before
// url, which is built from its address.
class ProbeTest : public ::testing::Test {
protected:
    testing::BackendStub stub;
    std::shared_ptr<platform::HttpClient> http = testing::make_http(backend::shared_http_settings());
    std::string url = stub.base_url() + "/generate_204";

    void answer(json reply) {
        stub.script({{"method", "GET"}, {"path", "/generate_204"}, {"responses", json::array({std::move(reply)})}});
    }
};

// The status alone decides: 200 with a portal page is online although the body is not the expected
// empty one, and 299 is the upper edge of the range. The 301 must not be followed to its Location.
TEST_F(ProbeTest, OnlineExactlyOnA2xxStatus) {
    const std::pair<json, bool> cases[] = {
        {{{"status", 204}}, true},  {{{"status", 200}, {"body", "<html>portal</html>"}}, true},
        {{{"status", 299}}, true},  {{{"status", 301}, {"headers", {{"Location", "/elsewhere"}}}}, false},
        {{{"status", 404}}, false}, {{{"status", 503}}, false},
    };
    for (const auto& [reply, online] : cases) {
        SCOPED_TRACE(reply.dump());
        answer(reply);
        EXPECT_EQ(probe_connectivity(*http, url), online);
    }
    // One plain GET each, nothing added to what the client sends with every request.
    auto seen = stub.requests();
    // Six cases must give exactly six requests, which also shows that the redirect was not
    // followed and that the 503 was not retried.
    ASSERT_EQ(seen.size(), std::size(cases));
    for (const auto& entry : seen) {
        EXPECT_EQ(entry["method"], "GET");
        EXPECT_EQ(entry["body_size"], 0);
        // A header is recorded as a name and value pair, so header[0] is the name.
        for (const auto& header : entry["headers"])
            EXPECT_TRUE(header[0] == "Host" || header[0] == "User-Agent" || header[0] == "Accept") << header;
    }
}

TEST_F(ProbeTest, AFailedConnectionIsOfflineAtOnceAndASwallowedRequestAfterFourSeconds) {
    auto started = Clock::now();
    EXPECT_FALSE(
        probe_connectivity(*http, "http://127.0.0.1:" + std::to_string(testing::closed_port()) + "/generate_204"));
    // Below the four-second time-out, so the refused connection itself must have ended the probe.
    EXPECT_LT(Clock::now() - started, 2s);

    answer({{"hang", true}});
    started = Clock::now();
    EXPECT_FALSE(probe_connectivity(*http, url));
    const auto took = Clock::now() - started;
    // The lower bound proves that the time-out ended the probe and not an earlier error, with 100
    // ms of tolerance. With four seconds, the accepted span is 3.9 s up to 6 s.
    EXPECT_GE(took, backend::kProbeTimeout - 100ms);
    EXPECT_LT(took, backend::kProbeTimeout + 2s);
}

TEST_F(ProbeTest, EveryProbeIsItsOwnRequestAndAStopRequestEndsOne) {
    // No reply is scripted yet, so both probes rely on the stub's default answer being a 2xx.
    auto first = std::async(std::launch::async, [&] { return probe_connectivity(*http, url); });
    auto second = std::async(std::launch::async, [&] { return probe_connectivity(*http, url); });
    EXPECT_TRUE(first.get());
    EXPECT_TRUE(second.get());
    EXPECT_EQ(stub.requests().size(), 2u);  // nothing cached

    answer({{"hang", true}});
    std::stop_source stop;
    auto hung = std::async(std::launch::async, [&] { return probe_connectivity(*http, url, stop.get_token()); });
    // Gives the request time to reach the stub, so that the stop interrupts a probe that is really
    // waiting.
    std::this_thread::sleep_for(200ms);
    const auto stopped_at = Clock::now();
    stop.request_stop();
    EXPECT_FALSE(hung.get());
    // Two seconds is short of the time-out, so only the stop can explain an end this early.
    EXPECT_LT(Clock::now() - stopped_at, 2s);
}

TEST(ProbeUrlTest, TheEnvironmentReplacesTheBuiltInEndpoint) {
    {
        testing::ScopedEnv env(backend::kProbeUrlVariable, "http://127.0.0.1:9/generate_204");
        EXPECT_EQ(probe_url_from_environment(), "http://127.0.0.1:9/generate_204");
    }
    for (const std::optional<std::string>& unset : {std::optional<std::string>(), std::optional<std::string>("")}) {
        testing::ScopedEnv env(backend::kProbeUrlVariable, unset);
        EXPECT_EQ(probe_url_from_environment(), backend::kBuiltInProbeUrl);
    }
}

}  // namespace
}  // namespace vantrel::queue
