// The desktop program: the core plus its window.

#include <iostream>
#include <map>
#include <memory>

#include <gtk/gtk.h>

#include "core/core.h"
#include "app/panic.h"
#include "app/startup_timing.h"
#include "shell/placeholder_page.h"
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

}  // namespace

int main(int argc, char** argv) {
    vantrel::app::startup_init();
    vantrel::app::install_panic_hook();
    gtk_init(&argc, &argv);

    vantrel::CoreOptions options;
    options.present_main_window = present_main_window;
    auto core = vantrel::Core::start(std::make_shared<NullEventSink>(), std::move(options));
    if (!core) {
        if (!core.error().handed_over) std::cerr << "vantrel: start-up failed: " << core.error().text << '\n';
        return core.error().exit_code();
    }

    static const std::map<std::string, vantrel::shell::AppAsset> assets = {
        {"/index.html", {"text/html", vantrel::shell::kPlaceholderPage}},
    };
    vantrel::shell::register_app_scheme([](const std::string& path) -> const vantrel::shell::AppAsset* {
        auto it = assets.find(path);
        return it == assets.end() ? nullptr : &it->second;
    });

    vantrel::shell::WebWindow main_window("main", (*core)->dispatcher());
    g_signal_connect(main_window.window(), "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) {
                         gtk_main_quit();
                         return TRUE;
                     }),
                     nullptr);
    main_window_widget = main_window.window();
    main_window.load(std::string(vantrel::shell::kAppScheme) + "://localhost/index.html");
    main_window.show();
    gtk_main();
    return 0;
}
