/*
 * Follows a command call from a name and JSON arguments through decoding to a typed body and back
 * as a reply or a rejection text. The fixture registers small commands on a dispatcher built over
 * a worker pool, and its helper turns the reply callback into a return value, so that synchronous
 * and task commands can be tested alike. Some bodies leave what they received in a shared field,
 * which a test reads after the reply. The last tests register bodies that throw or block, and
 * check call order and the jobs a pool still holds when it is destroyed.
 */
#include "commands/dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <numeric>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "commands/worker_pool.h"

namespace vantrel::commands {
namespace {

// Registers commands with the parameter shapes the page's commands use and
// records what their bodies received.
class DispatcherTest : public ::testing::Test {
protected:
    DispatcherTest() : pool_(2), dispatcher_(pool_) {
        // The template types pair with the key names by position: the first type decodes "level",
        // the second "message". Swapping names without swapping the body's parameters would still
        // compile here, as both are strings.
        dispatcher_.add<std::string, std::string>("log_write", CommandKind::Sync, {"level", "message"},
                                                  [this](std::string level, std::string message) -> CommandReply {
                                                      received_ = Json{level, message};
                                                      return nullptr;
                                                  });
        // An absent key and an explicit null both reach the body as an empty optional, which is
        // recorded as JSON null.
        dispatcher_.add<std::optional<std::int64_t>>("snooze", CommandKind::Sync, {"minutes"},
                                                     [this](std::optional<std::int64_t> minutes) -> CommandReply {
                                                         received_ = minutes ? Json(*minutes) : Json();
                                                         return true;
                                                     });
        dispatcher_.add<double, double>("resize", CommandKind::Sync, {"width", "height"},
                                        [](double w, double h) -> CommandReply { return w * h; });
        dispatcher_.add<bool>("set_enabled", CommandKind::Sync, {"enabled"},
                              [](bool enabled) -> CommandReply { return enabled; });
        // A Json parameter takes a value of any shape, here an object or plain text. The optional
        // one becomes null in the reply when its key is absent.
        dispatcher_.add<Json, std::optional<Json>>(
            "save_layout", CommandKind::Sync, {"layout", "extra"},
            [](Json layout, std::optional<Json> extra) -> CommandReply {
                return Json{{"layout", layout}, {"extra", extra.value_or(nullptr)}};
            });
        // A body may take the call context ahead of its decoded arguments; it has no entry in the
        // key list.
        dispatcher_.add<std::optional<std::string>>(
            "set_token", CommandKind::Task, {"token"},
            [](const CallContext& call, std::optional<std::string> token) -> CommandReply {
                // An empty string is a token that was sent, so the body can refuse it, while an
                // absent key arrives as no token and is accepted.
                if (token && token->empty()) return std::unexpected(std::string("empty token"));
                return Json{{"window", call.window_label}, {"has_token", token.has_value()}};
            });
    }

    // Returns the reply, or a rejection if the name is unknown or nothing came within five
    // seconds. A task command replies from another thread, hence the mutex around the optional.
    CommandReply call(const std::string& name, const Json& args) {
        std::optional<CommandReply> reply;
        std::mutex mutex;
        std::condition_variable done;
        bool handled = dispatcher_.dispatch(name, args, CallContext{"main"}, [&](CommandReply r) {
            std::lock_guard lock(mutex);
            reply = std::move(r);
            // Notified with the lock held, so the waiting caller cannot return and destroy the
            // condition variable while it is still in use here.
            done.notify_all();
        });
        if (!handled) return std::unexpected(CommandDispatcher::not_found_text(name));
        std::unique_lock lock(mutex);
        // The predicate is tested before sleeping, so a reply that came during dispatch ends the
        // wait at once.
        done.wait_for(lock, std::chrono::seconds(5), [&] { return reply.has_value(); });
        if (!reply) return std::unexpected(std::string("no reply"));
        return *reply;
    }

