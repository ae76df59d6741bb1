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

}  // namespace

int main(int argc, char** argv) {
    vantrel::app::startup_init();
    vantrel::app::install_panic_hook();
    gtk_init(&argc, &argv);

    auto core = vantrel::Core::start(std::make_shared<NullEventSink>());
    if (!core) {
        std::cerr << "vantrel: start-up failed: " << core.error() << '\n';
        return 1;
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
    main_window.load(std::string(vantrel::shell::kAppScheme) + "://localhost/index.html");
    main_window.show();
    gtk_main();
    return 0;
}
