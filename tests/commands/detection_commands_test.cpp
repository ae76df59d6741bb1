// The rule commands save the whole preferences record atomically: the
// detection loop, reading the file every 2 s, never sees a torn or default
// record while the page edits the rules.

#include "commands/detection_commands.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "app/preferences.h"
#include "commands/worker_pool.h"
#include "support/scratch_folder.h"

namespace vantrel::commands {
namespace {

// Fits only commands that reply before dispatch returns: the callback stores the reply in a local
// and nothing here waits for it.
CommandReply call(const CommandDispatcher& dispatcher, const std::string& name, const Json& args) {
    std::optional<CommandReply> reply;
    EXPECT_TRUE(dispatcher.dispatch(name, args, CallContext{"main"}, [&](CommandReply r) { reply = std::move(r); }));
    return reply.value_or(std::unexpected(std::string("no reply")));
}

TEST(DetectionCommandsTest, ALoopReadingDuringRuleEditsAlwaysSeesTheQuietHours) {
    testing::ScratchFolder home;
    testing::ScopedEnv data_home("XDG_DATA_HOME", home.path().string());
    const auto folder = home / "vantrel-desktop";
    std::filesystem::create_directories(folder);
    app::DesktopPreferences quiet;
    quiet.dnd_enabled = true;
    quiet.dnd_start_hour = 22;
    quiet.dnd_end_hour = 7;
    ASSERT_TRUE(app::save_preferences(folder, quiet));

    // Built before the dispatcher that is given it, and so destroyed after it.
    WorkerPool pool(1);
    CommandDispatcher dispatcher(pool);
    register_detection_commands(dispatcher, std::make_shared<desktop::DesktopMeetingApps>(home / "no-proc"));

    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::atomic<int> lost{0};
    std::jthread loop([&] {
        while (!done) {
            const app::DesktopPreferences seen = app::load_preferences(folder);
            // An empty optional differs from 22 and from 7, so a record without its hours counts
            // as lost just like one with other values.
            if (seen.dnd_start_hour != 22 || seen.dnd_end_hour != 7 || !seen.dnd_enabled) ++lost;
            ++reads;
        }
    });
    for (int i = 0; i < 150; ++i) {
        // 150 rounds over i % 7 use seven names, each 21 or 22 times, so most edits meet an app
        // that already has rules.
        const Json app{{"appName", "Application " + std::to_string(i % 7)}};
        ASSERT_TRUE(call(dispatcher, "silence_app_notifications", app));
        ASSERT_TRUE(call(dispatcher, "snooze_app_notifications", app));
        ASSERT_TRUE(call(dispatcher, "record_notification_decline", app));
        ASSERT_TRUE(call(dispatcher, "unsilence_app_notifications", app));
    }
    done = true;
    loop.join();
    // With no reads at all, lost would be 0 as well, and the next check would prove nothing.
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(lost.load(), 0) << "reads that missed the quiet hours";
    const app::DesktopPreferences last = app::load_preferences(folder);
    EXPECT_EQ(last.dnd_start_hour, std::optional<std::uint8_t>(22));
    // 150 declines under seven names leave seven entries: repeated declines of one app share its
    // entry.
    EXPECT_EQ(last.decline_history_ms.size(), 7u);
}

}  // namespace
}  // namespace vantrel::commands
