/*
 * Builds a window around a web view and carries the page's calls to the router. A message enters
 * at on_invoke, handle_invoke turns it into text with the window's label and an origin flag, and
 * the router answers through the ReplyFn made by reply_to_page. The constructor also enters the
 * view and window into the bridge's shared event list and registry, which on_button_press updates
 * and the destructor leaves before the widgets are destroyed.
 */
#include "shell/gtk/web_window.h"

#include <utility>

#include "shell/bridge/navigation_policy.h"
#include "shell/bridge/page_reply.h"

namespace vantrel::shell {
namespace {

WebKitSettings* new_view_settings() {
    WebKitSettings* settings = webkit_settings_new();
#ifdef VANTREL_DEVELOPMENT_BUILD
    webkit_settings_set_enable_developer_extras(settings, TRUE);
#else
    webkit_settings_set_enable_developer_extras(settings, FALSE);
#endif
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    return settings;
}

}  // namespace

WebWindow::WebWindow(std::string label, PageBridge& bridge, WebWindowOptions options)
    : label_(std::move(label)), bridge_(bridge) {
    content_ = webkit_user_content_manager_new();
    // The name after "::" must equal kInvokeHandlerName, or the page's calls reach no handler.
    // Connecting before registering leaves no moment when a message could arrive unheard.
    g_signal_connect(content_, "script-message-with-reply-received::invoke", G_CALLBACK(on_invoke), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content_, kInvokeHandlerName, nullptr);
    // Injected at document start, so the bridge exists before the page's own scripts run.
    WebKitUserScript* script = webkit_user_script_new(bridge_.script().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, script);
    webkit_user_script_unref(script);

    WebKitSettings* settings = new_view_settings();
    // The related view gives the web process; the content manager and the
    // settings stay this view's own.
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", options.related_view,
                                         "user-content-manager", content_, "settings", settings,
                                         "is-controlled-by-automation", options.automation == Automation::On, nullptr));
    // The view holds its own reference to the settings by now.
    g_object_unref(settings);
    keep_on_app_origin(view_);

    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    // GTK owns a top-level window itself; this extra reference keeps window_ valid until the
    // destructor's unref, even if the window is destroyed earlier.
    g_object_ref_sink(window_);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    bridge_.events().add_view(view_);
    // A label already in the registry is taken over by this window, which is why later uses of the
    // entry compare the window too.
    bridge_.windows().add(label_, window_, view_);
    // Runs before the view's own handler: the press the page may start a
    // window drag from.
    g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button_press), this);
}

gboolean WebWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) {
    try {
        auto* window = static_cast<WebWindow*>(self);
        // Double and triple clicks also send their own event types, which are left out here.
        if (event->type == GDK_BUTTON_PRESS) {
            // The label may since have passed to another window, whose entry must not receive this
            // press. The root coordinates are doubles and lose their fraction: 812.6 is stored as
            // 812.
            if (WindowEntry* entry = window->bridge_.windows().find(window->label_);
                entry && entry->window == window->window_)
                entry->last_press = ButtonPress{event->button, static_cast<gint>(event->x_root),
                                                static_cast<gint>(event->y_root), event->time};
        }
    } catch (...) {
    }
    // FALSE lets the press go on to the view and its page.
    return FALSE;
}

// The shared lists are left first, while view_ and window_ are still valid. view_ has no reference
// of its own here: the window's destruction may free it, so nothing may use it after that call.
WebWindow::~WebWindow() {
    bridge_.events().remove_view(view_);
    bridge_.windows().remove(label_, window_);
    g_signal_handlers_disconnect_by_data(content_, this);
    g_signal_handlers_disconnect_by_data(view_, this);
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
        webkit_script_message_reply_return_error_message(reply, "internal error");
    }
    // TRUE says the message is handled; the answer itself may come later through the reply.
    return TRUE;
}

void WebWindow::handle_invoke(JSCValue* message, WebKitScriptMessageReply* reply) {
    commands::ReplyFn answer = reply_to_page(reply, jsc_value_get_context(message), view_);
    try {
        // The bridge sends its message as JSON text; anything else is taken as
        // the value it is.
        char* text = jsc_value_is_string(message) ? jsc_value_to_string(message) : jsc_value_to_json(message, 0);
        // A value with no JSON form, such as undefined, gives null and is routed as empty text.
        const std::string message_text = text != nullptr ? text : "";
        g_free(text);
        const char* uri = webkit_web_view_get_uri(view_);
        // The origin is judged from the view's address at the time of the call; a view with no
        // address yet counts as foreign.
        bridge_.router().route(message_text, label_, uri != nullptr && is_app_origin_uri(uri), answer);
    } catch (...) {
        // Only the first answer reaches the page.
        answer(std::unexpected(std::string("internal error")));
    }
}

}  // namespace vantrel::shell
