// The application origin in a real WebKit view, serving the test folder's
// table: the page's modules run under the served policy and the inline
// scripts do not; requests are answered off the GTK thread; a request whose
// view is gone is dropped. Runs under the desktop-session fixture.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "commands/worker_pool.h"
#include "config/embedded_assets.h"
#include "shell/bridge/app_scheme.h"
#include "shell/gtk/web_window.h"
#include "shell/page_value.h"
#include "shell/test_bridge.h"
#include "support/fixture_dist.h"

namespace vantrel::shell {
namespace {

using commands::Json;
using test::run_main_loop_for;
using test::wait_for_page_value;

// The page of the application origin has loaded (not the blank page before it).
constexpr const char* kLoaded =
    "location.protocol === 'vantrel-app:' && document.readyState === 'complete' ? 'yes' : ''";

class AppSchemeTest : public ::testing::Test {
protected:
    AppSchemeTest() = default;
    ~AppSchemeTest() override { wait_for_asset_workers(); }

    // Loads `path` of the application origin into a new shown window.
    std::unique_ptr<WebWindow> open(const std::string& path) {
        auto window = std::make_unique<WebWindow>("main", bridge_.bridge);
        window->load(std::string(kAppOrigin) + path);
        window->show();
        return window;
    }

    test::TestBridge bridge_{1};
};

TEST_F(AppSchemeTest, ThePageShellRunsEveryModuleAndNoInlineScript) {
    register_app_scheme(serve_asset_table(config::embedded_asset_table()));
    auto window = open("/meetings/42");
    const std::string report = wait_for_page_value(
        window->view(),
        "window.fixtureReport?.done ? JSON.stringify({report: window.fixtureReport,"
        " inline: window.fixtureInlineRan ?? false, injected: window.fixtureInjectedRan ?? false,"
        " root: document.getElementById('root').children.length}) : ''");
    ASSERT_FALSE(report.empty());
    const Json page = Json::parse(report);
    std::set<std::string> modules;
    for (const Json& module : page["report"]["modules"]) modules.insert(module["name"].get<std::string>());
    EXPECT_EQ(modules, (std::set<std::string>{"index", "vendor"})) << report;
    EXPECT_EQ(page["report"]["wasmSum"], 5) << report;
    EXPECT_EQ(page["report"]["animationName"], "meeting") << report;
    EXPECT_EQ(page["inline"], false);
    EXPECT_EQ(page["injected"], false);
    EXPECT_GT(page["root"].get<int>(), 0);
    bool refused_inline = false;
    for (const Json& violation : page["report"]["violations"])
        refused_inline |= violation["directive"].get<std::string>().starts_with("script-src") &&
                          violation["blocked"] == "inline";
    EXPECT_TRUE(refused_inline) << report;
}

// What the view receives: the policy on HTML alone, the origin header on all.
TEST_F(AppSchemeTest, OnlyHtmlResponsesCarryThePolicy) {
    register_app_scheme(serve_asset_table(config::embedded_asset_table()));
    auto window = open("/help/");
    ASSERT_EQ(wait_for_page_value(window->view(), kLoaded), "yes");
    wait_for_page_value(window->view(), R"js(
        window.heads ??= Promise.all(['/', '/img/icon.png', '/assets/index-5c8e0a9d.css', '/nowhere'].map(
            (path) => fetch(path).then((r) => [path, r.status, r.headers.get('content-type'),
                                               r.headers.get('content-security-policy'),
                                               r.headers.get('access-control-allow-origin')])))
          .then((rows) => { window.headsText = JSON.stringify(rows); },
                (error) => { window.headsText = JSON.stringify(String(error)); });
        'started')js");
    const Json rows = Json::parse(wait_for_page_value(window->view(), "window.headsText || ''"));
    ASSERT_EQ(rows.size(), 4u) << rows;
    for (const Json& row : rows) {
        const bool html = row[2] == "text/html";
        EXPECT_EQ(row[1], 200) << rows;
        EXPECT_EQ(row[3].is_string(), html) << row;
        if (html) EXPECT_TRUE(row[3].get<std::string>().starts_with("default-src 'self'; script-src 'self'")) << row;
        EXPECT_EQ(row[4], std::string(kAppOrigin)) << row;
    }
    EXPECT_EQ(rows[1][2], "image/png");
    EXPECT_EQ(rows[2][2], "text/css");
    EXPECT_EQ(rows[3][2], "text/html");
}

TEST_F(AppSchemeTest, WithoutThePageShellAMissIsAnsweredWith500) {
    static testing::TableVariant without_shell(config::embedded_asset_table());
    without_shell.without("/index.html");
    register_app_scheme(serve_asset_table(without_shell.table()));
    auto window = open("/help/index.html");
    ASSERT_EQ(wait_for_page_value(window->view(), kLoaded), "yes");
    wait_for_page_value(window->view(),
                        "fetch('/meetings/42').then((r) => { window.missStatus = String(r.status); },"
                        " (e) => { window.missStatus = String(e); }); 'started'");
    EXPECT_EQ(wait_for_page_value(window->view(), "window.missStatus || ''"), "500");
}

TEST_F(AppSchemeTest, RequestsAreAnsweredOffTheGtkThread) {
    const std::thread::id gtk_thread = std::this_thread::get_id();
    static std::mutex mutex;
    static std::set<std::thread::id> answering;
    register_app_scheme([](std::string_view url) {
        {
            std::scoped_lock lock(mutex);
            answering.insert(std::this_thread::get_id());
        }
        return config::answer_asset_request(config::embedded_asset_table(), url);
    });
    auto window = open("/");
    ASSERT_FALSE(wait_for_page_value(window->view(), "window.fixtureReport?.done ? 'done' : ''").empty());
    wait_for_asset_workers();
    std::scoped_lock lock(mutex);
    EXPECT_FALSE(answering.empty());
    EXPECT_EQ(answering.count(gtk_thread), 0u);
}

// The worker is held until the window is gone; its answer then finds no view.
TEST_F(AppSchemeTest, ARequestWhoseViewIsGoneIsDropped) {
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        int entered = 0;
        bool open = false;
    };
    static Gate gate;
    register_app_scheme([](std::string_view url) {
        std::unique_lock lock(gate.mutex);
        ++gate.entered;
        gate.changed.notify_all();
        gate.changed.wait_for(lock, std::chrono::seconds(10), [] { return gate.open; });
        return config::answer_asset_request(config::embedded_asset_table(), url);
    });
    auto window = open("/");
    // A web process starting on a busy machine can take many seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        g_main_context_iteration(nullptr, FALSE);
        std::scoped_lock lock(gate.mutex);
        if (gate.entered > 0) break;
    }
    ASSERT_GT(gate.entered, 0);
    window.reset();
    {
        std::scoped_lock lock(gate.mutex);
        gate.open = true;
    }
    gate.changed.notify_all();
    wait_for_asset_workers();
    run_main_loop_for(std::chrono::milliseconds(200));

    // The origin goes on serving the next window.
    register_app_scheme(serve_asset_table(config::embedded_asset_table()));
    auto next = open("/");
    EXPECT_FALSE(wait_for_page_value(next->view(), "window.fixtureReport?.done ? 'done' : ''").empty());
}

}  // namespace
}  // namespace vantrel::shell
