#include "shell/gtk/main_window_controller.h"

#include <map>
#include <string>

#include "app/console.h"
#include "desktop/window_flags.h"

namespace vantrel::shell {
namespace {

// What a followed window last reported, to tell a resize from a move.
struct FollowedWindow {
    MainWindowController* controller;
    std::string label;
    std::optional<desktop::PhysicalSize> size;
    std::optional<desktop::PhysicalPosition> position;
};

commands::CommandReply null_or_error(const desktop::WindowResult<void>& result) {
    if (!result) return std::unexpected(result.error());
    return nullptr;
}

}  // namespace

MainWindowController::MainWindowController(PageBridge& bridge, WebWindow& main_window,
                                           commands::CommandDispatcher& dispatcher, std::shared_ptr<EventSink> events,
                                           MainWindowControllerOptions options)
    : events_(std::move(events)),
      operations_(bridge, main_window.view(), options.automation),
      pill_(operations_, desktop::PreferencesAccess::desktop()),
      main_window_(operations_, state_, pill_, desktop::PreferencesAccess::desktop(), *events_,
                   desktop::MainWindowServices{[this, quit = std::move(options.quit_process)](int exit_code) {
                       exit_code_ = exit_code;
                       if (quit) quit(exit_code);
                       else gtk_main_quit();
                   }}) {
    state_.set_window_state_folder(options.data_dir);
    state_.load_window_state(options.data_dir);
    app::print_out("[WINDOW-STATE] ✅ État de fenêtre chargé");
    follow_window(main_window.window(), desktop::kMainWindowLabel.data());
    operations_.on_pill_created([this](GtkWindow* pill) { follow_window(pill, desktop::kFloatingWindowLabel.data()); });
    register_commands(dispatcher);
}

MainWindowController::~MainWindowController() = default;

void MainWindowController::follow_window(GtkWindow* window, const char* label) {
    auto* followed = new FollowedWindow{this, label, {}, {}};
    g_signal_connect_data(
        window, "configure-event", G_CALLBACK(+[](GtkWidget*, GdkEventConfigure*, gpointer data) -> gboolean {
            auto* followed = static_cast<FollowedWindow*>(data);
            try {
                auto& operations = followed->controller->operations_;
                auto& main_window = followed->controller->main_window_;
                const auto size = operations.inner_size(followed->label);
                const auto position = operations.outer_position(followed->label);
                if (size && size != followed->size) {
                    followed->size = *size;
                    main_window.handle_window_event(followed->label, {desktop::WindowEvent::Kind::Resized, *size, {}});
                }
                if (position && position != followed->position) {
                    followed->position = *position;
                    main_window.handle_window_event(followed->label,
                                                    {desktop::WindowEvent::Kind::Moved, {}, *position});
                }
            } catch (...) {
            }
            return FALSE;
        }),
        followed, +[](gpointer data, GClosure*) { delete static_cast<FollowedWindow*>(data); }, GConnectFlags{});
    g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                         auto* followed = static_cast<FollowedWindow*>(data);
                         try {
                             auto& controller = *followed->controller;
                             const bool kept = controller.main_window_.handle_window_event(
                                 followed->label, {desktop::WindowEvent::Kind::CloseRequested, {}, {}});
                             // The pill's close goes through the program, never through GTK alone.
                             if (!kept && followed->label == desktop::kFloatingWindowLabel)
                                 (void)controller.pill_.close_floating_pill();
                         } catch (...) {
                         }
                         return TRUE;
                     }),
                     followed);
}

void MainWindowController::register_commands(commands::CommandDispatcher& dispatcher) {
    using commands::CommandKind;
    using commands::CommandReply;
    using commands::Json;
    using commands::ReplyFn;
    auto& windows = main_window_;
    auto& pill = pill_;

    dispatcher.add_replying("apply_main_window_close",
                            [&windows](const Json&, const commands::CallContext&, ReplyFn reply) {
                                windows.apply_main_window_close([reply = std::move(reply)] { reply(nullptr); });
                            });
    dispatcher.add_replying("exit_compact_mode", [&windows](const Json&, const commands::CallContext&, ReplyFn reply) {
        windows.exit_compact_mode([reply = std::move(reply)] { reply(nullptr); });
    });
    dispatcher.add<>("minimize_to_tray", CommandKind::Sync, {}, [&windows]() -> CommandReply {
        windows.minimize_to_tray();
        return nullptr;
    });
    dispatcher.add<>("enter_compact_mode", CommandKind::Sync, {},
                     [&windows]() -> CommandReply { return null_or_error(windows.enter_compact_mode()); });
    dispatcher.add<>("start_window_drag", CommandKind::Sync, {},
                     [&windows]() -> CommandReply { return null_or_error(windows.start_window_drag()); });
    dispatcher.add<>("save_large_window_state", CommandKind::Sync, {}, [&windows]() -> CommandReply {
        windows.save_large_window_state();
        return nullptr;
    });
    dispatcher.add<>("is_floating_pill_open", CommandKind::Sync, {},
                     [&pill]() -> CommandReply { return pill.is_floating_pill_open(); });
    dispatcher.add<>("open_floating_pill_cmd", CommandKind::Sync, {},
                     [&pill]() -> CommandReply { return null_or_error(pill.open_floating_pill_cmd()); });
    dispatcher.add<>("close_floating_pill_cmd", CommandKind::Sync, {},
                     [&pill]() -> CommandReply { return null_or_error(pill.close_floating_pill_cmd()); });
    dispatcher.add<double, double>("resize_floating_canvas", CommandKind::Sync, {"width", "height"},
                                   [&pill](double width, double height) -> CommandReply {
                                       return null_or_error(pill.resize_floating_canvas(width, height));
                                   });
    dispatcher.add<bool>(
        "set_floating_pill_enabled", CommandKind::Sync, {"enabled"},
        [&pill](bool enabled) -> CommandReply { return null_or_error(pill.set_floating_pill_enabled(enabled)); });
    dispatcher.add<double, double>(
        "set_floating_pill_position", CommandKind::Sync, {"relX", "relY"},
        [&pill](double x, double y) -> CommandReply { return null_or_error(pill.set_floating_pill_position(x, y)); });
    // The page's view of the recording decides what the close box does.
    // Where the tray registers the whole command (its menu follows the
    // recording too), that one serves.
    if (!dispatcher.has("set_recording_active")) {
        dispatcher.add<bool, std::optional<bool>>("set_recording_active", CommandKind::Sync, {"active", "paused"},
                                                  [](bool active, std::optional<bool>) -> CommandReply {
                                                      desktop::set_shell_recording_active(active);
                                                      return nullptr;
                                                  });
    }
}

}  // namespace vantrel::shell
