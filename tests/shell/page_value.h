#pragma once
// Test helpers for pages in real WebKit views: asking the page for a value
// while the GTK main loop runs, running script in it, serving it one page.

#include <chrono>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "config/asset_request.h"
#include "shell/bridge/app_scheme.h"

namespace vantrel::shell::test {

// Runs the main loop for `duration`, without blocking longer than needed.
inline void run_main_loop_for(std::chrono::milliseconds duration) {
    const auto until = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < until) {
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    }
}

// Evaluates `script` until it gives a non-empty string, iterating the main loop.
inline std::string wait_for_page_value(WebKitWebView* view, const std::string& script,
                                       std::chrono::seconds timeout = std::chrono::seconds(20)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string value;
    while (value.empty() && std::chrono::steady_clock::now() < deadline) {
        struct Pending {
            bool done = false;
            std::string value;
        } pending;
        webkit_web_view_evaluate_javascript(
            view, script.c_str(), -1, nullptr, nullptr, nullptr,
            +[](GObject* source, GAsyncResult* result, gpointer data) {
                auto* p = static_cast<Pending*>(data);
                JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
                if (v != nullptr) {
                    if (jsc_value_is_string(v)) {
                        char* text = jsc_value_to_string(v);
                        p->value = text;
                        g_free(text);
                    }
                    g_object_unref(v);
                }
                p->done = true;
            },
            &pending);
        while (!pending.done && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
        value = pending.value;
        // Give the page a moment before asking again.
        if (value.empty()) run_main_loop_for(std::chrono::milliseconds(50));
    }
    return value;
}

// "yes" once the page's bridge is there and the page has loaded.
inline constexpr const char* kBridgeReady = "window.__VANTREL__ && document.readyState === 'complete' ? 'yes' : ''";

// Runs `body` (the text of an async function's body) in the page and
// returns JSON.stringify of what it returns, or {"thrown": text}.
inline std::string run_in_page(WebKitWebView* view, const std::string& body) {
    static int counter = 0;
    const std::string slot = "window.__testResult" + std::to_string(++counter);
    const std::string start = "(async () => {" + body + "})().then((v) => { " + slot +
                              " = JSON.stringify(v === undefined ? null : v); }, (e) => { " + slot +
                              " = JSON.stringify({thrown: String(e)}); }); 'started'";
    wait_for_page_value(view, start);
    return wait_for_page_value(view, slot + " || ''");
}

// Serves the one HTML page `html` for every address of the application scheme.
inline void serve_one_page(std::string html) {
    register_app_scheme([html = std::move(html)](std::string_view) {
        config::AssetResponse response;
        response.status = 200;
        response.content_type = "text/html";
        response.body = html;
        return response;
    });
}

}  // namespace vantrel::shell::test
