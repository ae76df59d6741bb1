#include "shell/program_windows.h"

#include <string>

#include "app/console.h"
#include "shell/automation.h"
#include "shell/bridge/app_scheme.h"
#include "shell/gtk/web_view_network.h"
#include "shell/gtk/window_settings.h"
#include "shell/program_ends.h"

namespace vantrel::shell {
namespace {

// The windows while they exist; GTK thread only.
ProgramWindows* program_windows = nullptr;

std::string app_page(const std::string& path) { return std::string(kAppOrigin) + "/" + path; }

Automation automation_of(const LaunchOptions& launch) { return launch.automation ? Automation::On : Automation::Off; }

// A test's relay for the web view's own requests, when it names one.
void route_to_test_relay(WebKitWebView* view, const LaunchOptions& launch) {
    if (launch.web_view_relay_port == 0) return;
    WebViewRelay relay{.port = launch.web_view_relay_port, .certificate = launch.web_view_certificate, .hosts = {}};
    for (const platform::FetchStandIn& stand_in : launch.http.stand_ins) relay.hosts.push_back(stand_in.host);
    if (auto routed = route_web_view_network(webkit_web_view_get_context(view), relay); !routed)
        app::print_err("vantrel: the web view's relay is not used: " + routed.error());
}

}  // namespace

ProgramWindows::ProgramWindows(const config::AppContext& context, PageBridge& bridge, const LaunchOptions& launch,
                               std::shared_ptr<EventFanOut> events, commands::CommandDispatcher& dispatcher,
                               const std::filesystem::path& data_dir)
    : main_window_(context.config.main_window.label, bridge, {.automation = automation_of(launch)}) {
    const auto& settings = context.config.main_window;
    apply_window_settings(main_window_.window(), main_window_.view(), settings, context.default_window_icon);
    if (launch.automation) allow_automation(main_window_.view());
    route_to_test_relay(main_window_.view(), launch);
    // A dead web process: the page is loaded again (it reads the running
    // recording back at mount), or the user told when it dies again at once.
    main_page_watch_.emplace(main_window_.view(), main_window_.label(), std::make_shared<platform::DesktopNotifier>());
    // The close box, the geometry and the window commands; a close that
    // ends the program is the quick end.
    controller_.emplace(bridge, main_window_, dispatcher, events,
                        MainWindowControllerOptions{.data_dir = data_dir,
                                                    .automation = automation_of(launch),
                                                    .quit_process = [](int code) { quit_process(code); }});
    program_windows = this;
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
                         g_idle_add(
                             +[](gpointer data) -> gboolean {
                                 static_cast<std::optional<WebWindow>*>(data)->reset();
                                 return G_SOURCE_REMOVE;
                             },
                             window);
                     }),
                     &floating_);
}

ProgramWindows::~ProgramWindows() { program_windows = nullptr; }

void present_main_window() {
    g_main_context_invoke(
        nullptr,
        +[](gpointer) -> gboolean {
            if (program_windows) {
                auto& controller = program_windows->controller();
                (void)controller.operations().unminimize("main");
                controller.main_window().show_main_window();
            }
            return G_SOURCE_REMOVE;
        },
        nullptr);
}

}  // namespace vantrel::shell
