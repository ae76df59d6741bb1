#pragma once
// The user's desktop settings: one record, `DesktopPreferences`, kept in
// "preferences.json" in the data folder. Nothing is cached: every user loads
// the record when it needs it, changes what it must and saves the whole
// record back, so each reader sees the last save.
//
// The file is pretty JSON (2-space indent, the 19 keys in declaration order,
// no final line feed); the page receives the compact form. Both are read by
// the same rules: unknown keys are skipped, a key given twice or a value of
// the wrong type or range makes the whole record invalid, a missing key takes
// its "missing key" value (see the members), and an array of up to 19 values
// in field order stands for an object.
//
// A save never leaves a torn file: it writes a temporary sibling, flushes it
// and renames it over the old file. When the file it replaces cannot be read
// as preferences, that file is first renamed aside to
// "preferences.json.unreadable-YYYYmmdd_HHMMSS" so that nothing the user had
// is lost without trace.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vantrel::app {

inline constexpr const char* kPreferencesFileName = "preferences.json";

// The member initialisers are the values a key missing from a stored or
// received record takes; default_preferences() differs from them in
// floating_pill_enabled only.
struct DesktopPreferences {
    std::optional<std::string> preferred_mic;  // input device name; none = the system default
    bool close_to_tray = true;
    bool notifications_enabled = true;
    std::uint32_t notification_cooldown_secs = 60;
    bool dnd_enabled = false;
    std::optional<std::uint8_t> dnd_start_hour;  // 24 to 255 are kept as they are
    std::optional<std::uint8_t> dnd_end_hour;
    std::optional<std::vector<std::string>> detection_whitelist;  // none or empty = every application
    std::vector<std::string> silenced_apps;
    std::map<std::string, std::int64_t> snoozed_until_ms;                 // lower-cased name → ms since 1970
    std::map<std::string, std::vector<std::int64_t>> decline_history_ms;  // lower-cased name → ms since 1970
    std::map<std::string, std::string> auto_record_apps;                  // name → "always", "never", other = ask
    bool floating_pill_enabled = true;
    double floating_pill_pos_x = 0.5;             // relative to the monitor, 0 = left
    double floating_pill_pos_y = 0.93;            // 0 = top
    std::string recording_shortcut_key = "KeyG";  // W3C UI Events code of Ctrl+Shift+key
    bool auto_synthese_enabled = false;
    std::optional<std::string> auto_synthese_template_id;
    bool floating_pill_sounds_enabled = true;

    friend bool operator==(const DesktopPreferences&, const DesktopPreferences&) = default;
};

// What a load yields without a usable file: floating_pill_enabled false.
DesktopPreferences default_preferences();
std::string default_recording_shortcut_key();

// The two encodings. Maps are written in key order. The file form fails only
// on text that is not valid UTF-8 (the encoder's text).
nlohmann::ordered_json to_json(const DesktopPreferences& preferences);
std::expected<std::string, std::string> encode_preferences_file(const DesktopPreferences& preferences);
std::string encode_preferences_compact(const DesktopPreferences& preferences);

// Reads a record from an already parsed JSON value (the command argument).
// The error says what was wrong, e.g. "invalid value: integer `-1`,
// expected u32 at `notification_cooldown_secs`".
std::expected<DesktopPreferences, std::string> read_preferences(const nlohmann::json& value);
std::expected<DesktopPreferences, std::string> read_preferences(const nlohmann::ordered_json& value);
// Reads a record from the text of a file: UTF-8 JSON without a byte-order
// mark, nothing but white space after the record, at most 127 levels deep,
// no key twice in any object.
std::expected<DesktopPreferences, std::string> parse_preferences_text(std::string_view text);

// Loads folder/"preferences.json"; the default record when the file is
// missing, unreadable or invalid. Never fails, prints nothing, changes nothing.
DesktopPreferences load_preferences(const std::filesystem::path& folder);
// Saves the whole record to folder/"preferences.json" as told above; the
// folder must exist. The error is the system's text for what failed
// ("No space left on device (os error 28)").
std::expected<void, std::string> save_preferences(const std::filesystem::path& folder,
                                                  const DesktopPreferences& preferences);

// The same on the data folder. Without one the load reads "preferences.json"
// in the working folder and the save fails with "no data dir".
DesktopPreferences load_desktop_preferences();
std::expected<void, std::string> save_desktop_preferences(const DesktopPreferences& preferences);

// Removes from silenced_apps every entry whose Unicode lower-case form is
// `lowercase_name` (already lower-cased by the caller); the others keep
// their order.
void remove_app_from_list(DesktopPreferences& preferences, std::string_view lowercase_name);

}  // namespace vantrel::app
