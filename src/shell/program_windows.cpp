#include "shell/program_windows.h"

#include <string>

#include "shell/app_scheme.h"
#include "shell/automation.h"
#include "shell/program_ends.h"
#include "shell/window_settings.h"

namespace vantrel::shell {
namespace {

// The main window while it exists; GTK thread only.
GtkWindow* main_window_widget = nullptr;

std::string app_page(const std::string& path) { return std::string(kAppOrigin) + "/" + path; }

Automation automation_of(const LaunchOptions& launch) { return launch.automation ? Automation::On : Automation::Off; }

}  // namespace

ProgramWindows::ProgramWindows(const config::AppContext& context, PageBridge& bridge, const LaunchOptions& launch,
                               std::shared_ptr<EventFanOut> events)
    : main_window_(context.config.main_window.label, bridge, {.automation = automation_of(launch)}) {
    const auto& settings = context.config.main_window;
    apply_window_settings(main_window_.window(), main_window_.view(), settings, context.default_window_icon);
    if (launch.automation) allow_automation(main_window_.view());
    // Closing the main window ends the program the normal way.
    g_signal_connect(main_window_.window(), "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) {
                         request_exit(0);
                         return TRUE;
                     }),
                     nullptr);
    main_window_widget = main_window_.window();
    // Files dragged from the desktop onto the main window reach the pages as
    // window events.
    file_drop_.emplace(GTK_WIDGET(main_window_.view()), std::move(events));
    main_window_.load(app_page(settings.url));
    if (settings.visible) main_window_.show();

    if (!launch.open_floating) return;
    // The floating window of the tests: the same page under the label
    // "floating", in the main view's web process.
    floating_.emplace("floating", bridge,
                      WebWindowOptions{.automation = automation_of(launch), .related_view = main_window_.view()});
    gtk_window_set_title(floating_->window(), "Vantrel (floating)");
    gtk_window_set_default_size(floating_->window(), 320, 64);
    floating_->load(app_page("index.html#floating"));
    floating_->show();
    // Its page (or a WebDriver session) closing it closes it, once the
    // signal has returned.
    g_signal_connect(floating_->view(), "close", G_CALLBACK(+[](WebKitWebView*, gpointer window) {
                         g_idle_add(+[](gpointer data) -> gboolean {
                             static_cast<std::optional<WebWindow>*>(data)->reset();
                             return G_SOURCE_REMOVE;
                         },
                                    window);
                     }),
                     &floating_);
}

ProgramWindows::~ProgramWindows() { main_window_widget = nullptr; }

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

}  // namespace vantrel::shell
