// The yardstick of the start-up benchmark: the least a GTK + WebKitGTK
// program needs to show a page and hear from it. One window of the main
// window's size, one view loading the URL it is given, one "echo" handler.
// The page's first message (the moments of its first animation frame and of
// its navigation's start) is printed on the standard output as
// "shell_first_frame <message>", then the program ends.
//
// Usage: minimal_page_program URL

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

namespace {

gboolean print_first_frame(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
    gchar* text = jsc_value_to_string(message);
    std::printf("shell_first_frame %s\n", text);
    std::fflush(stdout);
    g_free(text);
    webkit_script_message_reply_return_value(reply, message);
    gtk_main_quit();
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s URL\n", argv[0]);
        return 2;
    }
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "minimal_page_program: no display\n");
        return 1;
    }
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-with-reply-received::echo", G_CALLBACK(print_first_frame), nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "echo", nullptr);
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1200, 850);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    webkit_web_view_load_uri(view, argv[1]);
    gtk_widget_show_all(window);
    gtk_main();
    g_object_unref(content);
    return 0;
}
