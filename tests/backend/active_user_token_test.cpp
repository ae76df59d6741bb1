/*
 * Checks the process-wide store for the user's token and the notice that the session has expired.
 * The first tests call the store directly, alone and from several threads; the last drives the
 * same command through a harness process and searches all it returned or printed for the token.
 * Store, notice flag and warning handler outlive a single test, so the tests reset what they rely
 * on or leave behind.
 */
#include "backend/active_user_token.h"

#include <gtest/gtest.h>

#include <sstream>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "app/user_warnings.h"
#include "support/harness_process.h"

namespace vantrel::backend {
namespace {

constexpr std::string_view kToken = "eyJhbGciOiJIUzI1NiJ9.c2VjcmV0LXVzZXI.SIGNATURE-9f8e7d";  // 53 bytes
// The log lines below expect len=53, so editing the token without them stops the build here.
static_assert(kToken.size() == 53);

TEST(ActiveUserTokenTest, SetReplacesOrClearsAndPrintsOnlyTheLength) {
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    set_active_user_token(std::string(kToken));
    auto set = get_active_user_token();
    set_active_user_token(std::string("second"));
    auto replaced = get_active_user_token();
    set_active_user_token(std::string());
    auto after_empty = get_active_user_token();
    set_active_user_token(std::string(kToken));
    set_active_user_token(std::nullopt);
    auto after_none = get_active_user_token();
    std::string printed = ::testing::internal::GetCapturedStderr();
    std::string out = ::testing::internal::GetCapturedStdout();

    EXPECT_EQ(set, kToken);
    EXPECT_EQ(replaced, "second");
    EXPECT_EQ(after_empty, std::nullopt);  // an empty token is no token
    EXPECT_EQ(after_none, std::nullopt);
    EXPECT_EQ(printed,
              "[AUTH-STORE] active_user_token set (len=53)\n"
              "[AUTH-STORE] active_user_token set (len=6)\n"
              "[AUTH-STORE] active_user_token set (<none>)\n"
              "[AUTH-STORE] active_user_token set (len=53)\n"
              "[AUTH-STORE] active_user_token set (<none>)\n");
    EXPECT_EQ(out, "");
}

TEST(ActiveUserTokenTest, ReadersAndWritersOnManyThreadsSeeWholeTokens) {
    ::testing::internal::CaptureStderr();
    // The two tokens differ in length and letter, so a mix of them, such as 300 letters 'b',
    // equals neither.
    const std::string a(300, 'a');
    const std::string b(500, 'b');
    std::atomic<bool> torn{false};
    {
        // Threads 0 and 2 write, 1 and 3 read. The jthreads join at the end of this block, before
        // the capture ends and the flag is checked.
        std::vector<std::jthread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < 200; ++i) {
                    if (t % 2 == 0) {
                        set_active_user_token((i % 2 == 0) ? a : b);
                    } else if (auto token = get_active_user_token(); token && *token != a && *token != b) {
                        torn = true;
                    }
                }
            });
        }
    }
    ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(torn.load());
    set_active_user_token(std::nullopt);
}

TEST(SessionExpiredNoticeTest, WarnsOncePerRecordingStart) {
    struct Warning {
        std::string message;
        bool recoverable;
    };
    // The handler may run on any of the threads below, so the list needs a lock until they have
    // joined.
    std::mutex lock;
    std::vector<Warning> records;
    app::install_user_warning_handler([&](const std::string& message, bool recoverable) {
        std::lock_guard guard(lock);
        records.push_back({message, recoverable});
    });
    reset_session_expired_notice();

    {
        std::vector<std::jthread> threads;  // two 401 answers at once send one notice
        // Testing and setting the flag must be one step: if they were separate, two of the eight
        // threads could both find it clear and both warn.
        for (int t = 0; t < 8; ++t) threads.emplace_back([] { notify_session_expired_once(); });
    }
    notify_session_expired_once();

    reset_session_expired_notice();  // the next recording starts
    notify_session_expired_once();
    notify_session_expired_once();

    // The handler refers to local variables, so it is removed before they go out of scope, and
    // before the ASSERT, which would leave the function early.
    app::install_user_warning_handler(nullptr);
    // Nine calls before the second reset give one warning and the two after it give another.
    ASSERT_EQ(records.size(), 2u);
    for (const auto& record : records) {
        EXPECT_EQ(record.message, "Session expirée. Reconnectez-vous pour ne pas perdre l'enregistrement en cours.");
        EXPECT_FALSE(record.recoverable);
    }
}

// The command through the real harness; nothing it prints, on either stream,
// holds the token.
TEST(ActiveUserTokenCommandTest, SetsAndClearsWithoutEverPrintingTheToken) {
    testing::HarnessProcess harness;
    std::vector<nlohmann::json> replies;
    // Keeps each reply so that the search for the token covers them too.
    auto call = [&](const nlohmann::json& args) {
        replies.push_back(harness.call("set_active_user_token", args));
        return replies.back();
    };
    EXPECT_EQ(call({{"token", std::string(kToken)}}), (nlohmann::json{{"ok", nullptr}}));
    EXPECT_EQ(call({{"token", nullptr}}), (nlohmann::json{{"ok", nullptr}}));
    EXPECT_EQ(call({{"token", std::string(kToken)}}), (nlohmann::json{{"ok", nullptr}}));
    EXPECT_EQ(call(nlohmann::json::object()), (nlohmann::json{{"ok", nullptr}}));
    EXPECT_EQ(call({{"token", ""}}), (nlohmann::json{{"ok", nullptr}}));
    // A number is refused before it reaches the store: six calls, but only five log lines are
    // expected below.
    EXPECT_TRUE(call({{"token", 42}}).contains("err"));
    ASSERT_EQ(harness.finish(), 0);

    std::string printed = harness.standard_error();
    for (const auto& reply : replies) printed += reply.dump() + "\n";
    for (const auto& event : harness.events()) printed += event.dump() + "\n";
    EXPECT_EQ(printed.find(kToken), std::string::npos);
    // These two look for pieces of the token, which the search for the whole string would miss if
    // only a part were printed.
    EXPECT_EQ(printed.find("SIGNATURE"), std::string::npos);
    EXPECT_EQ(printed.find("c2VjcmV0"), std::string::npos);

    std::string expected_lines =
        "[AUTH-STORE] active_user_token set (len=53)\n"
        "[AUTH-STORE] active_user_token set (<none>)\n"
        "[AUTH-STORE] active_user_token set (len=53)\n"
        "[AUTH-STORE] active_user_token set (<none>)\n"
        "[AUTH-STORE] active_user_token set (<none>)\n";
    // Only the token store's own lines: the background tasks print theirs in between.
    std::string store_lines;
    std::istringstream all(harness.standard_error());
    for (std::string line; std::getline(all, line);)
        if (line.starts_with("[AUTH-STORE]")) store_lines += line + "\n";
    EXPECT_EQ(store_lines, expected_lines) << harness.standard_error();
}

}  // namespace
}  // namespace vantrel::backend
