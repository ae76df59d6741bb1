// The synchronous commands run on the thread of the windows: none of them may
// wait for a lock that a long operation holds. The recorder's is held through
// a whole start (the microphone may take 10 s to open) and a whole stop (the
// merge of a long recording), the queue's through a whole upload run. Both
// are held here by another thread while every synchronous command the core
// registers is called, each with arguments of the right types.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <latch>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "commands/all_commands.h"
#include "commands/command_table.h"
#include "commands/worker_pool.h"
#include "idle_app_state.h"
#include "support/scratch_folder.h"

namespace vantrel::commands {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// How long the locks stay held, and how long a command may take to answer:
// far below the hold, so a command that waits for either lock is caught.
constexpr auto kHold = 60s;
constexpr auto kAnswerBound = 5s;

// Arguments that the command's parameter reading accepts. Values that change
// something are chosen to leave things as they were (the autostart and the
// preferences are written back as read), or to be refused by the body.
json arguments_for(const CommandSpec& spec, const std::map<std::string, json>& earlier_replies) {
    json args = json::object();
    for (const ArgSpec& arg : spec.params()) {
        if (arg.optional) continue;
        const std::string key(arg.key);
        switch (arg.type) {
            case ArgType::Text: args[key] = key == "key" ? "vantrel-lock-check" : "lock-check"; break;
            case ArgType::Boolean:
                args[key] = spec.name == "set_autostart_enabled" && earlier_replies.contains("get_autostart_enabled")
                                ? earlier_replies.at("get_autostart_enabled")
                                : json(false);
                break;
            case ArgType::Number:
            case ArgType::Integer: args[key] = 1; break;
            case ArgType::Preferences:
                args[key] = earlier_replies.contains("get_desktop_preferences")
                                ? earlier_replies.at("get_desktop_preferences")
                                : json::object();
                break;
            case ArgType::AnyJson:
            case ArgType::Other: args[key] = nullptr; break;
        }
    }
    return args;
}

TEST(SyncCommandLocks, NoSynchronousCommandWaitsForTheRecorderOrTheQueue) {
    testing::ScratchFolder folder;
    testing::ScopedEnv data("XDG_DATA_HOME", (folder / "data").string());
    testing::ScopedEnv config("XDG_CONFIG_HOME", (folder / "config").string());
    testing::ScopedEnv cache("XDG_CACHE_HOME", (folder / "cache").string());
    testing::ScopedEnv state_home("XDG_STATE_HOME", (folder / "state").string());
    auto state = idle_app_state(folder);
    WorkerPool pool(2);
    CommandDispatcher dispatcher(pool);
    register_all_commands(dispatcher, state);

    // Another thread holds both locks until released (or kHold passes).
    std::latch held(1);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::jthread holder([&] {
        state->recorder.with([&](recording::Recorder&) {
            auto queue = state->queue->lock();
            held.count_down();
            (void)released.wait_for(kHold);
        });
    });
    held.wait();

    std::vector<std::string> called;
    std::vector<std::string> waited;
    std::map<std::string, json> replies;
    std::vector<std::future<void>> stuck;  // calls still waiting; they end once the locks are free
    for (const CommandSignature& command : dispatcher.commands()) {
        if (command.kind != CommandKind::Sync) continue;
        const CommandSpec* spec = find_command_spec(command.name);
        ASSERT_NE(spec, nullptr) << command.name;
        const std::string name(command.name);
        auto answered = std::make_shared<std::promise<CommandReply>>();
        auto reply = answered->get_future();
        const json args = arguments_for(*spec, replies);
        auto call = std::async(std::launch::async, [&dispatcher, name, args, answered] {
            const bool known = dispatcher.dispatch(name, args, CallContext{"main"},
                                                   [answered](CommandReply r) { answered->set_value(std::move(r)); });
            if (!known) answered->set_value(std::unexpected("not found"));
        });
        called.push_back(name);
        if (reply.wait_for(kAnswerBound) != std::future_status::ready) {
            waited.push_back(name);
            stuck.push_back(std::move(call));
            continue;
        }
        if (auto value = reply.get()) replies[name] = *value;
        call.wait();
    }
    release.set_value();
    holder.join();
    for (auto& call : stuck) call.wait();
    (void)dispatcher.dispatch("secure_delete", json{{"key", "vantrel-lock-check"}}, CallContext{"main"},
                              [](CommandReply) {});

    EXPECT_GE(called.size(), 35u) << "the core's synchronous commands were called";
    EXPECT_TRUE(std::ranges::find(called, "pause_record") != called.end());
    EXPECT_TRUE(std::ranges::find(called, "resume_record") != called.end());
    EXPECT_EQ(waited, std::vector<std::string>{}) << "these waited for a lock held across I/O or a merge";
    state->request_shutdown();
}

}  // namespace
}  // namespace vantrel::commands
