// The page's bridge in real WebKitGTK windows: one reply per call, the
// window label from the view, the access decision and the origin check in
// front of every command, the page kept on the application origin, and
// events reaching every window in order. Runs under the desktop-session
// fixture (a private X server).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "commands/queue_commands.h"
#include "queue/queue_test_jobs.h"
#include "shell/bridge/app_scheme.h"
#include "shell/gtk/web_window.h"
#include "shell/page_value.h"
#include "shell/test_bridge.h"
#include "support/scratch_folder.h"

namespace vantrel::shell {
namespace {

using commands::CommandKind;
using commands::CommandReply;
using commands::Json;
using test::kBridgeReady;
using test::run_in_page;
using test::run_main_loop_for;
using test::wait_for_page_value;

// The pages the application scheme serves, by path. The map is built on first use and lives until
// the program ends, so the scheme's handler can look into it at any time.
const std::map<std::string, std::string>& test_pages() {
    static const std::map<std::string, std::string> pages = {
        {"/index.html", "<!doctype html><meta charset=\"utf-8\"><title>test</title><p>page</p>"},
    };
    return pages;
}

class WebWindowTest : public ::testing::Test {
protected:
    // Registers the scheme and the commands before a window exists, so the first page already
    // finds both. Between them the commands cover the Sync, Task and Serial kinds.
    WebWindowTest() {
        register_app_scheme([](std::string_view url) {
            config::AssetResponse response;
            auto it = test_pages().find(config::requested_asset_path(url));
            // A path that is not in the map gets status 500 and an empty body, so a wrong address
            // does not look like a working page.
            response.status = it == test_pages().end() ? 500 : 200;
            response.content_type = "text/html";
            response.body = it == test_pages().end() ? "" : it->second;
            return response;
        });
        auto& dispatcher = bridge_.dispatcher;
        // The window label is taken from the call's context and not from the arguments, so the
        // reply shows which window the bridge believes is calling.
        dispatcher.add<std::string>("echo", CommandKind::Sync, {"text"},
                                    [](const commands::CallContext& call, std::string text) -> CommandReply {
                                        return Json{{"text", text}, {"window", call.window_label}};
                                    });
        // A task command replies from a worker thread.
        dispatcher.add<std::string>("slow_echo", CommandKind::Task, {"text"},
                                    [](std::string text) -> CommandReply { return text; });
        dispatcher.add<>("get_status", CommandKind::Sync, {}, [](const commands::CallContext& call) -> CommandReply {
            return Json{{"is_recording", false}, {"window", call.window_label}};
        });
        // Leaves a trace when its body runs: counted_ stays 0 as long as calls are refused, and
        // the first one let through answers 1.
        dispatcher.add<>("count", CommandKind::Sync, {}, [this]() -> CommandReply { return ++counted_; });
        dispatcher.add<>("anything", CommandKind::Sync, {}, []() -> CommandReply { return true; });
        dispatcher.add<std::int64_t>("serial", CommandKind::Serial, {"n"}, [this](std::int64_t n) -> CommandReply {
            // Serial commands must run away from the GTK thread. gtk_thread_ is the thread that
            // built the fixture, which is also the one that turns the main loop in these tests.
            EXPECT_NE(std::this_thread::get_id(), gtk_thread_);
            return n;
        });
    }

    // Gives back a window whose page already has the bridge. The label is what commands see as the
    // caller, and related, when set, is an existing view to tie the new one to. A page that does
    // not get ready is reported with its label, and the window is returned all the same.
    std::unique_ptr<WebWindow> open(const std::string& label, WebKitWebView* related = nullptr) {
        auto window = std::make_unique<WebWindow>(label, bridge_.bridge, WebWindowOptions{.related_view = related});
        window->load(std::string(kAppOrigin) + "/index.html");
        window->show();
        EXPECT_EQ(wait_for_page_value(window->view(), kBridgeReady), "yes") << label;
        return window;
    }

