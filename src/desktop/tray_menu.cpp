/*
 * Builds the tray menu as plain data from two recording flags, and carries out the entry a user
 * picks. The ids are the only link between the two halves, so an id changed in one must change in
 * the other. Window entries call the window operations directly, while recording entries emit
 * events.
 */
#include "desktop/tray_menu.h"

#include <fmt/format.h>

#include "app/console.h"
#include "app/event_sink.h"

namespace vantrel::desktop {

TrayMenu build_tray_menu(bool recording, bool paused) {
    auto item = [](std::string id, std::string label, bool enabled) {
        return TrayMenuEntry{false, std::move(id), std::move(label), enabled};
    };
    const TrayMenuEntry separator{true, {}, {}, true};
    // With `recording` and `paused` both true, resume and stop are enabled while start and pause
    // are not. `paused` has no effect when `recording` is false: only start is then enabled among
    // the four.
    return {
        item("show", "Afficher Vantrel", true),
        item("hide", "Masquer", true),
        item("widget", "Mode compact", true),
        separator,
        item("start_rec", "Démarrer l'enregistrement", !recording),
        item("pause_rec", "Pause", recording && !paused),
        item("resume_rec", "Reprendre", recording && paused),
        item("stop_rec", "Arrêter l'enregistrement", recording),
        separator,
        item("quit", "Quitter Vantrel", true),
    };
}

void handle_tray_menu_event(std::string_view id, MainWindowOperations& windows) {
    if (id == "show") {
        windows.show_main_window();
    } else if (id == "hide") {
        windows.minimize_to_tray();
    } else if (id == "widget") {
        windows.enter_compact_mode();
    } else if (id == "start_rec") {
        // Starting also brings up the main window, before the event goes out; pause, resume and
        // stop leave the windows as they are.
        windows.show_main_window();
        emit_event("tray-start-recording");
    } else if (id == "pause_rec") {
        emit_event("tray-pause-recording");
    } else if (id == "resume_rec") {
        emit_event("tray-resume-recording");
    } else if (id == "stop_rec") {
        emit_event("tray-stop-recording");
    } else if (id == "quit") {
        windows.quit_process(0);
    } else {
        app::print_err(fmt::format("[TRAY] menu event inconnu: {}", id));
    }
}

}  // namespace vantrel::desktop
