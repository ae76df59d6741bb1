/*
 * Shows a web view in a GTK window and answers the page's `invoke` messages with the results of
 * dispatched commands. A message arrives in `on_invoke`, is checked and parsed in `handle_invoke`,
 * and goes to the dispatcher with the window's label. The command's reply may come later and from
 * another thread; `send_reply` passes it to the default main context, where `deliver_reply` gives
 * it to WebKit as JSON text. A script injected into the page parses that text, so the page sees a
 * value.
 */
#include "shell/web_window.h"

#include <memory>
#include <utility>

namespace vantrel::shell {
namespace {

// WebKit carries a reply's value to the page in a form whose objects do not
// keep the order of their members, while the page must see a record's fields
// in their order. So the bridge replies with the value's JSON text, and this
// script, run in every frame before the page's own scripts, makes the page's
// postMessage resolve with the value that text describes.
constexpr const char* kReplyParsingScript = R"js((() => {
  const handler = window.webkit.messageHandlers.invoke;
  const post = handler.postMessage.bind(handler);
  Object.defineProperty(handler, 'postMessage', {
    value: (message) => post(message).then((text) => JSON.parse(text)),
  });
  // Keeps the handler's wrapper, and with it the property above, alive.
  Object.defineProperty(window, Symbol('invoke'), { value: handler });
})();)js";

// Hands a reply back to the page on the main thread, whichever thread made it.
struct PendingReply {
    // This and the context are each a reference of the pending reply's own, taken in `send_reply`
    // and dropped at the end of `deliver_reply`.
    WebKitScriptMessageReply* reply;
    JSCContext* context;
    commands::CommandReply value;
};

gboolean deliver_reply(gpointer data) {
    // Frees the struct on return; its two raw references still have to be dropped by hand below.
    std::unique_ptr<PendingReply> pending(static_cast<PendingReply*>(data));
    try {
        if (pending->value) {
            std::string json = pending->value->dump();
            JSCValue* value = jsc_value_new_string(pending->context, json.c_str());
            webkit_script_message_reply_return_value(pending->reply, value);
            g_object_unref(value);
        } else {
            // Sent as plain text, not JSON: an error rejects the page's promise, and the injected
            // script parses only resolved replies.
            webkit_script_message_reply_return_error_message(pending->reply, pending->value.error().c_str());
        }
    } catch (...) {
        // Writing the JSON can throw, for example on a string that is not valid UTF-8. The page
        // then still gets an answer, and nothing is thrown into GLib.
        webkit_script_message_reply_return_error_message(pending->reply, "internal error");
    }
    webkit_script_message_reply_unref(pending->reply);
    g_object_unref(pending->context);
    return G_SOURCE_REMOVE;
}

void send_reply(WebKitScriptMessageReply* reply, JSCContext* context, commands::CommandReply value) {
    auto* pending = new PendingReply{webkit_script_message_reply_ref(reply),
                                     JSC_CONTEXT(g_object_ref(context)), std::move(value)};
    // Runs the delivery at once when this thread already owns the default main context; a call
    // from another thread is normally queued for the loop.
    g_main_context_invoke(nullptr, deliver_reply, pending);
}

}  // namespace

WebWindow::WebWindow(std::string label, const commands::CommandDispatcher& dispatcher, Automation automation)
    : label_(std::move(label)), dispatcher_(dispatcher) {
    content_ = webkit_user_content_manager_new();
    // Connected before the handler is registered, so no message can arrive without a receiver. The
    // name "invoke" must be the same here, in the registration and in the injected script.
    g_signal_connect(content_, "script-message-with-reply-received::invoke", G_CALLBACK(on_invoke), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content_, "invoke", nullptr);
    WebKitUserScript* script =
        webkit_user_script_new(kReplyParsingScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, script);
    webkit_user_script_unref(script);
    // Both properties can only be set at construction, so the content manager has to be ready by
    // now and automation cannot be switched later.
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content_,
                                         "is-controlled-by-automation", automation == Automation::On, nullptr));
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window_, "Vantrel");
    gtk_window_set_default_size(window_, 1200, 800);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    // GTK drops its own reference when the window is destroyed, for example by its close box; this
    // one keeps `window_` valid for the destructor.
    g_object_ref(window_);
}

WebWindow::~WebWindow() {
    // The signal carries a raw `this`, so it is disconnected before anything is torn down. Replies
    // still pending hold only their own references and don't touch the window.
    g_signal_handlers_disconnect_by_data(content_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
    g_object_unref(window_);
    g_object_unref(content_);
}

void WebWindow::load(const std::string& uri) { webkit_web_view_load_uri(view_, uri.c_str()); }

void WebWindow::show() { gtk_widget_show_all(GTK_WIDGET(window_)); }

gboolean WebWindow::on_invoke(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                              gpointer self) {
    try {
        static_cast<WebWindow*>(self)->handle_invoke(message, reply);
    } catch (...) {
        // An exception must not pass through WebKit's C code; the page's promise is rejected
        // instead.
        webkit_script_message_reply_return_error_message(reply, "internal error");
    }
    // Tells WebKit that the message is taken care of, even when the reply is only sent later.
    return TRUE;
}

void WebWindow::handle_invoke(JSCValue* message, WebKitScriptMessageReply* reply) {
    JSCContext* context = jsc_value_get_context(message);
    char* text = jsc_value_to_json(message, 0);
    // A message with no JSON form gives null, which is treated as empty text.
    std::string request_text = text ? text : "";
    g_free(text);
    // Checked on the raw text, so that a request refused for its nesting is never parsed.
    if (auto nesting = commands::check_request_nesting(request_text); !nesting) {
        webkit_script_message_reply_return_error_message(reply, nesting.error().c_str());
        return;
    }
    // Parses without exceptions: malformed text gives a discarded value, which is not an object
    // and is refused below.
    auto request = commands::Json::parse(request_text, nullptr, false);
    // The order matters: `contains` comes before `[]`, which would otherwise add a missing "cmd"
    // as null.
    if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
        webkit_script_message_reply_return_error_message(reply, "invalid invoke message");
        return;
    }
    std::string name = request["cmd"].get<std::string>();
    // A request without "args" runs with an empty object: {"cmd":"x"} acts like
    // {"cmd":"x","args":{}}.
    commands::Json args = request.value("args", commands::Json::object());
    bool handled = dispatcher_.dispatch(
        name, std::move(args), commands::CallContext{label_},
        [reply = webkit_script_message_reply_ref(reply), context = JSC_CONTEXT(g_object_ref(context))](
            commands::CommandReply value) {
            // Takes further references for the delivery, which is why the callback's own can go
            // right after, even while the delivery is still queued.
            send_reply(reply, context, std::move(value));
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        });
    if (!handled) {
        webkit_script_message_reply_return_error_message(
            reply, commands::CommandDispatcher::not_found_text(name).c_str());
    }
}

}  // namespace vantrel::shell
