// The page in a real WebKitGTK window reaches the native side and gets its
// answer back. Runs under the desktop-session fixture (a private X server).

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>

#include "commands/queue_commands.h"
#include "commands/worker_pool.h"
#include "queue/queue_test_jobs.h"
#include "shell/placeholder_page.h"
#include "shell/web_window.h"
#include "shell/page_value.h"
#include "support/scratch_folder.h"

namespace vantrel::shell {
namespace {

using commands::CommandKind;
using commands::CommandReply;
using commands::Json;
using test::wait_for_page_value;

const std::map<std::string, std::string>& test_pages() {
    static const std::map<std::string, std::string> assets = {
        {"/index.html", kPlaceholderPage},
        {"/bridge.html", R"html(<!doctype html><meta charset="utf-8"><script>
            const invoke = (cmd, args) => window.webkit.messageHandlers.invoke.postMessage({ cmd, args });
            Promise.all([
              invoke('echo', { text: 'réunion 🎙️' }),
              invoke('slow_echo', { text: 'tâche' }),
              invoke('nope', {}).then(() => 'resolved?', (e) => 'rejected: ' + e.message),
              invoke('echo', { text: 5 }).then(() => 'resolved?', (e) => 'rejected: ' + e.message),
            ]).then((results) => { window.bridgeResults = JSON.stringify(results); });
            </script>)html"},
        {"/jobs.html", R"html(<!doctype html><meta charset="utf-8"><script>
            window.webkit.messageHandlers.invoke.postMessage({ cmd: 'list_jobs', args: {} })
              .then((jobs) => { window.jobsReply = JSON.stringify(jobs); },
                    (e) => { window.jobsReply = 'rejected: ' + e.message; });
            </script>)html"},
        // One call after the other; the last shows the bridge goes on.
        {"/nesting.html", R"html(<!doctype html><meta charset="utf-8"><script>
            const nested = (levels) => {
              let value = [];
              for (let i = 1; i < levels; ++i) value = [value];
              return value;
            };
            const call = (levels) =>
              window.webkit.messageHandlers.invoke.postMessage({ cmd: 'anything', args: nested(levels) })
                .then((r) => levels + ': ' + JSON.stringify(r), (e) => levels + ': rejected: ' + e.message);
            (async () => {
              const results = [];
              for (const levels of [127, 128, 10000, 1]) results.push(await call(levels));
              window.nestingResults = JSON.stringify(results);
            })();
            </script>)html"},
    };
    return assets;
}

class WebWindowTest : public ::testing::Test {
protected:
    WebWindowTest() : pool_(2), dispatcher_(pool_) {
        // Each test page by its path; nothing else.
        register_app_scheme([](std::string_view url) {
            config::AssetResponse response;
            auto it = test_pages().find(config::requested_asset_path(url));
            response.status = it == test_pages().end() ? 500 : 200;
            response.content_type = "text/html";
            response.body = it == test_pages().end() ? "" : it->second;
            return response;
        });
        dispatcher_.add<std::string>("echo", CommandKind::Sync, {"text"},
                                     [](const commands::CallContext& call, std::string text) -> CommandReply {
                                         return Json{{"text", text}, {"window", call.window_label}};
                                     });
        // A task command replies from a worker thread.
        dispatcher_.add<std::string>("slow_echo", CommandKind::Task, {"text"},
                                     [](std::string text) -> CommandReply { return text; });
        // Takes any arguments.
        dispatcher_.add<>("anything", CommandKind::Sync, {}, []() -> CommandReply { return true; });
    }

    commands::WorkerPool pool_;
    commands::CommandDispatcher dispatcher_;
};

TEST_F(WebWindowTest, EveryCallOfThePageGetsItsOneReply) {
    WebWindow window("main", dispatcher_);
    window.load(std::string(kAppScheme) + "://localhost/bridge.html");
    window.show();
    auto results = Json::parse(wait_for_page_value(window.view(), "window.bridgeResults || ''"));
    EXPECT_EQ(results[0], (Json{{"text", "réunion 🎙️"}, {"window", "main"}}));
    EXPECT_EQ(results[1], "tâche");
    EXPECT_EQ(results[2], "rejected: Command nope not found");
    EXPECT_EQ(results[3],
              "rejected: invalid args `text` for command `echo`: invalid type: integer `5`, expected a string");
}

// The page receives the queue's jobs with their members in the order of the
// queue file: JSON.stringify of the reply is the golden file's jobs array in
// its compact form, byte for byte.
TEST_F(WebWindowTest, TheJobsReachThePageInTheOrderOfTheQueueFile) {
    queue::QueueStore store;
    store.jobs = queue::test::golden_jobs();
    commands::register_queue_commands(dispatcher_, std::make_shared<queue::QueueHandle>(std::move(store)));
    WebWindow window("main", dispatcher_);
    window.load(std::string(kAppScheme) + "://localhost/jobs.html");
    window.show();
    const std::string golden = testing::read_file(queue::test::kGolden / "queue_jobs.json");
    EXPECT_EQ(wait_for_page_value(window.view(), "window.jobsReply || ''"),
              nlohmann::ordered_json::parse(golden)["jobs"].dump());
}

// Arguments nested deeper than the file readers allow are refused before the
// bridge parses or copies them, and the next call is answered. (The page's
// engine itself gives out on messages some 30,000 levels deep; the harness's
// test sends deeper ones.)
TEST_F(WebWindowTest, ArgumentsNestedTooDeeplyAreRefused) {
    WebWindow window("main", dispatcher_);
    window.load(std::string(kAppScheme) + "://localhost/nesting.html");
    window.show();
    const std::string refused = "rejected: invalid request: arguments nested deeper than 127 levels";
    EXPECT_EQ(Json::parse(wait_for_page_value(window.view(), "window.nestingResults || ''")),
              (Json{"127: true", "128: " + refused, "10000: " + refused, "1: true"}));
}

TEST_F(WebWindowTest, ThePlaceholderPageHearsFromTheProgram) {
    WebWindow window("main", dispatcher_);
    window.load(std::string(kAppScheme) + "://localhost/index.html");
    window.show();
    std::string status = wait_for_page_value(
        window.view(),
        "(() => { const t = document.getElementById('status')?.textContent || '';"
        " return t.startsWith('Connexion') ? '' : t; })()");
    EXPECT_TRUE(status.starts_with("Programme")) << status;
}

}  // namespace
}  // namespace vantrel::shell

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!GTEST_FLAG_GET(list_tests) && !gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "no display: run under tests/support/with-desktop-session\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}
