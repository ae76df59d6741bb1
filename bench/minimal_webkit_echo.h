#pragma once
// The yardstick for the bridge benchmarks: the least a WebKitGTK program
// needs to answer a page's calls and send it events. One view, one
// user-content manager with an "echo" handler that replies with what it got,
// and events handed to a page function with call_async_javascript_function.
// No secret, no access check, no dispatcher, no queue.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace vantrel::bench {

inline constexpr const char* kMinimalPage = R"html(<!doctype html><meta charset="utf-8"><script>
  window.invoke = (cmd, args) => window.webkit.messageHandlers.echo.postMessage(JSON.stringify({ cmd, args }))
    .then((text) => JSON.parse(text));
  window.received = {};
  window.deliver = (name, payload) => {
    const value = JSON.parse(payload);
    (window.received[name] ??= []).push(value.n);
  };
</script>)html";

class MinimalEchoWindow {
public:
    MinimalEchoWindow() {
        content_ = webkit_user_content_manager_new();
        g_signal_connect(content_, "script-message-with-reply-received::echo",
                         G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                        gpointer) -> gboolean {
                             webkit_script_message_reply_return_value(reply, message);
                             return TRUE;
                         }),
                         nullptr);
        webkit_user_content_manager_register_script_message_handler_with_reply(content_, "echo", nullptr);
        view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content_, nullptr));
        window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
        g_object_ref_sink(window_);
        gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
        webkit_web_view_load_html(view_, kMinimalPage, "http://127.0.0.1/");
        gtk_widget_show_all(GTK_WIDGET(window_));
    }
    ~MinimalEchoWindow() {
        gtk_widget_destroy(GTK_WIDGET(window_));
        g_object_unref(window_);
        g_object_unref(content_);
    }
    MinimalEchoWindow(const MinimalEchoWindow&) = delete;
    MinimalEchoWindow& operator=(const MinimalEchoWindow&) = delete;

    WebKitWebView* view() const { return view_; }

    void send_event(const std::string& name, const std::string& payload) {
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&builder, "{sv}", "name", g_variant_new_string(name.c_str()));
        g_variant_builder_add(&builder, "{sv}", "payload", g_variant_new_string(payload.c_str()));
        webkit_web_view_call_async_javascript_function(view_, "window.deliver(name, payload);", -1,
                                                       g_variant_builder_end(&builder), nullptr, nullptr, nullptr,
                                                       nullptr, nullptr);
    }

private:
    WebKitUserContentManager* content_ = nullptr;
    WebKitWebView* view_ = nullptr;
    GtkWindow* window_ = nullptr;
};

}  // namespace vantrel::bench
