#include "shell/program.h"

#include <gtk/gtk.h>

#include <iostream>
#include <string_view>

#include "app/console.h"
#include "app/logging.h"
#include "config/app_context.h"
#include "config/embedded_assets.h"
#include "config/update_install.h"
#include "core/core.h"
#include "desktop/deep_links.h"
#include "platform/executable_path.h"
#include "platform/folders.h"
#include "platform/processes.h"
#include "platform/spawn.h"
#include "shell/app_context_launch.h"
#include "shell/launch_options.h"
#include "shell/program_ends.h"
#include "shell/setup_app.h"
#include "shell/single_instance.h"

namespace vantrel::shell {
namespace {

// The Debian package's program, or a build, started while this user has a
// newer update installed (app/current in the data folder): that version
// runs in this one's place, with the same arguments. When it cannot be
// started, this one runs.
void hand_over_to_a_newer_update(int argc, char** argv) {
    auto data = platform::roaming_data_folder();
    auto own = platform::own_executable_path();
    if (!data || !own) return;
    const auto folder = config::InstallFolder::in_data_folder(*data / "vantrel-desktop");
    const auto newer = config::newer_update_than(folder, config::kAppVersion, *own);
    if (!newer) return;
    const std::string failure = platform::replace_process(newer->string(), std::vector<std::string>(argv, argv + argc));
    std::cerr << "vantrel: the update installed for this user (" << newer->string()
              << ") cannot start, this version runs instead: " << failure << "\n";
}

}  // namespace

int run_program(int argc, char** argv, LaunchOptions launch) {
    hand_over_to_a_newer_update(argc, argv);
    // The version that runs, answered before anything starts: no display and
    // no running instance is needed, nothing is written.
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        std::cout << "Vantrel " << config::kAppVersion << "\n";
        return 0;
    }
    prepare_process();
    // Global window positions, keep-above and global shortcuts need X11
    // (XWayland under a Wayland session).
    gdk_set_allowed_backends("x11");

    const std::vector<std::string> arguments = platform::own_arguments();
    auto single_instance = SingleInstance::begin(arguments);
    if (!single_instance) return 0;  // the running instance has this launch now
    (*single_instance)->listen([](app::SecondLaunch second) { handle_second_instance(second.args, second.cwd); });
    attach_single_instance(single_instance->get());

    const config::AppContext context = obtain_app_context(config::embedded_asset_table(), launch.fail_app_context);

    gtk_init(&argc, &argv);
    watch_end_signals();
    auto events = EventFanOut::create();
    auto program = setup_app({context, launch, events, desktop::deep_links_in_arguments(arguments)});
    if (!program) {
        if (program.error().handed_over) return 0;
        const std::string text = "Failed to setup app: " + program.error().text;
        app::print_err(text);
        app::write_log_line("PANIC", text);
        return 1;
    }
    gtk_main();
    handle_run_event(RunEvent::ExitRequested);
    handle_run_event(RunEvent::Exit);
    const int code = requested_exit_code();
    program->reset();
    attach_core(nullptr);
    attach_single_instance(nullptr);
    return code;
}

}  // namespace vantrel::shell