    // Windows are locals of the tests, so they are gone before this bridge is destroyed.
    test::TestBridge bridge_;
    std::atomic<int> counted_ = 0;
    const std::thread::id gtk_thread_ = std::this_thread::get_id();
};

TEST_F(WebWindowTest, EveryCallGetsItsOneReplyAndTheLabelOfItsView) {
    auto main = open("main");
    auto floating = open("floating", main->view());
    // The same script runs in both windows. Its calls start together, and Promise.all keeps their
    // positions whichever reply comes first, so index 0 is the first echo and index 7 the fifty
    // serial calls.
    const std::string calls = R"js(
        const invoke = window.__VANTREL__.core.invoke;
        const settle = (p) => p.then((v) => ({ ok: v }), (e) => ({ err: e }));
        return Promise.all([
          settle(invoke('echo', { text: 'réunion 🎙️' })),
          settle(invoke('slow_echo', { text: 'tâche' })),
          settle(invoke('x', {})),
          settle(invoke('echo', { text: 5 })),
          settle(invoke('plugin:http|fetch', { clientConfig: {} })),
          settle(invoke('get_status')),
          settle(invoke('plugin:window|center', {})),
          Promise.all([...Array(50).keys()].map((n) => invoke('serial', { n }))),
        ]);)js";
    const Json from_main = Json::parse(run_in_page(main->view(), calls));
    EXPECT_EQ(from_main[0], (Json{{"ok", {{"text", "réunion 🎙️"}, {"window", "main"}}}}));
    EXPECT_EQ(from_main[1], (Json{{"ok", "tâche"}}));
    // An unknown command is "not found", while one the window may not use is refused with the ACL
    // text, as at index 6.
    EXPECT_EQ(from_main[2], (Json{{"err", "Command x not found"}}));
    EXPECT_EQ(from_main[3],
              (Json{{"err", "invalid args `text` for command `echo`: invalid type: integer `5`, expected a string"}}));
    EXPECT_EQ(from_main[6], (Json{{"err", "Command plugin:window|center not allowed by ACL"}}));
    // Promise.all orders its results by call, so this shows that call n received the value n and
    // not the answer of another call.
    Json in_order = Json::array();
    for (int n = 0; n < 50; ++n) in_order.push_back(n);
    EXPECT_EQ(from_main[7], in_order);

