/*
 * Connects WebKit's automation signals to the one existing view. allow_automation() permits
 * sessions on the view's context; when one starts, its handler describes the program to it and
 * answers "create-web-view" with that same view.
 */
#include "shell/automation.h"

#include <gtk/gtk.h>

#include "shell/program_ends.h"

namespace vantrel::shell {
namespace {

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer main_view) { return WEBKIT_WEB_VIEW(main_view); }

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer main_view) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "Vantrel");
    webkit_application_info_set_version(info, 1, 8, 29);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), main_view);
}

}  // namespace

void allow_automation(WebKitWebView* main_view) {
    WebKitWebContext* context = webkit_web_view_get_context(main_view);
    webkit_web_context_set_automation_allowed(context, TRUE);
    // The signal keeps main_view as a plain pointer without a reference, so the view must stay
    // alive for as long as a session can start.
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), main_view);
    // The session ends by closing its window: the program ends with it.
    g_signal_connect(main_view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer) { request_exit(0); }), nullptr);
}

}  // namespace vantrel::shell
