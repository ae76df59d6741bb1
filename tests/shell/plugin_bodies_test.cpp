// The plug-in commands the page calls, in real WebKitGTK windows: opening
// URLs with the desktop's opener (a logging stand-in first in PATH),
// desktop notifications on a private bus, the program's version.
// Runs under the desktop-session fixture (a private X server).

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "shell/bridge/app_scheme.h"
#include "shell/gtk/web_window.h"
#include "shell/page_value.h"
#include "shell/plugins/notification_plugin.h"
#include "shell/test_bridge.h"
#include "support/notification_service.h"
#include "support/scratch_folder.h"

namespace vantrel::shell {
namespace {

using commands::Json;
using test::kBridgeReady;
using test::run_in_page;
using test::run_main_loop_for;
using test::wait_for_page_value;

// Run this before open_main, whose load asks the application scheme for /index.html.
void serve_blank_page() {
    test::serve_one_page("<!doctype html><meta charset=\"utf-8\"><title>test</title><p>page</p>");
}

// Returns once the page has reported kBridgeReady, so a script run afterwards can use
// window.__VANTREL__ straight away. A page that does not get ready is recorded as a failure, but
// the window is still returned and the test goes on. Callers declare the bridge before the window,
// so the window is destroyed first.
std::unique_ptr<WebWindow> open_main(PageBridge& bridge) {
    auto window = std::make_unique<WebWindow>("main", bridge);
    window->load(std::string(kAppOrigin) + "/index.html");
    window->show();
    EXPECT_EQ(wait_for_page_value(window->view(), kBridgeReady), "yes");
    return window;
}

// Put in front of a test's script. settle turns a rejected call into a value, so one refusal does
// not abort the rest of the script: a reply v becomes {"ok": v}, a rejection e becomes {"err": e},
// and a command with nothing to return gives {"ok": null}.
constexpr const char* kSettle = R"js(
    const invoke = window.__VANTREL__.core.invoke;
    const settle = (p) => p.then((v) => ({ ok: v }), (e) => ({ err: e }));
)js";

// A file that does not exist yet reads as empty text, so the log can be polled before the first
// opener has written to it.
std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(PluginBodies, ShellOpenHandsOnlyWholeMatchingUrlsToTheOpener) {
    testing::ScratchFolder folder;
    const auto log = folder / "opened.log";
    const auto opener = folder / "xdg-open";
    {
        // The inner block closes the stream, which flushes the script to disk before it is made
        // executable and run. The script logs one line per run with each argument in its own
        // brackets, so a URL split at its space would show up as two bracketed parts.
        std::ofstream script(opener);
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done >> '" << log.string() << "'\necho >> '"
               << log.string() << "'\n";
    }
    ::chmod(opener.c_str(), 0755);
    const char* path = std::getenv("PATH");
    // The folder comes first, so a lookup of xdg-open finds the logging script before an installed
    // one. The fallback is there because adding a null pointer to a string is undefined when PATH
    // is not set.
    testing::ScopedEnv with_opener("PATH", folder.path().string() + ":" + (path ? path : "/usr/bin:/bin"));

    serve_blank_page();
    test::TestBridge bridge;
    auto window = open_main(bridge.bridge);
    const Json results = Json::parse(run_in_page(window->view(), std::string(kSettle) + R"js(
        return [
          await settle(invoke('plugin:shell|open', { path: 'https://example.invalid/a b?x=1&y=$(id)' })),
          await settle(invoke('plugin:shell|open', { path: 'mailto:équipe@example.invalid' })),
          await settle(invoke('plugin:shell|open', { path: 'ftp://example.invalid/' })),
          await settle(invoke('plugin:shell|open', { path: 'file:///etc/passwd#https:' })),
          await settle(invoke('plugin:shell|open', { path: ' https://example.invalid/' })),
          await settle(invoke('plugin:shell|open', {})),
        ];)js"));
    ASSERT_EQ(results.size(), 6u);
    EXPECT_EQ(results[0], (Json{{"ok", nullptr}}));
    EXPECT_EQ(results[1], (Json{{"ok", nullptr}}));
    EXPECT_EQ(results[2], (Json{{"err", "this URL may not be opened: ftp://example.invalid/"}}));
    // The "https:" in the fragment must not count: what decides is the scheme at the start of the
    // URL.
    EXPECT_EQ(results[3], (Json{{"err", "this URL may not be opened: file:///etc/passwd#https:"}}));
    // Two spaces follow the colon, one from the message and one from the URL. The leading space is
    // neither trimmed nor forgiven, and the message repeats the URL as it was given.
    EXPECT_EQ(results[4], (Json{{"err", "this URL may not be opened:  https://example.invalid/"}}));
    EXPECT_TRUE(results[5].contains("err")) << results[5];

    // The space and the $(id) must arrive untouched and inside one pair of brackets. A shell on
    // the way would have split the first or replaced the second with a command's output.
    const std::string expected = "[https://example.invalid/a b?x=1&y=$(id)]\n[mailto:équipe@example.invalid]\n";
    // The openers are separate processes, so the log may still be filling after the page has its
    // replies. Both possible orders have the same length, which is why comparing sizes is enough
    // to end the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::string logged;
    while (std::chrono::steady_clock::now() < deadline) {
        logged = read_text(log);
        // The two openers run side by side: either order.
        if (logged.size() >= expected.size()) break;
        run_main_loop_for(std::chrono::milliseconds(20));
    }
    // Leaves time for an opener that should not have run, for one of the refused URLs, to add its
    // line and break the comparison below.
    run_main_loop_for(std::chrono::milliseconds(200));
    logged = read_text(log);
    EXPECT_TRUE(logged == expected ||
                logged == "[mailto:équipe@example.invalid]\n[https://example.invalid/a b?x=1&y=$(id)]\n")
        << logged;
}

TEST(PluginBodies, NotifyReachesTheNotificationServiceAndThePermissionFollowsIt) {
    VANTREL_REQUIRE_DBUS_DAEMON();
    // Declared first so that it is destroyed last, after the service, the window and the bridge
    // that use its address.
    testing::PrivateBus bus;
    ASSERT_TRUE(bus.ready());
    serve_blank_page();
    test::TestBridge bridge;
    // The notifier and the plug-in get the same address, so the permission is answered from the
    // bus the notifications go to.
    add_notification_plugin(bridge.bridge.plugins(), std::make_shared<platform::DesktopNotifier>(bus.address()),
                            bus.address());
    auto window = open_main(bridge.bridge);

    // No service yet: not granted, and notify still replies at once.
    const Json before = Json::parse(run_in_page(window->view(), std::string(kSettle) + R"js(
        const granted = await settle(invoke('plugin:notification|is_permission_granted'));
        const start = performance.now();
        const sent = await settle(invoke('plugin:notification|notify', { options: { title: 'personne', body: 'b' } }));
        return [granted, sent, performance.now() - start];)js"));
    EXPECT_EQ(before[0], (Json{{"ok", false}}));
    EXPECT_EQ(before[1], (Json{{"ok", nullptr}}));
    // Well under the D-Bus call timeout it would otherwise wait for.
    EXPECT_LT(before[2].get<double>(), 1000.0);

    // The service starts while the same page and plug-in are still in use. The answer has to
    // change from false to true, which it could not if the first one were kept.
    testing::FakeNotificationService service(bus.address());
    ASSERT_TRUE(service.serving());
    const Json after = Json::parse(run_in_page(window->view(), std::string(kSettle) + R"js(
        return [
          await settle(invoke('plugin:notification|is_permission_granted')),
          await settle(invoke('plugin:notification|request_permission')),
          await settle(invoke('plugin:notification|notify', { options: { title: 'Réunion détectée', body: 'Zoom est actif. Ouvrez Vantrel pour démarrer l\'enregistrement.' } })),
          await settle(invoke('plugin:notification|notify', { options: { body: 'sans titre' } })),
        ];)js"));
    EXPECT_EQ(after[0], (Json{{"ok", true}}));
    EXPECT_EQ(after[1], (Json{{"ok", "granted"}}));
    EXPECT_EQ(after[2], (Json{{"ok", nullptr}}));
    // A missing title is the caller's mistake and is reported, unlike the missing service above,
    // where notify still replied with null.
    EXPECT_TRUE(after[3].contains("err")) << after[3];
    // The page script writes the apostrophe as \', JavaScript's escape, so the service must
    // receive a bare one.
    const auto received = service.received(1);
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.back(),
              std::make_pair(std::string("Réunion détectée"),
                             std::string("Zoom est actif. Ouvrez Vantrel pour démarrer l'enregistrement.")));
}

TEST(PluginBodies, NotifyRepliesAtOnceWithNoBusAtAll) {
    serve_blank_page();
    test::TestBridge bridge;
    // Nothing listens at this path, so connecting itself fails. Compare the test above, where a
    // bus exists but has no service on it.
    const std::string nowhere = "unix:path=/nonexistent/vantrel-bus";
    add_notification_plugin(bridge.bridge.plugins(), std::make_shared<platform::DesktopNotifier>(nowhere), nowhere);
    auto window = open_main(bridge.bridge);
    const Json result = Json::parse(run_in_page(window->view(), std::string(kSettle) + R"js(
        const start = performance.now();
        const sent = await settle(invoke('plugin:notification|notify', { options: { title: 't', body: 'b' } }));
        const took = performance.now() - start;
        return [sent, took, await settle(invoke('plugin:notification|is_permission_granted'))];)js"));
    EXPECT_EQ(result[0], (Json{{"ok", nullptr}}));
    // Timed inside the page, so the limit covers the whole round trip through the bridge and not
    // just the plug-in's body.
    EXPECT_LT(result[1].get<double>(), 100.0);
    EXPECT_EQ(result[2], (Json{{"ok", false}}));
}

TEST(PluginBodies, TheVersionIsTheProgramsAndTheWindowNeedsAPressToDrag) {
    serve_blank_page();
    test::TestBridge bridge;
    auto window = open_main(bridge.bridge);
    const Json results = Json::parse(run_in_page(window->view(), std::string(kSettle) + R"js(
        return [await settle(invoke('plugin:app|version')),
                await settle(invoke('plugin:window|start_dragging'))];)js"));
    // The version is spelled out here, so this line has to change together with the program's
    // version.
    EXPECT_EQ(results[0], (Json{{"ok", "1.8.29"}}));
    // The call comes from a script and no button was pressed in this window, so there is no press
    // to begin a drag with.
    EXPECT_EQ(results[1], (Json{{"err", "no mouse button press to drag the window from"}}));
}

}  // namespace
}  // namespace vantrel::shell