    // The order of these two members matters: the dispatcher is constructed from the pool and must
    // be destroyed first.
    WorkerPool pool_;
    CommandDispatcher dispatcher_;
    // Written only by the bodies of log_write and snooze, which are both synchronous, so it needs
    // no lock.
    Json received_;
};

TEST_F(DispatcherTest, ArgumentsAreReadInOrderAndTheFirstFailureIsReported) {
    struct Case {
        const char* name;
        Json args;
        std::string expected_rejection;  // empty: accepted
    };
    // Arguments are read in registration order: with level 3 and message 4 both wrong, only
    // `level` is named. The order of the keys in the object and unknown keys make no difference.
    // 18446744073709551615 is an integer, but above the i64 maximum, so it is an invalid value,
    // while 7.5 is an invalid type. An array holds no named key and reads as a missing one.
    const Case cases[] = {
        {"log_write",
         {{"level", "warn"}},
         "invalid args `message` for command `log_write`: command log_write missing required key message"},
        {"log_write", Json::object(),
         "invalid args `level` for command `log_write`: command log_write missing required key level"},
        {"log_write",
         {{"level", 3}, {"message", 4}},
         "invalid args `level` for command `log_write`: invalid type: integer `3`, expected a string"},
        {"log_write",
         {{"level", nullptr}, {"message", "m"}},
         "invalid args `level` for command `log_write`: invalid type: null, expected a string"},
        {"log_write", {{"message", "m"}, {"level", "warn"}, {"extra", true}}, ""},
        {"snooze",
         {{"minutes", 7.5}},
         "invalid args `minutes` for command `snooze`: invalid type: floating point `7.5`, expected i64"},
        {"snooze",
         {{"minutes", 18446744073709551615ULL}},
         "invalid args `minutes` for command `snooze`: invalid value: integer `18446744073709551615`, expected i64"},
        {"snooze", {{"minutes", nullptr}}, ""},
        {"snooze", Json::object(), ""},
        {"snooze", {{"minutes", -5}}, ""},
        {"resize", {{"width", 320}, {"height", 64}}, ""},
        {"set_enabled",
         {{"enabled", "true"}},
         "invalid args `enabled` for command `set_enabled`: invalid type: string \"true\", expected a boolean"},
        {"set_enabled", Json::array(),
         "invalid args `enabled` for command `set_enabled`: command set_enabled missing required key enabled"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.args.dump());
        auto reply = call(c.name, c.args);
        if (c.expected_rejection.empty()) {
            // The streamed text is evaluated only when the check fails, so error() is not called
            // on a reply that holds a value.
            EXPECT_TRUE(reply.has_value()) << reply.error();
        } else {
            ASSERT_FALSE(reply.has_value());
            EXPECT_EQ(reply.error(), c.expected_rejection);
        }
    }
}

TEST_F(DispatcherTest, BodiesReceiveTheDecodedValues) {
    ASSERT_TRUE(call("log_write", {{"level", "error"}, {"message", "é 🎙️"}}));
    EXPECT_EQ(received_, (Json{"error", "é 🎙️"}));
    ASSERT_TRUE(call("snooze", {{"minutes", 15}}));
    EXPECT_EQ(received_, Json(15));
    ASSERT_TRUE(call("snooze", {{"minutes", nullptr}}));
    EXPECT_TRUE(received_.is_null());
    // The integers are accepted as doubles: 320 * 64 = 20480.
    EXPECT_EQ(*call("resize", {{"width", 320}, {"height", 64}}), Json(20480.0));
    // JSON arguments arrive as they were sent, objects not wrapped in an array.
    const Json layout = {{"x", 1}, {"panes", {1, 2}}};
    EXPECT_EQ(*call("save_layout", {{"layout", layout}, {"extra", {{"k", "v"}}}}),
              (Json{{"layout", layout}, {"extra", {{"k", "v"}}}}));
    EXPECT_EQ(*call("save_layout", {{"layout", "text"}}), (Json{{"layout", "text"}, {"extra", nullptr}}));
}

TEST_F(DispatcherTest, NamesMatchExactly) {
    // No case folding and no trimming: each of these differs from a registered name by case or a
    // space, or is empty. The false result is the only signal, so the callback must stay silent.
    for (const char* name : {"Log_write", "log_write ", " log_write", "LOG_WRITE", ""}) {
        bool handled = dispatcher_.dispatch(name, Json::object(), CallContext{"main"},
                                            [](CommandReply) { ADD_FAILURE() << "an unknown command must not reply"; });
        EXPECT_FALSE(handled) << '"' << name << '"';
    }
    EXPECT_EQ(CommandDispatcher::not_found_text("Log_write"), "Command Log_write not found");
}

TEST_F(DispatcherTest, TaskCommandsReplyFromTheirTaskWithTheirRejection) {
    // A bad argument of a task command is still handled: the rejection comes from the task.
    auto bad = call("set_token", {{"token", 12}});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(),
              "invalid args `token` for command `set_token`: invalid type: integer `12`, expected a string");
    // The three calls stop at different points: 12 is refused while decoding, "" reaches the body
    // and is refused there, and an absent token is accepted.
    EXPECT_EQ(call("set_token", {{"token", ""}}).error(), "empty token");
    EXPECT_EQ(*call("set_token", Json::object()), (Json{{"window", "main"}, {"has_token", false}}));
}

TEST_F(DispatcherTest, ABodyThatThrowsRejectsOnlyItsCall) {
    // The text of the exception becomes the end of the rejection, and the dispatcher still answers
    // the next call.
    dispatcher_.add<>("explode", CommandKind::Task, {}, []() -> CommandReply { throw std::runtime_error("boom"); });
    EXPECT_EQ(call("explode", Json::object()).error(), "command failed: boom");
    EXPECT_TRUE(call("set_enabled", {{"enabled", true}}));
}

// Serial commands keep the order of their calls, never run on the calling
// thread, and a body that blocks holds up neither the caller nor the tasks.
TEST_F(DispatcherTest, SerialCommandsRunOneAfterTheOtherInCallOrder) {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::int64_t> order;
    std::set<std::thread::id> threads;
    bool gate_open = false;
    dispatcher_.add<std::int64_t>("serial", CommandKind::Serial, {"n"}, [&](std::int64_t n) -> CommandReply {
        // Waiting on the condition variable releases this lock, so the test can take the mutex and
        // open the gate while the first call is blocked.
        std::unique_lock lock(mutex);
        // The first call blocks until the caller has seen a task command answered.
        if (n == 0) changed.wait_for(lock, std::chrono::seconds(5), [&] { return gate_open; });
        order.push_back(n);
        threads.insert(std::this_thread::get_id());
        changed.notify_all();
        return n;
    });
    constexpr int kCalls = 200;
    std::atomic<int> replies = 0;
    for (int n = 0; n < kCalls; ++n) {
        // All 200 calls are made while the first body waits. n is captured by value because each
        // reply is compared with the number of its own call, long after the loop has moved on.
        ASSERT_TRUE(dispatcher_.dispatch("serial", Json{{"n", n}}, CallContext{"main"}, [&, n](CommandReply reply) {
            EXPECT_EQ(reply, CommandReply(Json(n)));
            ++replies;
        }));
    }
    // The lane is blocked in its first call: a task command still runs.
    EXPECT_EQ(call("set_token", Json::object()), CommandReply(Json{{"window", "main"}, {"has_token", false}}));
    {
        // The gate is changed under the mutex, so the body cannot test it and then miss the
        // notification.
        std::unique_lock lock(mutex);
        gate_open = true;
        changed.notify_all();
        // The same condition variable works both ways: it tells the body that the gate is open and
        // this thread that another number was added.
        changed.wait_for(lock, std::chrono::seconds(5), [&] { return order.size() == kCalls; });
    }
    // A body adds its number before its reply is delivered, so the last replies may still be on
    // their way when order is full. Only after this wait can the results be read without the lock.
    pool_.wait_idle();
    std::vector<std::int64_t> expected(kCalls);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(order, expected);
    EXPECT_EQ(replies, kCalls);
    // Shows only that no body ran on the calling thread; how many other threads took part is not
    // checked.
    EXPECT_FALSE(threads.contains(std::this_thread::get_id()));
}

TEST(WorkerPoolTest, RunsEveryJobBeforeItIsDestroyed) {
    std::atomic<int> done{0};
    {
        WorkerPool pool(3);
        // The counter is declared outside the block, so it outlives the pool and the jobs that
        // hold a reference to it.
        for (int i = 0; i < 200; ++i) pool.run([&] { done.fetch_add(1); });
    }
    // Leaving the block destroyed the pool, so a count below 200 would mean queued jobs were
    // dropped.
    EXPECT_EQ(done.load(), 200);
}

}  // namespace
}  // namespace vantrel::commands
