/*
 * Holds the page's command contract as one constant array and measures registrations against it. A
 * signature enters registration_fault, which finds the row by exact name, then compares the kind
 * and the parameters, and returns the text of the first mismatch or nothing. The rows are built
 * with small helpers that fix a parameter's type and whether it is optional. The table and the
 * rows found in it are handed out as views of that array, which is constant and lasts as long as
 * the program, so callers may keep them.
 */
#include "commands/command_table.h"

#include <algorithm>

#include <fmt/format.h>

namespace vantrel::commands {
namespace {

// Short names so that a row below fits on one line. A row that stops before its fourth field keeps
// CommandNeeds::Core, so only the Window rows have to say so.
constexpr CommandKind Sync = CommandKind::Sync;
constexpr CommandKind Task = CommandKind::Task;
constexpr CommandNeeds Window = CommandNeeds::Window;

// These helpers fix the type and the optional flag that arg_spec must arrive at for the registered
// C++ type: text matches std::string, optional_text matches std::optional<std::string>. The key is
// a view, so it has to be a string literal or something else that outlives the table.
constexpr ArgSpec text(std::string_view key) { return {key, ArgType::Text, false}; }
constexpr ArgSpec optional_text(std::string_view key) { return {key, ArgType::Text, true}; }
constexpr ArgSpec boolean(std::string_view key) { return {key, ArgType::Boolean, false}; }
constexpr ArgSpec optional_boolean(std::string_view key) { return {key, ArgType::Boolean, true}; }
// Number pairs with double and Integer with std::int64_t. The two are different types to the
// comparison, so a body taking std::int64_t does not match a row written with number().
constexpr ArgSpec number(std::string_view key) { return {key, ArgType::Number, false}; }
constexpr ArgSpec optional_integer(std::string_view key) { return {key, ArgType::Integer, true}; }
// Matches only a record type whose ArgDecoder specialisation has ArgType::Preferences as its
// `type`. A type without a decoder comes out of arg_spec as Other and fails the comparison.
constexpr ArgSpec preferences(std::string_view key) { return {key, ArgType::Preferences, false}; }

// clang-format off
constexpr CommandSpec kCommands[] = {
    // Recording.
    {"start_record", Task, {optional_text("mode"), optional_text("token"), optional_text("title")}},
    {"stop_record", Task, {optional_text("token"), optional_text("title")}},
    {"cancel_record", Task},
    {"get_status", Task},
    {"pause_record", Sync},
    {"resume_record", Sync},
    {"start_system_audio", Task},
    {"stop_system_audio", Task},

    // Readings and settings of the recording engine.
    {"is_paused", Sync},
    {"quick_online_check", Sync},
    {"get_mic_audio_level", Sync},
    {"get_system_audio_level", Sync},
    {"get_last_wake_ms", Sync},
    {"get_recording_health_counters", Sync},
    {"dismiss_end_of_meeting_suggestion", Sync},
    {"list_audio_devices", Sync},
    {"has_system_audio_permission", Sync},
    {"request_system_audio_permission", Sync},

    // The job queue and the recovery.
    {"list_jobs", Task},
    {"delete_job", Task, {text("jobId")}},
    {"export_job", Task, {text("jobId")}},
    {"purge_successful", Task},
    {"get_queue_storage_summary", Task},
    {"retry_queue", Task},
    {"retry_single_job", Task, {text("jobId")}},
    {"take_recovery_summary", Task},
    {"take_queue_load_warning", Sync},

    // The foundation.
    {"log_write", Sync, {text("level"), text("message")}},
    {"log_export", Sync},
    {"startup_mark", Sync, {text("label")}},
    {"get_startup_profile", Sync},
    {"secure_get", Sync, {text("key")}},
    {"secure_set", Sync, {text("key"), text("value")}},
    {"secure_delete", Sync, {text("key")}},
    {"get_desktop_preferences", Sync},
    {"set_desktop_preferences", Sync, {preferences("preferences")}},
    {"open_path_in_finder", Sync, {text("path")}},
    {"quit_application", Sync},
    {"restart_app", Sync},

    // The backend client.
    {"set_active_user_token", Sync, {optional_text("token")}},
    {"read_dropped_audio_file", Sync, {text("path")}},

    // Desktop integration.
    {"get_active_call_state", Sync},
    {"get_active_video_app", Sync},
    {"silence_app_notifications", Sync, {text("appName")}},
    {"unsilence_app_notifications", Sync, {text("appName")}},
    {"snooze_app_notifications", Sync, {text("appName"), optional_integer("minutes")}},
    {"record_notification_decline", Sync, {text("appName")}},
    {"notify_transcription_complete", Sync, {text("title")}},
    {"consume_pending_upcoming_click", Sync},
    {"apply_main_window_close", Sync, {}, Window},
    {"minimize_to_tray", Sync, {}, Window},
    {"exit_compact_mode", Sync, {}, Window},
    {"enter_compact_mode", Sync, {}, Window},
    {"start_window_drag", Sync, {}, Window},
    {"save_large_window_state", Sync, {}, Window},
    {"is_floating_pill_open", Sync, {}, Window},
    {"open_floating_pill_cmd", Sync, {}, Window},
    {"close_floating_pill_cmd", Sync, {}, Window},
    {"resize_floating_canvas", Sync, {number("width"), number("height")}, Window},
    {"set_floating_pill_enabled", Sync, {boolean("enabled")}, Window},
    {"set_floating_pill_position", Sync, {number("relX"), number("relY")}, Window},
    {"set_floating_pill_sounds", Sync, {boolean("enabled")}},
    {"get_floating_pill_sounds", Sync},
    {"set_recording_active", Sync, {boolean("active"), optional_boolean("paused")}, Window},
    {"set_recording_shortcut", Sync, {text("key")}, Window},
    {"start_oauth_listener", Sync},
    {"get_autostart_enabled", Sync},
    {"set_autostart_enabled", Sync, {boolean("enabled")}},
    {"open_system_settings", Sync, {text("kind")}},
    {"request_mic_permission", Sync},
    {"image_cache_get", Sync, {text("url")}},
    {"image_cache_put", Sync, {text("url"), text("dataBase64"), text("mime")}},
    {"image_cache_clear", Sync},
    {"image_cache_stats", Sync},

    // Notices and the system.
    {"notify_frontend_ready", Sync},
    {"get_session_nonce", Sync},
    {"send_native_notification", Sync, {text("title"), text("body"), optional_text("identifier")}},
    {"cancel_native_notification", Sync, {text("identifier")}},
    {"schedule_native_notification", Sync, {text("title"), text("body"), text("identifier"), number("fireInSeconds")}},
    {"request_notif_permission", Task},
    {"notify_mic_activity", Task, {optional_text("appName")}},
    {"get_available_disk_space_mb", Sync},
    {"tcc_status", Task, {text("kind")}},
};
// clang-format on

// The contract knows two kinds: tasks, and synchronous commands however the
// dispatcher runs them.
bool is_task(CommandKind kind) { return kind == CommandKind::Task; }
const char* kind_name(CommandKind kind) { return is_task(kind) ? "a task" : "synchronous"; }

// Writes a parameter list for the fault text: the row of snooze_app_notifications gives "(appName
// text, minutes integer optional)", and an empty list gives "no parameters".
std::string describe_params(std::span<const ArgSpec> params) {
    if (params.empty()) return "no parameters";
    std::string text;
    for (const ArgSpec& arg : params) {
        // The text is still empty only before the first parameter, so the comma falls between
        // entries and not in front of them.
        if (!text.empty()) text += ", ";
        text += describe(arg);
    }
    return "(" + text + ")";
}

}  // namespace

// Cuts the fixed array at the first entry without a key. With two parameters set, entries 2 and 3
// have empty keys and the span has length 2; with all four set, the search runs to the end and the
// span covers the array. A keyless entry in the middle would hide those after it. The span points
// into this spec and must not outlive it.
std::span<const ArgSpec> CommandSpec::params() const {
    auto used = std::ranges::find_if(args, [](const ArgSpec& arg) { return arg.key.empty(); });
    return {args.begin(), used};
}

std::span<const CommandSpec> command_table() { return kCommands; }

// Linear search by exact, case-sensitive name. If two rows had the same name, the first would be
// found and the second would have no effect, so names must stay unique.
const CommandSpec* find_command_spec(std::string_view name) {
    auto found = std::ranges::find(kCommands, name, &CommandSpec::name);
    return found == std::end(kCommands) ? nullptr : &*found;
}

std::optional<std::string> registration_fault(const CommandSignature& command) {
    // The name comes first because the later comparisons need a row to compare with.
    const CommandSpec* spec = find_command_spec(command.name);
    if (spec == nullptr) return fmt::format("command {} is not one of the page's commands", command.name);
    // Both kinds are reduced to task or not before they are compared, so a Serial registration
    // satisfies a Sync row. A command can thus move to the serial lane without a change to the
    // table.
    if (is_task(command.kind) != is_task(spec->kind))
        return fmt::format("command {} is registered as {}; the page's contract has it as {}", command.name,
                           kind_name(command.kind), kind_name(spec->kind));
    // A signature without a parameter list, as add_raw makes it, skips this comparison. An empty
    // list is not skipped: it matches only a row without parameters. Key, type and optional flag
    // must agree position by position, so registering resize_floating_canvas with "height" before
    // "width" is a fault.
    if (command.params && !std::ranges::equal(*command.params, spec->params()))
        return fmt::format("command {} is registered with {}; the page's contract has {}", command.name,
                           describe_params(*command.params), describe_params(spec->params()));
    return std::nullopt;
}

// Only formats the text; it does not look at CommandSpec::needs, so the caller decides when this
// answer applies.
std::string needs_window_text(std::string_view name) {
    return fmt::format("Command {} needs a window; the harness has none", name);
}

}  // namespace vantrel::commands
