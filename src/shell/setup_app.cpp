#include "shell/setup_app.h"

#include <atomic>
#include <cctype>
#include <charconv>

#include "app/console.h"
#include "app/event_sink.h"
#include "app/logging.h"
#include "app/tasks.h"
#include "commands/frontend_ready.h"
#include "desktop/deep_link_entry.h"
#include "desktop/deep_links.h"
#include "platform/files.h"
#include "platform/suspend_clock.h"
#include "shell/bridge/app_scheme.h"
#include "shell/bridge/bridge_secret.h"
#include "shell/plugins/process_plugin.h"
#include "shell/plugins/updater_plugin.h"
#include "shell/program_ends.h"
#include "shell/program_icon.h"

namespace vantrel::shell {
namespace {

// Whether the deep-link handler listens (from its step of the start-up on).
std::atomic<bool> deep_link_handler_installed{false};

// Right after the instance lock is taken, the program only says that the
// floating pill opens later: the main window's title is set as the window
// opens, and the tray and the page's watchdog come with the desktop
// presence, once the windows exist (after the commands).
void after_instance_lock() { app::print_out("✅ Pilule flottante : ouverture différée"); }

void install_deep_link_handler(std::span<const std::uint8_t> icon_rgba) {
    // The desktop's entry for links of the scheme, with the program's icon,
    // kept current off this thread.
    app::spawn_named_task("deep-link-entry", [icons = program_icon_files(icon_rgba)](std::stop_token) {
        if (auto registered = desktop::register_deep_link_handler(icons); !registered)
            app::print_err("[DEEP-LINK] ⚠️ enregistrement du schéma vantrel:// échoué: " + registered.error());
    });
    deep_link_handler_installed = true;
    app::print_out("✅ Deep link handler `vantrel://` enregistré");
}

// The system's time spent suspended plus the whole seconds written in
// `file`; a file that is missing or holds no such number adds nothing.
std::function<std::chrono::nanoseconds()> suspended_time_adding(std::filesystem::path file) {
    return [file = std::move(file)] {
        std::chrono::seconds added{0};
        if (auto text = platform::read_whole_file(file, 64)) {
            std::string_view digits(*text);
            while (!digits.empty() && std::isspace(static_cast<unsigned char>(digits.back()))) digits.remove_suffix(1);
            std::uint32_t seconds = 0;
            const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), seconds);
            if (error == std::errc() && end == digits.data() + digits.size()) added = std::chrono::seconds(seconds);
        }
        return platform::time_spent_suspended() + added;
    };
}

// What a test build's launch options change in the core.
void apply_test_options(const LaunchOptions& launch, CoreOptions& options) {
    if (launch.suspended_time_file) options.suspended_time = suspended_time_adding(*launch.suspended_time_file);
    if (launch.meeting_end_speed > 1)
        options.meeting_end_clock = std::make_shared<app::SpedUpTaskClock>(launch.meeting_end_speed);
    if (launch.proc_root) options.proc_root = *launch.proc_root;
    if (launch.sync_period) options.sync_period = *launch.sync_period;
    if (launch.recovery_delay) options.recovery_delay = *launch.recovery_delay;
}

void register_program_commands(commands::CommandDispatcher& dispatcher) {
    dispatcher.add_raw(
        "quit_application", commands::CommandKind::Sync,
        [](const commands::Json&, const commands::CallContext&) -> commands::CommandReply { quit_process(0); });
    dispatcher.add_raw("restart_app", commands::CommandKind::Sync,
                       [](const commands::Json&, const commands::CallContext&) -> commands::CommandReply {
                           return std::unexpected(restart_app());
                       });
}

}  // namespace

SetupOutcome setup_app(SetupInput input) {
    CoreOptions options;
    options.present_main_window = present_main_window;
    options.front_end.after_instance_lock = after_instance_lock;
    options.front_end.deep_links = [icon = input.context.default_window_icon] { install_deep_link_handler(icon); };
    options.main_window_in_front = main_window_in_front_from_any_thread;
    apply_test_options(input.launch, options);
    auto core = Core::start(input.events, std::move(options));
    if (!core) return std::unexpected(core.error());

    auto program = std::make_unique<RunningProgram>();
    program->core = std::move(*core);
    register_program_commands(program->core->dispatcher());
    // From here on the ends act on the shared state.
    attach_core(program->core.get());

    auto secret = BridgeSecret::generate();
    if (!secret)
        return std::unexpected(StartFailure{false, "no random bytes for the page's bridge: " + secret.error()});
    AssetResolver assets = serve_asset_table(input.context.assets);
    if (input.launch.asset_dir) assets = with_files_from(std::move(assets), *input.launch.asset_dir);
    register_app_scheme(std::move(assets));
    program->bridge = std::make_unique<PageBridge>(program->core->dispatcher(), *input.context.capabilities,
                                                   input.events, std::move(*secret), input.launch.http);
    // The updater takes the same test stand-in as the page's HTTP command.
    if (auto updater = make_program_updater(input.context.config.plugin_settings["updater"], input.launch.http);
        updater)
        add_updater_plugin(program->bridge->plugins(), std::move(*updater),
                           page_channel_sender(program->bridge->windows()));
    else app::print_err("vantrel: the updater is not available: " + updater.error());
    add_process_plugin(program->bridge->plugins());
    add_deep_link_plugin(program->bridge->plugins(), std::move(input.start_links));
    program->windows = std::make_unique<ProgramWindows>(input.context, *program->bridge, input.launch, input.events,
                                                        program->core->dispatcher(), program->core->paths().data_dir);

    // The tray, the page's watchdog, then, last, the global shortcuts:
    // record, pause and show/hide, then force-quit.
    program->presence = std::make_unique<DesktopPresence>(
        program->core->dispatcher(), program->core->state(), program->windows->controller(),
        DesktopPresenceSettings{.tray_icon = input.context.default_window_icon,
                                .quit_process = [](int code) { quit_process(code); }});
    program->presence->register_startup_shortcuts();
    return program;
}

void handle_second_instance(const std::vector<std::string>& arguments, const std::optional<std::string>&) {
    present_main_window();
    emit_event("second-instance-launched", arguments);
    if (!deep_link_handler_installed) return;
    if (auto links = desktop::deep_links_in_arguments(arguments); !links.empty())
        desktop::forward_deep_link(desktop::deep_link_payload(links));
}

}  // namespace vantrel::shell
