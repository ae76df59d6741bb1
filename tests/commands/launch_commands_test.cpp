// What the launch commands leave for the rest of the program: the page's
// mounted flag, read by the front-end watchdog and the main window's close.

#include "commands/launch_commands.h"

#include <gtest/gtest.h>

#include "commands/frontend_ready.h"
#include "commands/worker_pool.h"
#include "idle_app_state.h"
#include "support/scratch_folder.h"

namespace vantrel::commands {
namespace {

TEST(LaunchCommands, TheFrontendReadyCallSetsTheMountedFlagForGood) {
    testing::ScratchFolder folder;
    auto state = idle_app_state(folder);
    WorkerPool pool(1);
    CommandDispatcher dispatcher(pool);
    register_launch_commands(dispatcher, state);

    EXPECT_FALSE(frontend_mounted()) << "nothing has reported the page mounted yet";
    for (int call = 0; call < 2; ++call) {
        std::optional<CommandReply> reply;
        ASSERT_TRUE(dispatcher.dispatch("notify_frontend_ready", Json::object(), CallContext{"main"},
                                        [&](CommandReply r) { reply = std::move(r); }));
        ASSERT_TRUE(reply && *reply) << "a synchronous command has replied when dispatch returns";
        EXPECT_TRUE((*reply)->is_null());
        EXPECT_TRUE(frontend_mounted());
    }
    state->request_shutdown();
}

}  // namespace
}  // namespace vantrel::commands
