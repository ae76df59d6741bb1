// The yardstick of the page benchmarks: the least a GTK + WebKitGTK program
// needs to show a page and hear from it. One window of the main window's
// size, one view loading the URL it is given, one "echo" handler. The page's
// first message (the moments of its first animation frame and of its
// navigation's start, as startup_bench's page sends them) is printed on the
// standard output as "shell_first_frame <message>", then the program ends.
//
// With --automation (as WebKitWebDriver starts a browser) a WebDriver
// session drives the view instead, "echo" answers every message with itself,
// and the program runs until the session closes its window: the page
// benchmarks of bench/shell/*.py look at the real page in it the way they
// look at it in the program.
//
// Usage: minimal_page_program [--automation] URL

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Not automated: the first message is the start-up page's first frame.
gboolean print_first_frame(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
    gchar* text = jsc_value_to_string(message);
    std::printf("shell_first_frame %s\n", text);
    std::fflush(stdout);
    g_free(text);
    webkit_script_message_reply_return_value(reply, message);
    gtk_main_quit();
    return TRUE;
}

// Automated: every message is answered with itself, and the program goes on.
gboolean echo(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
    webkit_script_message_reply_return_value(reply, message);
    return TRUE;
}

WebKitWebView* automated_view(WebKitAutomationSession*, gpointer view) { return WEBKIT_WEB_VIEW(view); }

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "minimal_page_program");
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(automated_view), view);
}

}  // namespace

int main(int argc, char** argv) {
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "minimal_page_program: no display\n");
        return 1;
    }
    // WebKitWebDriver may put --automation before or after the URL.
    bool automation = false;
    std::vector<const char*> urls;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--automation") == 0) {
            automation = true;
        } else {
            urls.push_back(argv[i]);
        }
    }
    if (urls.size() != 1) {
        std::fprintf(stderr, "usage: %s [--automation] URL\n", argv[0]);
        return 2;
    }
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-with-reply-received::echo",
                     automation ? G_CALLBACK(echo) : G_CALLBACK(print_first_frame), nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "echo", nullptr);
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content,
                                              "is-controlled-by-automation", automation, nullptr));
    if (automation) {
        WebKitWebContext* context = webkit_web_view_get_context(view);
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), view);
        // The session ends by closing its window.
        g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer) { gtk_main_quit(); }), nullptr);
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1200, 850);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    webkit_web_view_load_uri(view, urls.front());
    gtk_widget_show_all(window);
    gtk_main();
    g_object_unref(content);
    return 0;
}
