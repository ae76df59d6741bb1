/*
 * Converts the settings record to and from JSON and keeps it in a file. On the way in, text is
 * parsed, read_record finds each value's index in kFieldNames, and read_field converts and stores
 * it; the first bad value refuses the whole record. On the way out, to_json builds the object for
 * both the file form and the compact form. A load turns a failure into the default record, while a
 * save reports it. Saves share one lock, under which an unreadable old file is moved aside before
 * the new one takes its place.
 */
#include "app/preferences.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <ctime>
#include <mutex>

#include <fmt/format.h>

#include "app/console.h"
#include "app/data_dir_location.h"
#include "app/json_reading.h"
#include "app/logging.h"
#include "app/text_case.h"
#include "app/utc_time.h"
#include "platform/files.h"
#include "platform/os_error.h"

namespace vantrel::app {
namespace {

using Ordered = nlohmann::ordered_json;

// clang-format off
constexpr std::array<std::string_view, 19> kFieldNames = {
    "preferred_mic",        "close_to_tray",         "notifications_enabled",  "notification_cooldown_secs",
    "dnd_enabled",          "dnd_start_hour",        "dnd_end_hour",           "detection_whitelist",
    "silenced_apps",        "snoozed_until_ms",      "decline_history_ms",     "auto_record_apps",
    "floating_pill_enabled", "floating_pill_pos_x",  "floating_pill_pos_y",    "recording_shortcut_key",
    "auto_synthese_enabled", "auto_synthese_template_id", "floating_pill_sounds_enabled",
};
// clang-format on

// Far beyond any real record; a bigger file is not ours and reads as invalid.
constexpr std::size_t kMaxFileBytes = 16 * 1024 * 1024;

// A value, or the text saying why it was refused. The templates below take their element type from
// its value_type, so a reader passed to them must return this shape.
template <typename Value>
using Read = std::expected<Value, std::string>;

// ---- reading one value --------------------------------------------------

Read<double> read_finite_f64(const Ordered& value) {
    // A failure of read_f64 passes through unchanged. nlohmann writes infinity as null, so a
    // stored infinity could not come back as a number.
    auto number = read_f64(value);
    // A literal too large for a double.
    if (number && !std::isfinite(*number))
        return std::unexpected(fmt::format("invalid value: {}, expected a finite f64", describe_json_value(value)));
    return number;
}

// Null is a success that gives an empty optional; anything else goes to read_one, whose error is
// kept.
template <typename ReadOne>
auto read_nullable(const Ordered& value, ReadOne read_one)
    -> Read<std::optional<typename decltype(read_one(value))::value_type>> {
    if (value.is_null()) return std::nullopt;
    auto inner = read_one(value);
    if (!inner) return std::unexpected(std::move(inner.error()));
    return std::optional(std::move(*inner));
}

// One bad element refuses the whole list: [1, "x"] read with read_i64 yields an error, not a list
// of one. An empty array gives an empty list, and null is refused unless read_nullable is wrapped
// around this.
template <typename ReadOne>
auto read_list(const Ordered& value, ReadOne read_one)
    -> Read<std::vector<typename decltype(read_one(value))::value_type>> {
    using Element = typename decltype(read_one(value))::value_type;
    if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
    std::vector<Element> list;
    list.reserve(value.size());
    for (const auto& element : value) {
        auto read = read_one(element);
        if (!read) return std::unexpected(std::move(read.error()));
        list.push_back(std::move(*read));
    }
    return list;
}

// The result is sorted by key whatever order the source had. Readers nest: for {"radio": [5, 9]}
// the decline history passes a list reader as read_one and gets "radio" mapped to 5 and 9.
template <typename ReadOne>
auto read_map(const Ordered& value, ReadOne read_one)
    -> Read<std::map<std::string, typename decltype(read_one(value))::value_type>> {
    using Element = typename decltype(read_one(value))::value_type;
    if (!value.is_object()) return std::unexpected(invalid_type(value, "a map"));
    std::map<std::string, Element> map;
    for (const auto& [key, element] : value.items()) {
        auto read = read_one(element);
        if (!read) return std::unexpected(std::move(read.error()));
        map.emplace(key, std::move(*read));
    }
    return map;
}

// ---- reading the record -------------------------------------------------

template <typename Target>
std::expected<void, std::string> store(Target& target, Read<Target> read) {
    // The target is touched only on success, so a refused value leaves the field as it was.
    if (!read) return std::unexpected(std::move(read.error()));
    target = std::move(*read);
    return {};
}

// Each case number is a position in kFieldNames, so a field added or moved needs the same change
// in both. The array form is read by position too, so a new field belongs at the end, or older
// arrays would fill the wrong fields. store() uses one type for target and reader: a reader of
// another type does not compile, but two swapped bool fields would go unnoticed.
std::expected<void, std::string> read_field(std::size_t index, const Ordered& v, DesktopPreferences& p) {
    auto text_list = [](const Ordered& e) { return read_list(e, read_text); };
    auto i64_list = [](const Ordered& e) { return read_list(e, read_i64); };
    switch (index) {
        case 0: return store(p.preferred_mic, read_nullable(v, read_text));
        case 1: return store(p.close_to_tray, read_bool(v));
        case 2: return store(p.notifications_enabled, read_bool(v));
        case 3: return store(p.notification_cooldown_secs, read_u32(v));
        case 4: return store(p.dnd_enabled, read_bool(v));
        case 5: return store(p.dnd_start_hour, read_nullable(v, read_u8));
        case 6: return store(p.dnd_end_hour, read_nullable(v, read_u8));
        case 7: return store(p.detection_whitelist, read_nullable(v, text_list));
        case 8: return store(p.silenced_apps, read_list(v, read_text));
        case 9: return store(p.snoozed_until_ms, read_map(v, read_i64));
        case 10: return store(p.decline_history_ms, read_map(v, i64_list));
        case 11: return store(p.auto_record_apps, read_map(v, read_text));
        case 12: return store(p.floating_pill_enabled, read_bool(v));
        case 13: return store(p.floating_pill_pos_x, read_finite_f64(v));
        case 14: return store(p.floating_pill_pos_y, read_finite_f64(v));
        case 15: return store(p.recording_shortcut_key, read_text(v));
        case 16: return store(p.auto_synthese_enabled, read_bool(v));
        case 17: return store(p.auto_synthese_template_id, read_nullable(v, read_text));
        case 18: return store(p.floating_pill_sounds_enabled, read_bool(v));
        default: return {};
    }
}

std::optional<std::size_t> field_index(std::string_view key) {
    for (std::size_t i = 0; i < kFieldNames.size(); ++i)
        if (kFieldNames[i] == key) return i;
    return std::nullopt;
}

// Starts from the member initialisers, and absent keys keep them: {} gives floating_pill_enabled
// true, while default_preferences() gives false.
std::expected<DesktopPreferences, std::string> read_record(const Ordered& value) {
    DesktopPreferences preferences;
    auto read = [&](std::size_t index, const Ordered& field) -> std::expected<void, std::string> {
        auto stored = read_field(index, field, preferences);
        if (!stored) return std::unexpected(stored.error() + " at `" + std::string(kFieldNames[index]) + "`");
        return {};
    };
    if (value.is_object()) {
        // A parsed value holds each key once; texts with a key twice are
        // refused before they get here (parse_json_document).
        for (const auto& [key, field] : value.items()) {
            auto index = field_index(key);
            if (!index) continue;
            if (auto stored = read(*index, field); !stored) return std::unexpected(stored.error());
        }
        return preferences;
    }
    if (value.is_array()) {
        // A shorter array fills the leading fields: [null, false] sets preferred_mic and
        // close_to_tray and leaves the other 17 at their initialisers. 20 values are refused here,
        // before the loop could index kFieldNames past its end.
        if (value.size() > kFieldNames.size())
            return std::unexpected(fmt::format("invalid length {}, expected fewer elements in array", value.size()));
        for (std::size_t i = 0; i < value.size(); ++i)
            if (auto stored = read(i, value[i]); !stored) return std::unexpected(stored.error());
        return preferences;
    }
    return std::unexpected(invalid_type(value, "struct DesktopPreferences"));
}

// ---- files -----------------------------------------------------------------

std::expected<std::string, platform::FileError> read_small_file(const std::filesystem::path& file) {
    return platform::read_whole_file(file, kMaxFileBytes);
}

// Before a save replaces a file that does not read as preferences (damaged,
// edited by hand, not readable), that file is renamed aside.
std::expected<void, std::string> keep_unreadable_aside(const std::filesystem::path& file) {
    auto text = read_small_file(file);
    // Only a missing file counts as nothing to keep; another read error, such as denied
    // permission, leads to the rename.
    if (!text && text.error().number() == ENOENT) return {};
    if (text && parse_preferences_text(*text)) return {};

    const std::string base = file.filename().string() + ".unreadable-" +
                             format_local_time(std::chrono::system_clock::now(), "%Y%m%d_%H%M%S");
    // The stamp has whole seconds, so a second file set aside within the same one finds the name
    // taken. The first try uses the bare name, the next ones add -2, -3 and so on up to -100.
    // EEXIST moves on to the next name, which keeps earlier copies; another error ends the save
    // before anything is written.
    for (int attempt = 1; attempt <= 100; ++attempt) {
        std::string name = attempt == 1 ? base : fmt::format("{}-{}", base, attempt);
        auto moved = platform::rename_no_replace(file, file.parent_path() / name);
        if (moved) {
            std::string line = fmt::format("[PREFS] ⚠️ {} illisible : conservé sous {} avant remplacement",
                                           file.filename().string(), name);
            print_err(line);
            write_log_line("warn", line);
            return {};
        }
        if (moved.error().number() != EEXIST) return std::unexpected(moved.error().text());
    }
    return std::unexpected(platform::os_error_text(EEXIST));
}

// A preferences file that is a link (kept with the user's other settings)
// stays a link: the file it points to is the one replaced.
std::filesystem::path write_target(const std::filesystem::path& file) {
    // Renaming over the link itself would turn it into a plain file. With the resolved path, a
    // copy set aside also lies beside the real file and bears its name. When the link cannot be
    // resolved, the given path is used.
    auto link = platform::link_status(file);
    if (!link || !link->is_link) return file;
    return platform::resolved_path(file).value_or(file);
}

std::mutex& save_mutex() {
    // Shared by all saves of the process, whatever the folder. It covers the check, the move aside
    // and the replacement, but not a load the caller made before.
    static std::mutex mutex;
    return mutex;
}

template <typename T>
Ordered nullable(const std::optional<T>& value) {
    return value ? Ordered(*value) : Ordered(nullptr);
}

}  // namespace

DesktopPreferences default_preferences() {
    DesktopPreferences preferences;
    preferences.floating_pill_enabled = false;
    return preferences;
}

std::string default_recording_shortcut_key() { return "KeyG"; }

nlohmann::ordered_json to_json(const DesktopPreferences& p) {
    auto hour = [](const std::optional<std::uint8_t>& h) { return h ? Ordered(unsigned{*h}) : Ordered(nullptr); };
    // The maps start as object() because a default value is null: an empty map must be written as
    // {}, since read_map refuses null and the next load would fall back to the defaults.
    Ordered snoozed = Ordered::object();
    for (const auto& [name, until] : p.snoozed_until_ms) snoozed[name] = until;
    Ordered declines = Ordered::object();
    for (const auto& [name, times] : p.decline_history_ms) declines[name] = times;
    Ordered auto_record = Ordered::object();
    for (const auto& [name, choice] : p.auto_record_apps) auto_record[name] = choice;

    // ordered_json keeps insertion order, so these assignments fix the key order of the file; it
    // follows kFieldNames.
    Ordered j = Ordered::object();
    j["preferred_mic"] = nullable(p.preferred_mic);
    j["close_to_tray"] = p.close_to_tray;
    j["notifications_enabled"] = p.notifications_enabled;
    j["notification_cooldown_secs"] = p.notification_cooldown_secs;
    j["dnd_enabled"] = p.dnd_enabled;
    j["dnd_start_hour"] = hour(p.dnd_start_hour);
    j["dnd_end_hour"] = hour(p.dnd_end_hour);
    j["detection_whitelist"] = nullable(p.detection_whitelist);
    j["silenced_apps"] = p.silenced_apps;
    j["snoozed_until_ms"] = std::move(snoozed);
    j["decline_history_ms"] = std::move(declines);
    j["auto_record_apps"] = std::move(auto_record);
    j["floating_pill_enabled"] = p.floating_pill_enabled;
    j["floating_pill_pos_x"] = p.floating_pill_pos_x;
    j["floating_pill_pos_y"] = p.floating_pill_pos_y;
    j["recording_shortcut_key"] = p.recording_shortcut_key;
    j["auto_synthese_enabled"] = p.auto_synthese_enabled;
    j["auto_synthese_template_id"] = nullable(p.auto_synthese_template_id);
    j["floating_pill_sounds_enabled"] = p.floating_pill_sounds_enabled;
    return j;
}

std::expected<std::string, std::string> encode_preferences_file(const DesktopPreferences& preferences) {
    try {
        // dump() throws on text that is not valid UTF-8. save_preferences encodes first, so such a
        // record leaves the disk untouched.
        return to_json(preferences).dump(2);
    } catch (const nlohmann::json::exception& error) {
        return std::unexpected(std::string(error.what()));
    }
}

std::string encode_preferences_compact(const DesktopPreferences& preferences) {
    // -1 puts everything on one line, false leaves non-ASCII characters unescaped, and replace
    // writes U+FFFD for invalid UTF-8 where the file form fails.
    return to_json(preferences).dump(-1, ' ', false, Ordered::error_handler_t::replace);
}

std::expected<DesktopPreferences, std::string> read_preferences(const nlohmann::json& value) {
    return read_record(Ordered(value));
}

std::expected<DesktopPreferences, std::string> read_preferences(const nlohmann::ordered_json& value) {
    return read_record(value);
}

std::expected<DesktopPreferences, std::string> parse_preferences_text(std::string_view text) {
    auto value = parse_json_document(text);
    if (!value) return std::unexpected(std::move(value.error()));
    return read_record(*value);
}

DesktopPreferences load_preferences(const std::filesystem::path& folder) {
    auto text = read_small_file(folder / kPreferencesFileName);
    if (!text) return default_preferences();
    auto preferences = parse_preferences_text(*text);
    return preferences ? std::move(*preferences) : default_preferences();
}

std::expected<void, std::string> save_preferences(const std::filesystem::path& folder,
                                                  const DesktopPreferences& preferences) {
    auto encoded = encode_preferences_file(preferences);
    if (!encoded) return std::unexpected(std::move(encoded.error()));
    std::lock_guard lock(save_mutex());
    auto file = write_target(folder / kPreferencesFileName);
    // Must come before the replacement, which would destroy the old content; if the move fails,
    // the save stops here.
    if (auto kept = keep_unreadable_aside(file); !kept) return kept;
    auto written = platform::replace_file_atomically(file, *encoded);
    if (!written) return std::unexpected(written.error().text());
    return {};
}

DesktopPreferences load_desktop_preferences() {
    // An empty folder joined with the file name gives the bare name, a path relative to the
    // working folder.
    return load_preferences(data_dir_location().value_or(std::filesystem::path()));
}

std::expected<void, std::string> save_desktop_preferences(const DesktopPreferences& preferences) {
    auto folder = data_dir_location();
    if (!folder) return std::unexpected(std::string("no data dir"));
    return save_preferences(*folder, preferences);
}

void remove_app_from_list(DesktopPreferences& preferences, std::string_view lowercase_name) {
    // Only the stored entries are lower-cased: "radio" removes both "Radio" and "RADIO", while
    // "Radio" as the argument matches nothing.
    std::erase_if(preferences.silenced_apps,
                  [&](const std::string& app) { return unicode_lowercase(app) == lowercase_name; });
}

}  // namespace vantrel::app
