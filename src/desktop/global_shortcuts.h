#pragma once
// The program's system-wide keyboard shortcuts, all Control+Shift plus one
// key: the recording toggle (its key is the preference
// recording_shortcut_key), the pause toggle (T), show/hide of the main window
// (H) and force quit (Q). The recording and pause shortcuts only tell the
// page, through events; the page does what its own buttons do.
//
// The shortcut layer registers combinations with the system's facility and
// remembers what it holds, so that changing the recording key replaces the
// combination actually registered, whatever the preferences file says by now.
// GTK thread only, like the facility it drives.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/main_window_operations.h"
#include "desktop/shortcut_keys.h"

namespace vantrel::desktop {

// The system's global-shortcut facility. `on_press` runs on each press of
// the combination (never on its release). An error says why the
// combination could not be taken.
class ShortcutRegistrar {
public:
    virtual ~ShortcutRegistrar() = default;
    virtual std::expected<void, std::string> register_shortcut(const ShortcutKey& key,
                                                               std::function<void()> on_press) = 0;
    virtual std::expected<void, std::string> unregister_shortcut(const ShortcutKey& key) = 0;
};

enum class ShortcutAction {
    ToggleRecording,  // the recording shortcut as start-up registers it
    CustomRecording,  // the recording shortcut chosen with set_recording_shortcut
    TogglePause,
    ShowHide,
    ForceQuit,
};

// What each shortcut does on a press. The console lines name the keys as a
// Linux user presses them; `key` is the recording shortcut's own.
void on_toggle_recording_shortcut(const ShortcutKey& key);
void on_custom_recording_shortcut();
void on_toggle_pause_shortcut();
void on_show_hide_shortcut(MainWindowOperations& windows);
void on_force_quit_shortcut(MainWindowOperations& windows);

class ShortcutLayer {
public:
    ShortcutLayer(ShortcutRegistrar& registrar, MainWindowOperations& windows);
    // Lets go of every combination it holds.
    ~ShortcutLayer();
    ShortcutLayer(const ShortcutLayer&) = delete;
    ShortcutLayer& operator=(const ShortcutLayer&) = delete;

    // Takes Control+Shift+key for `action`. Refused when this layer already
    // holds the combination, or with the facility's error.
    std::expected<void, std::string> register_shortcut(const ShortcutKey& key, ShortcutAction action);
    // Lets go of the combination; nothing when the layer does not hold it.
    std::expected<void, std::string> unregister_shortcut(const ShortcutKey& key);
    bool is_registered(const ShortcutKey& key) const;

    struct Registration {
        ShortcutKey key;
        ShortcutAction action;
    };
    // The recording shortcut held now, start-up's or a chosen one.
    std::optional<Registration> recording_shortcut() const;

private:
    ShortcutRegistrar& registrar_;
    MainWindowOperations& windows_;
    std::vector<Registration> held_;
};

// What start-up's registration left.
struct StartupShortcuts {
    bool recording = false;
    bool pause = false;
    bool show_hide = false;
    bool force_quit = false;
    // Labels of the first three that are not held after registration, as
    // the page knows them ("Cmd+Shift+G (record)", "Cmd+Shift+T (pause)",
    // "Cmd+Shift+H (show)"); the console line names the keys pressed.
    std::vector<std::string> conflicts;
};

// The start-up registration, last step of the start-up: the recording key
// from the preferences in `preferences_folder` (none: "preferences.json" in
// the working folder; KeyG for a text that names no key), T, H and Q, each
// on its own, so that a combination held elsewhere costs only its own
// shortcut; prints its report (each failure's text) and, when one of the
// first three is not held, emits "global-shortcuts-conflict" with the
// labels of those.
StartupShortcuts register_startup_shortcuts(ShortcutLayer& layer,
                                            const std::optional<std::filesystem::path>& preferences_folder);

// Body of the command set_recording_shortcut: replaces the recording
// shortcut with Control+Shift+`key` and stores `key` in the preferences of
// `preferences_folder`. Errors: "touche invalide: {}", "no data dir" (no
// folder), "enregistrement raccourci échoué: {}" (the combination could not
// be taken: the previous recording shortcut is taken again), or the text
// of a failed save (the new shortcut stays for this run).
std::expected<void, std::string> set_recording_shortcut(ShortcutLayer& layer, std::string_view key,
                                                        const std::optional<std::filesystem::path>& preferences_folder);

}  // namespace vantrel::desktop
