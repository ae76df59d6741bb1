// The desktop program: the core plus its window, whose page is the embedded
// web interface.
//
// Started with --automation, the program lets a WebDriver session (through
// WebKitWebDriver) drive its main window's view.

#include <cstring>
#include <iostream>
#include <memory>

#include <gtk/gtk.h>

#include "app/panic.h"
#include "app/startup_timing.h"
#include "config/embedded_assets.h"
#include "core/core.h"
#include "shell/app_scheme.h"
#include "shell/web_window.h"

namespace {

// Until the shell forwards events to the page, events are dropped.
class NullEventSink final : public vantrel::EventSink {
public:
    void emit(std::string_view, const nlohmann::ordered_json&) override {}
};

// The main window once it exists; touched on the main thread only.
GtkWindow* main_window_widget = nullptr;

// Restores, shows and focuses the main window, on the main thread.
void present_main_window() {
    g_main_context_invoke(
        nullptr,
        +[](gpointer) -> gboolean {
            if (main_window_widget) {
                gtk_window_deiconify(main_window_widget);
                gtk_widget_show(GTK_WIDGET(main_window_widget));
                gtk_window_present(main_window_widget);
            }
            return G_SOURCE_REMOVE;
        },
        nullptr);
}

bool wants_automation(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--automation") == 0) return true;
    return false;
}

// A WebDriver session drives the main window's view, and only it.
void allow_automation(vantrel::shell::WebWindow& main_window) {
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer window) {
                         WebKitApplicationInfo* info = webkit_application_info_new();
                         webkit_application_info_set_name(info, "Vantrel");
                         webkit_application_info_set_version(info, 1, 8, 29);
                         webkit_automation_session_set_application_info(session, info);
                         webkit_application_info_unref(info);
                         g_signal_connect(session, "create-web-view",
                                          G_CALLBACK(+[](WebKitAutomationSession*, gpointer main) -> WebKitWebView* {
                                              return static_cast<vantrel::shell::WebWindow*>(main)->view();
                                          }),
                                          window);
                     }),
                     &main_window);
    // The session ends by closing its window: the program ends with it.
    g_signal_connect(main_window.view(), "close", G_CALLBACK(+[](WebKitWebView*, gpointer) { gtk_main_quit(); }),
                     nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    vantrel::app::startup_init();
    vantrel::app::install_panic_hook();
    const bool automation = wants_automation(argc, argv);
    gtk_init(&argc, &argv);

    vantrel::CoreOptions options;
    options.present_main_window = present_main_window;
    auto core = vantrel::Core::start(std::make_shared<NullEventSink>(), std::move(options));
    if (!core) {
        if (!core.error().handed_over) std::cerr << "vantrel: start-up failed: " << core.error().text << '\n';
        return core.error().exit_code();
    }

    vantrel::shell::register_app_scheme(vantrel::shell::serve_asset_table(vantrel::config::embedded_asset_table()));

    vantrel::shell::WebWindow main_window(
        "main", (*core)->dispatcher(),
        automation ? vantrel::shell::Automation::On : vantrel::shell::Automation::Off);
    if (automation) allow_automation(main_window);
    g_signal_connect(main_window.window(), "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) {
                         gtk_main_quit();
                         return TRUE;
                     }),
                     nullptr);
    main_window_widget = main_window.window();
    main_window.load(std::string(vantrel::shell::kAppOrigin) + "/index.html");
    main_window.show();
    gtk_main();
    return 0;
}
