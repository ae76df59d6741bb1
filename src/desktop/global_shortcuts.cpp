/*
 * Ties key combinations to actions and keeps the list of those held. A press reaches the closure
 * that ShortcutLayer gave to the registrar, goes through run_action to one of the handlers, and
 * ends as an event for the page or a call on the main window. Start-up registration and the later
 * change of the recording key both go through the same layer, whose list decides what counts as a
 * duplicate, a conflict or the shortcut to replace. The layer must outlive its registrations,
 * since the closures point back to it.
 */
#include "desktop/global_shortcuts.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app/console.h"
#include "app/event_sink.h"
#include "app/preferences.h"

namespace vantrel::desktop {
namespace {

// Used when the stored text does not parse as a key, so start-up still tries to take a recording
// shortcut.
constexpr ShortcutKey kDefaultRecordingKey{"KeyG", "g"};

// Both actions count as the recording shortcut, so a lookup finds it whether start-up or the user
// chose it.
bool is_recording_action(ShortcutAction action) {
    return action == ShortcutAction::ToggleRecording || action == ShortcutAction::CustomRecording;
}

ShortcutKey recording_key_or_default(std::string_view text) {
    return parse_key_code(text).value_or(kDefaultRecordingKey);
}

// Only ToggleRecording needs `key`: its key can vary, while the other console lines have theirs
// written in.
void run_action(const ShortcutKey& key, ShortcutAction action, MainWindowOperations& windows) {
    switch (action) {
        case ShortcutAction::ToggleRecording: on_toggle_recording_shortcut(key); break;
        case ShortcutAction::CustomRecording: on_custom_recording_shortcut(); break;
        case ShortcutAction::TogglePause: on_toggle_pause_shortcut(); break;
        case ShortcutAction::ShowHide: on_show_hide_shortcut(windows); break;
        case ShortcutAction::ForceQuit: on_force_quit_shortcut(windows); break;
    }
}

}  // namespace

void on_toggle_recording_shortcut(const ShortcutKey& key) {
    app::print_out(fmt::format("[SHORTCUT] {} → toggle recording", shortcut_keys_text(key)));
    emit_event("global-shortcut-toggle-recording");
}

// Sends the same event as the start-up shortcut, so the page cannot tell them apart; only the
// console line is left out.
void on_custom_recording_shortcut() { emit_event("global-shortcut-toggle-recording"); }

void on_toggle_pause_shortcut() {
    app::print_out("[SHORTCUT] Ctrl+Shift+T → toggle pause");
    emit_event("global-shortcut-toggle-pause");
}

void on_show_hide_shortcut(MainWindowOperations& windows) {
    app::print_out("[SHORTCUT] Ctrl+Shift+H → show/hide");
    windows.toggle_main_window();
}

void on_force_quit_shortcut(MainWindowOperations& windows) {
    app::print_out("[SHORTCUT] Ctrl+Shift+Q → force quit");
    windows.quit_process(0);
}

ShortcutLayer::ShortcutLayer(ShortcutRegistrar& registrar, MainWindowOperations& windows)
    : registrar_(registrar), windows_(windows) {}

ShortcutLayer::~ShortcutLayer() {
    // The registrar's callbacks capture this layer, so they have to be withdrawn before it goes. A
    // destructor has no one to return an error to, hence the discarded results.
    for (const Registration& held : held_) (void)registrar_.unregister_shortcut(held.key);
}

std::expected<void, std::string> ShortcutLayer::register_shortcut(const ShortcutKey& key, ShortcutAction action) {
    if (is_registered(key)) return std::unexpected(shortcut_label(key) + " is already registered by this program");
    // `key` and `action` are copied into the closure, which outlives this call. Capturing `this`
    // relies on the layer staying at one address, which the deleted copy operations ensure.
    auto registered = registrar_.register_shortcut(key, [this, key, action] { run_action(key, action, windows_); });
    if (!registered) return registered;
    // Added only after the registrar accepted, so a refused combination is never listed as held.
    held_.push_back({key, action});
    return {};
}

std::expected<void, std::string> ShortcutLayer::unregister_shortcut(const ShortcutKey& key) {
    // Compares the key alone, whatever action it was registered for.
    auto held = std::ranges::find(held_, key, &Registration::key);
    if (held == held_.end()) return {};
    // The entry goes before the registrar is asked, so the layer stops counting the key as held
    // even if that call returns an error.
    held_.erase(held);
    return registrar_.unregister_shortcut(key);
}

bool ShortcutLayer::is_registered(const ShortcutKey& key) const {
    return std::ranges::find(held_, key, &Registration::key) != held_.end();
}

std::optional<ShortcutLayer::Registration> ShortcutLayer::recording_shortcut() const {
    auto held = std::ranges::find_if(held_, [](const Registration& r) { return is_recording_action(r.action); });
    if (held == held_.end()) return std::nullopt;
    return *held;
}

StartupShortcuts register_startup_shortcuts(ShortcutLayer& layer,
                                            const std::optional<std::filesystem::path>& preferences_folder) {
    // Without a folder the path is empty, which makes the preferences file relative to the working
    // folder.
    const auto preferences = app::load_preferences(preferences_folder.value_or(std::filesystem::path()));
    const ShortcutKey recording_key = recording_key_or_default(preferences.recording_shortcut_key);
    // These three results are dereferenced unchecked, so the literals must remain names that
    // parse_key_code accepts.
    const ShortcutKey pause_key = *parse_key_code("KeyT");
    const ShortcutKey show_key = *parse_key_code("KeyH");
    const ShortcutKey quit_key = *parse_key_code("KeyQ");

    // Each on its own: a combination another program holds costs only its
    // own shortcut.
    StartupShortcuts outcome;
    std::vector<std::string> failures;
    // Gathers the error texts to print after the force-quit line. Force quit does not use this, as
    // it has its own message.
    auto take = [&](const ShortcutKey& key, ShortcutAction action) {
        auto registered = layer.register_shortcut(key, action);
        if (!registered) failures.push_back(registered.error());
        return registered.has_value();
    };
    // Recording goes first: with "KeyT" as its preference it takes Ctrl+Shift+T, and the pause is
    // then refused by the layer's own duplicate check.
    outcome.recording = take(recording_key, ShortcutAction::ToggleRecording);
    outcome.pause = take(pause_key, ShortcutAction::TogglePause);
    outcome.show_hide = take(show_key, ShortcutAction::ShowHide);
    outcome.force_quit = layer.register_shortcut(quit_key, ShortcutAction::ForceQuit).has_value();
    if (outcome.force_quit) app::print_out("✅ Raccourci force-quit Ctrl+Shift+Q enregistré");
    else app::print_err("⚠️  Force-quit Ctrl+Shift+Q non enregistré (déjà pris)");
    for (const std::string& failure : failures)
        app::print_err(fmt::format("⚠️ Raccourcis globaux: échec d'enregistrement: {}", failure));

    // The page knows the three by these labels; the console names the keys.
    struct Checked {
        ShortcutKey key;
        const char* page_label;
        const char* role;
    };
    // The page labels are fixed identifiers: the first still says G when the recording key is
    // another one. The console text is built from the actual key instead.
    const Checked checked[] = {{recording_key, "Cmd+Shift+G (record)", "record"},
                               {pause_key, "Cmd+Shift+T (pause)", "pause"},
                               {show_key, "Cmd+Shift+H (show)", "show"}};
    std::vector<std::string> printed_conflicts;
    for (const Checked& c : checked) {
        if (layer.is_registered(c.key)) continue;
        outcome.conflicts.emplace_back(c.page_label);
        printed_conflicts.push_back(fmt::format("{} ({})", shortcut_keys_text(c.key), c.role));
    }
    if (outcome.conflicts.empty()) {
        app::print_out(fmt::format("✅ Raccourcis globaux enregistrés ({} record / T pause / H show-hide)",
                                   shortcut_keys_text(recording_key)));
    } else {
        app::print_err(fmt::format("⚠️  Raccourcis en conflit (déjà pris par un autre process) : {}",
                                   fmt::join(printed_conflicts, ", ")));
        emit_event("global-shortcuts-conflict", outcome.conflicts);
    }
    return outcome;
}

std::expected<void, std::string> set_recording_shortcut(
    ShortcutLayer& layer, std::string_view key, const std::optional<std::filesystem::path>& preferences_folder) {
    // Key and folder are both checked before anything is released, so a bad request leaves the
    // current shortcut working.
    const auto new_key = parse_key_code(key);
    if (!new_key) return std::unexpected(fmt::format("touche invalide: {}", key));
    if (!preferences_folder) return std::unexpected(std::string("no data dir"));
    auto preferences = app::load_preferences(*preferences_folder);

    // The combination this layer holds now, not the one the file names: the
    // file may have been edited since it was registered.
    const auto previous = layer.recording_shortcut();
    // Released before the new one is taken; otherwise choosing the key already in use would be
    // refused as a duplicate.
    if (previous) (void)layer.unregister_shortcut(previous->key);
    if (auto registered = layer.register_shortcut(*new_key, ShortcutAction::CustomRecording); !registered) {
        // Never leave the user without a recording shortcut.
        if (previous) (void)layer.register_shortcut(previous->key, previous->action);
        return std::unexpected(fmt::format("enregistrement raccourci échoué: {}", registered.error()));
    }
    // Reached only once the combination is held, so the file is not given a key that could not be
    // taken. The other preferences are written back as loaded.
    preferences.recording_shortcut_key = std::string(key);
    return app::save_preferences(*preferences_folder, preferences);
}

}  // namespace vantrel::desktop