    const Json from_floating = Json::parse(run_in_page(floating->view(), calls));
    EXPECT_EQ(from_floating[0], (Json{{"ok", {{"text", "réunion 🎙️"}, {"window", "floating"}}}}));
    // The access decision depends on the window, so the same call is judged again for "floating".
    // What main gets at index 4 is not checked here.
    EXPECT_EQ(from_floating[4], (Json{{"err", "Command plugin:http|fetch not allowed by ACL"}}));
    EXPECT_EQ(from_floating[5], (Json{{"ok", {{"is_recording", false}, {"window", "floating"}}}}));
}

// The page receives the queue's jobs with their members in the order of the
// queue file: JSON.stringify of the reply is the golden file's jobs array in
// its compact form, byte for byte.
TEST_F(WebWindowTest, TheJobsReachThePageInTheOrderOfTheQueueFile) {
    // The command is added after the fixture's own but before the window opens, so the page can
    // call it as soon as it is ready.
    queue::QueueStore store;
    store.jobs = queue::test::golden_jobs();
    commands::register_queue_commands(bridge_.dispatcher, std::make_shared<queue::QueueHandle>(std::move(store)));
    auto window = open("main");
    // Parsed as ordered_json because the plain type sorts members by name, which would lose the
    // very order being compared. dump() without arguments writes no spaces, as JSON.stringify
    // does.
    const std::string golden = testing::read_file(queue::test::kGolden / "queue_jobs.json");
    EXPECT_EQ(run_in_page(window->view(), "return await window.__VANTREL__.core.invoke('list_jobs');"),
              nlohmann::ordered_json::parse(golden)["jobs"].dump());
}

// Arguments nested deeper than the file readers allow are refused before the
// bridge parses or copies them, and the next call is answered.
TEST_F(WebWindowTest, ArgumentsNestedTooDeeplyAreRefused) {
    auto window = open("main");
    // nested(1) is [] and each further level wraps it once more, so nested(3) is [[[]]]. 127 is
    // the deepest accepted and 128 the first refused. 10000 shows that far deeper input gets the
    // same answer, and the closing 1 that the bridge still replies after the refusals.
    const Json results = Json::parse(run_in_page(window->view(), R"js(
        const nested = (levels) => { let v = []; for (let i = 1; i < levels; ++i) v = [v]; return v; };
        const results = [];
        for (const levels of [127, 128, 10000, 1]) {
          results.push(await window.__VANTREL__.core.invoke('anything', nested(levels))
            .then((r) => levels + ': ' + JSON.stringify(r), (e) => levels + ': rejected: ' + e));
        }
        return results;)js"));
    const std::string refused = "rejected: invalid request: arguments nested deeper than 127 levels";
    EXPECT_EQ(results, (Json{"127: true", "128: " + refused, "10000: " + refused, "1: true"}));
}

// Without the launch's secret (the handler reached directly, a frame of
// another origin guessing) a call is refused with the access text and no
// body runs; a new window is never made.
TEST_F(WebWindowTest, CallsWithoutTheSecretRunNothing) {
    auto window = open("main");
    // post goes to WebKit's message handler directly, past the page's own invoke. The frame is
    // sandboxed without allow-same-origin, so it has an origin of its own and cannot reach into
    // the page. It reports its result with postMessage, which works across origins.
    const Json results = Json::parse(run_in_page(window->view(), R"js(
        const post = (message) => window.webkit.messageHandlers.invoke.postMessage(message)
          .then(() => 'resolved', (e) => e.message);
        const fromFrame = new Promise((resolve) => {
          window.addEventListener('message', (event) => resolve(event.data), { once: true });
          const frame = document.createElement('iframe');
          frame.sandbox = 'allow-scripts';
          frame.srcdoc = `<script>
            window.webkit.messageHandlers.invoke.postMessage({ cmd: 'count', args: {}, secret: '0123456789abcdef0123456789abcdef' })
              .then(() => parent.postMessage('resolved', '*'), (e) => parent.postMessage(e.message, '*'));
            <\/script>`;
          document.body.append(frame);
        });
        return [await post({ cmd: 'count', args: {} }),
                await post({ cmd: 'count', args: {}, secret: 'guess' }),
                await post({ cmd: 'plugin:event|emit', args: { event: 'x' } }),
                await fromFrame,
                window.open('vantrel-app://localhost/index.html') === null];)js"));
    // A missing secret, a guessed one and the frame's attempt give the same text as a command the
    // window may not use. The final true stands for window.open returning null.
    EXPECT_EQ(results,
              (Json{"Command count not allowed by ACL", "Command count not allowed by ACL",
                    "Command plugin:event|emit not allowed by ACL", "Command count not allowed by ACL", true}));
    // Checked before the proper call below. That call then answers 1, which proves that the
    // command works and that the refused calls had not run it.
    EXPECT_EQ(counted_, 0);
    EXPECT_EQ(run_in_page(window->view(), "return await window.__VANTREL__.core.invoke('count');"), "1");
}

TEST_F(WebWindowTest, TheTopFrameStaysOnTheApplicationOrigin) {
    auto window = open("main");
    // The script's value is 'sent', so the wait ends without depending on the navigation.
    wait_for_page_value(window->view(), "location.href = 'https://example.invalid/'; 'sent'");
    // The navigation is decided after the script has returned. Checking at once could pass before
    // a wrong navigation had even begun.
    run_main_loop_for(std::chrono::milliseconds(500));
    // Looks from inside the page, at its origin and its bridge. The check after it asks the view
    // for its address.
    EXPECT_EQ(wait_for_page_value(window->view(), "location.origin + ' ' + (window.__VANTREL__ ? 'bridge' : 'none')"),
              "vantrel-app://localhost bridge");
    EXPECT_EQ(std::string(webkit_web_view_get_uri(window->view())), std::string(kAppOrigin) + "/index.html");
}

// Events from a worker thread, and the page's own, reach both windows: all,
// in order, their payloads' members in the order written.
TEST_F(WebWindowTest, EventsReachEveryWindowInOrder) {
    auto main = open("main");
    auto floating = open("floating", main->view());
    // Both windows must be listening before the worker starts, as an event sent earlier would be
    // missing from the count. Awaiting listen makes sure of that.
    const std::string listen = R"js(
        window.received = [];
        window.pill = [];
        await window.__VANTREL__.event.listen('burst', (e) => window.received.push(e.payload.n));
        await window.__VANTREL__.event.listen('floating-pill-start', (e) => window.pill.push(JSON.stringify(e.payload)));
        return 'listening';)js";
    ASSERT_EQ(run_in_page(main->view(), listen), "\"listening\"");
    ASSERT_EQ(run_in_page(floating->view(), listen), "\"listening\"");

    constexpr int kEvents = 10000;
    std::jthread worker([this] {
        for (int n = 0; n < kEvents; ++n) bridge_.events->emit("burst", nlohmann::ordered_json{{"n", n}});
    });
    // The main loop does not turn during the join, so emit has to return without waiting for the
    // GTK thread. The events reach the pages in the waits below.
    worker.join();
    // Yields nothing until 10000 events are in. After that it gives "10000" if the n-th event
    // carried n throughout, or "false" if one was out of place.
    const std::string done =
        "window.received.length >= " + std::to_string(kEvents) +
        " ? JSON.stringify(window.received.every((n, i) => n === i) && window.received.length) : ''";
    EXPECT_EQ(wait_for_page_value(main->view(), done, std::chrono::seconds(60)), std::to_string(kEvents));
    EXPECT_EQ(wait_for_page_value(floating->view(), done, std::chrono::seconds(60)), std::to_string(kEvents));

    // The event is sent from the floating window and must reach the sender as well as main. The
    // members z, a, m are not in alphabetical order, so sorting them on the way would show.
    ASSERT_EQ(
        run_in_page(floating->view(),
                    "return await window.__VANTREL__.event.emit('floating-pill-start', { z: 1, a: [2], m: 'é' });"),
        "null");
    // Joined with a bar, so an event delivered twice would appear as two payloads and fail the
    // comparison.
    const std::string pill = "window.pill.length ? window.pill.join('|') : ''";
    EXPECT_EQ(wait_for_page_value(main->view(), pill), R"({"z":1,"a":[2],"m":"é"})");
    EXPECT_EQ(wait_for_page_value(floating->view(), pill), R"({"z":1,"a":[2],"m":"é"})");
}

// A task still running when its window closes: its reply is dropped, and
// the next window is served.
TEST_F(WebWindowTest, AReplyForAClosedViewIsDropped) {
    // Keeps the task running for as long as the test needs: entered tells the test that the task
    // has begun, open lets the task finish. The mutex guards both flags.
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool entered = false, open = false;
    };
    auto gate = std::make_shared<Gate>();
    // The task holds its own share of the gate. Its wait is limited to 10 seconds so that a failed
    // test cannot block the pool for good, and the predicate covers wake-ups that come before open
    // is set.
    bridge_.dispatcher.add<>("hold", CommandKind::Task, {}, [gate]() -> CommandReply {
        std::unique_lock lock(gate->mutex);
        gate->entered = true;
        gate->changed.notify_all();
        gate->changed.wait_for(lock, std::chrono::seconds(10), [&] { return gate->open; });
        return "late";
    });
    auto window = open("main");
    // The promise is not awaited, so the script finishes while the command is still running.
    wait_for_page_value(window->view(), "window.__VANTREL__.core.invoke('hold'); 'sent'");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        // The page's message reaches the bridge through the main loop, so the loop has to turn
        // here for the task to start at all.
        g_main_context_iteration(nullptr, FALSE);
        std::scoped_lock lock(gate->mutex);
        if (gate->entered) break;
    }
    // The window goes while the task is held at the gate, so its reply is bound to come too late.
    window.reset();
    {
        std::scoped_lock lock(gate->mutex);
        gate->open = true;
    }
    gate->changed.notify_all();
    // Waits until the task has returned. The loop then turns for another 100 ms, so a reply queued
    // for the GTK thread is handled while its view no longer exists.
    bridge_.pool.wait_idle();
    run_main_loop_for(std::chrono::milliseconds(100));
    // Uses the same label as the closed window: "main" must be served again, and "late" must not
    // turn up as the answer.
    auto next = open("main");
    EXPECT_EQ(run_in_page(next->view(), "return await window.__VANTREL__.core.invoke('echo', { text: 'ok' });"),
              R"({"text":"ok","window":"main"})");
}

}  // namespace
}  // namespace vantrel::shell
