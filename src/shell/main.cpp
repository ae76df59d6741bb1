// The desktop program: the core plus its windows, whose pages are the
// embedded web interface.
//
// A test build (VANTREL_TEST_HOOKS) also takes:
//   --automation            a WebDriver session (WebKitWebDriver) drives the main view
//   --test-open-floating    opens a "floating" window beside the main one
//   --test-fail-app-context the application context cannot be made (exit 101)

#include <cstring>
#include <iostream>
#include <memory>
#include <optional>

#include <gtk/gtk.h>

#include "app/console.h"
#include "app/panic.h"
#include "app/startup_timing.h"
#include "config/embedded_assets.h"
#include "core/core.h"
#include "shell/app_context_launch.h"
#include "shell/app_scheme.h"
#include "shell/automation.h"
#include "shell/desktop_presence.h"
#include "shell/event_fanout.h"
#include "shell/file_drop.h"
#include "shell/main_window_controller.h"
#include "shell/page_bridge.h"
#include "shell/web_window.h"
#include "shell/window_settings.h"

namespace {

struct LaunchOptions {
    bool automation = false;
    bool open_floating = false;
    bool fail_app_context = false;
};

LaunchOptions launch_options([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
    LaunchOptions options;
#ifdef VANTREL_TEST_HOOKS
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
        if (std::strcmp(argv[i], "--test-open-floating") == 0) options.open_floating = true;
        if (std::strcmp(argv[i], "--test-fail-app-context") == 0) options.fail_app_context = true;
    }
#endif
    return options;
}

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

std::string app_page(const std::string& path) { return std::string(vantrel::shell::kAppOrigin) + "/" + path; }

}  // namespace

int main(int argc, char** argv) {
    namespace shell = vantrel::shell;
    vantrel::app::startup_init();
    vantrel::app::install_panic_hook();
    const LaunchOptions launch = launch_options(argc, argv);

    const vantrel::config::AppContext context =
        shell::obtain_app_context(vantrel::config::embedded_asset_table(), launch.fail_app_context);

    // Global window positions, keep-above and the taskbar hints need X11
    // (XWayland under a Wayland session).
    gdk_set_allowed_backends("x11");
    gtk_init(&argc, &argv);
    auto events = shell::EventFanOut::create();
    vantrel::CoreOptions options;
    options.present_main_window = present_main_window;
    options.main_window_in_front = shell::main_window_in_front_from_any_thread;
    auto core = vantrel::Core::start(events, std::move(options));
    if (!core) {
        if (!core.error().handed_over) std::cerr << "vantrel: start-up failed: " << core.error().text << '\n';
        return core.error().exit_code();
    }

    auto secret = shell::BridgeSecret::generate();
    if (!secret) {
        std::cerr << "vantrel: start-up failed: no random bytes for the page's bridge: " << secret.error() << '\n';
        return 1;
    }
    shell::register_app_scheme(shell::serve_asset_table(context.assets));
    shell::PageBridge bridge((*core)->dispatcher(), *context.capabilities, events, std::move(*secret));

    const auto automation = launch.automation ? shell::Automation::On : shell::Automation::Off;
    const auto& settings = context.config.main_window;
    shell::WebWindow main_window(settings.label, bridge, {.automation = automation});
    shell::apply_window_settings(main_window.window(), main_window.view(), settings, context.default_window_icon);
    if (launch.automation) shell::allow_automation(main_window.view());
    shell::MainWindowController windows(bridge, main_window, (*core)->dispatcher(), events,
                                        {.data_dir = (*core)->paths().data_dir, .automation = automation, .quit_process = {}});
    main_window_widget = main_window.window();
    // Files dragged from the desktop onto the main window reach the pages as
    // window events.
    shell::FileDrop file_drop(GTK_WIDGET(main_window.view()), events);
    main_window.load(app_page(settings.url));
    if (settings.visible) main_window.show();

    // The tray, the front-end watchdog, then the global shortcuts.
    shell::DesktopPresence presence(
        (*core)->dispatcher(), (*core)->state(), windows,
        {.tray_icon = context.default_window_icon,
         .quit_process = [data_dir = (*core)->paths().data_dir](int code) { shell::quit_process_now(data_dir, code); }});
    presence.register_startup_shortcuts();

    // The floating window of the tests: the same page under the label
    // "floating", in the main view's web process.
    std::optional<shell::WebWindow> floating;
    if (launch.open_floating) {
        floating.emplace("floating", bridge,
                         shell::WebWindowOptions{.automation = automation, .related_view = main_window.view()});
        gtk_window_set_title(floating->window(), "Vantrel (floating)");
        gtk_window_set_default_size(floating->window(), 320, 64);
        floating->load(app_page("index.html#floating"));
        floating->show();
        // Its page (or a WebDriver session) closing it closes it, once the
        // signal has returned.
        g_signal_connect(floating->view(), "close", G_CALLBACK(+[](WebKitWebView*, gpointer window) {
                             g_idle_add(+[](gpointer data) -> gboolean {
                                 static_cast<std::optional<shell::WebWindow>*>(data)->reset();
                                 return G_SOURCE_REMOVE;
                             },
                                        window);
                         }),
                         &floating);
    }
    gtk_main();
    return windows.exit_code();
}
