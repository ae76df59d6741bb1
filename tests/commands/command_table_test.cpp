// The command table against the page's contract, and the registrations of
// the core against the table.

#include "commands/command_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/all_commands.h"
#include "commands/worker_pool.h"
#include "idle_app_state.h"
#include "support/scratch_folder.h"

namespace vantrel::commands {
namespace {

// The page's contract, one command a line: name, kind, then each
// page-supplied parameter with its type ("?" when optional).
const std::vector<std::string> kContract = {
    "start_record task mode text? token text? title text?",
    "stop_record task token text? title text?",
    "cancel_record task",
    "get_status task",
    "pause_record sync",
    "resume_record sync",
    "start_system_audio task",
    "stop_system_audio task",
    "is_paused sync",
    "quick_online_check sync",
    "get_mic_audio_level sync",
    "get_system_audio_level sync",
    "get_last_wake_ms sync",
    "get_recording_health_counters sync",
    "dismiss_end_of_meeting_suggestion sync",
    "list_audio_devices sync",
    "has_system_audio_permission sync",
    "request_system_audio_permission sync",
    "list_jobs task",
    "delete_job task jobId text",
    "export_job task jobId text",
    "purge_successful task",
    "get_queue_storage_summary task",
    "retry_queue task",
    "retry_single_job task jobId text",
    "take_recovery_summary task",
    "take_queue_load_warning sync",
    "log_write sync level text message text",
    "log_export sync",
    "startup_mark sync label text",
    "get_startup_profile sync",
    "secure_get sync key text",
    "secure_set sync key text value text",
    "secure_delete sync key text",
    "get_desktop_preferences sync",
    "set_desktop_preferences sync preferences DesktopPreferences",
    "open_path_in_finder sync path text",
    "quit_application sync",
    "restart_app sync",
    "set_active_user_token sync token text?",
    "read_dropped_audio_file sync path text",
    "get_active_call_state sync",
    "get_active_video_app sync",
    "silence_app_notifications sync appName text",
    "unsilence_app_notifications sync appName text",
    "snooze_app_notifications sync appName text minutes integer?",
    "record_notification_decline sync appName text",
    "notify_transcription_complete sync title text",
    "consume_pending_upcoming_click sync",
    "apply_main_window_close sync",
    "minimize_to_tray sync",
    "exit_compact_mode sync",
    "enter_compact_mode sync",
    "start_window_drag sync",
    "save_large_window_state sync",
    "is_floating_pill_open sync",
    "open_floating_pill_cmd sync",
    "close_floating_pill_cmd sync",
    "resize_floating_canvas sync width number height number",
    "set_floating_pill_enabled sync enabled boolean",
    "set_floating_pill_position sync relX number relY number",
    "set_floating_pill_sounds sync enabled boolean",
    "get_floating_pill_sounds sync",
    "set_recording_active sync active boolean paused boolean?",
    "set_recording_shortcut sync key text",
    "start_oauth_listener sync",
    "get_autostart_enabled sync",
    "set_autostart_enabled sync enabled boolean",
    "open_system_settings sync kind text",
    "request_mic_permission sync",
    "image_cache_get sync url text",
    "image_cache_put sync url text dataBase64 text mime text",
    "image_cache_clear sync",
    "image_cache_stats sync",
    "notify_frontend_ready sync",
    "get_session_nonce sync",
    "send_native_notification sync title text body text identifier text?",
    "cancel_native_notification sync identifier text",
    "schedule_native_notification sync title text body text identifier text fireInSeconds number",
    "request_notif_permission task",
    "notify_mic_activity task appName text?",
    "get_available_disk_space_mb sync",
    "tcc_status task kind text",
};

// The commands that run as tasks, as the contract lists them.
const std::set<std::string> kTaskCommands = {
    "start_record",
    "stop_record",
    "cancel_record",
    "get_status",
    "start_system_audio",
    "stop_system_audio",
    "list_jobs",
    "delete_job",
    "export_job",
    "purge_successful",
    "get_queue_storage_summary",
    "retry_queue",
    "retry_single_job",
    "take_recovery_summary",
    "request_notif_permission",
    "notify_mic_activity",
    "tcc_status",
};

// The fallback word appears in no contract line, so a type added to ArgType without a word here
// fails the comparison with kContract as soon as the table uses it.
std::string type_word(ArgType type) {
    switch (type) {
        case ArgType::Text: return "text";
        case ArgType::Boolean: return "boolean";
        case ArgType::Number: return "number";
        case ArgType::Integer: return "integer";
        case ArgType::Preferences: return "DesktopPreferences";
        default: return "?type";
    }
}

// Writes a table entry in the form of kContract. The question mark follows the type, not the name:
// snooze_app_notifications gives "snooze_app_notifications sync appName text minutes integer?".
std::string contract_line(const CommandSpec& spec) {
    std::string line = std::string(spec.name) + (spec.kind == CommandKind::Sync ? " sync" : " task");
    for (const ArgSpec& arg : spec.params())
        line += " " + std::string(arg.key) + " " + type_word(arg.type) + (arg.optional ? "?" : "");
    return line;
}

TEST(CommandTable, IsThePagesContract) {
    std::vector<std::string> table;
    for (const CommandSpec& spec : command_table()) table.push_back(contract_line(spec));
    // Compares whole lists, so the order of the table counts too: a command moved in one place has
    // to move in the other.
    EXPECT_EQ(table, kContract);

    std::size_t tasks = 0;
    // A set drops repeats, so a name listed twice would leave it short of 83.
    std::set<std::string_view> names;
    for (const CommandSpec& spec : command_table()) {
        names.insert(spec.name);
        if (spec.kind == CommandKind::Task) {
            ++tasks;
            // Checks one direction only. With distinct names and the count of 17 below, it follows
            // that the tasks in the table are exactly those of kTaskCommands.
            EXPECT_TRUE(kTaskCommands.contains(std::string(spec.name))) << spec.name;
        }
        // Compares addresses: the lookup must return the table's own entry, not a copy or another
        // entry with the same name.
        EXPECT_EQ(find_command_spec(spec.name), &spec);
    }
    EXPECT_EQ(names.size(), 83u) << "the names are distinct";
    EXPECT_EQ(tasks, 17u);
    EXPECT_EQ(command_table().size() - tasks, 66u);

    // Lookup is by exact name: a capital letter, a space at either end, an empty name and a prefix
    // all find nothing.
    for (const char* name : {"Get_status", "get_status ", " get_status", "", "plugin:get_status"})
        EXPECT_EQ(find_command_spec(name), nullptr) << '"' << name << '"';
}

// Registrations that leave the contract are refused when made, with a text
// that says what differs.
TEST(CommandTable, RegistrationsOutsideTheContractAreRefused) {
    WorkerPool pool(1);
    CommandDispatcher dispatcher(pool);
    // Must come before the first add, since the check runs inside add and its fault leaves from
    // there as an exception.
    dispatcher.check_registrations_with(registration_fault);
    // Takes any arguments, so one body fits registrations with different parameter types.
    auto body = [](auto&&...) -> CommandReply { return nullptr; };
    // Returns the text of the logic_error, or an empty text when the registration went through.
    // Another kind of exception is not caught and fails the test.
    auto refusal = [](auto&& registration) -> std::string {
        try {
            registration();
        } catch (const std::logic_error& fault) {
            return fault.what();
        }
        return "";
    };
    // Name and parameters are right here, so only the kind can be the cause. The cases after it
    // change one thing after another: the spelling of a key, whether it is optional, the type
    // together with the number of parameters, and last the name.
    EXPECT_EQ(refusal([&] { dispatcher.add<std::string>("delete_job", CommandKind::Sync, {"jobId"}, body); }),
              "command delete_job is registered as synchronous; the page's contract has it as a task");
    EXPECT_EQ(refusal([&] { dispatcher.add<std::string>("delete_job", CommandKind::Task, {"job_id"}, body); }),
              "command delete_job is registered with (job_id text); the page's contract has (jobId text)");
    EXPECT_EQ(
        refusal([&] { dispatcher.add<std::string>("set_active_user_token", CommandKind::Sync, {"token"}, body); }),
        "command set_active_user_token is registered with (token text); the page's contract has (token text "
        "optional)");
    // The parameter types come from the template arguments: std::int64_t reads as integer, where
    // the contract has number, and the missing height shows in the same text.
    EXPECT_EQ(
        refusal([&] { dispatcher.add<std::int64_t>("resize_floating_canvas", CommandKind::Sync, {"width"}, body); }),
        "command resize_floating_canvas is registered with (width integer); the page's contract has (width "
        "number, height number)");
    EXPECT_EQ(refusal([&] { dispatcher.add<>("get_status_now", CommandKind::Task, {}, body); }),
              "command get_status_now is not one of the page's commands");
    // A refused registration leaves no trace, which is also why delete_job can be added properly
    // just below.
    EXPECT_TRUE(dispatcher.commands().empty()) << "nothing refused is registered";

    EXPECT_EQ(refusal([&] { dispatcher.add<std::string>("delete_job", CommandKind::Task, {"jobId"}, body); }), "");
    // add_raw states no parameters, so there is nothing to compare with jobId and the registration
    // passes on its name and kind. The next test is stricter and wants the parameters of each core
    // command to be known.
    EXPECT_EQ(refusal([&] {
                  dispatcher.add_raw("export_job", CommandKind::Task,
                                     [](const Json&, const CallContext&) -> CommandReply { return nullptr; });
              }),
              "");
    EXPECT_EQ(dispatcher.commands().size(), 2u);
}

// Every command the core registers is the contract's, with its kind and
// parameters; the contract's commands that no one registers yet are listed.
TEST(CommandTable, TheCoreRegistersWithinTheContract) {
    testing::ScratchFolder folder;
    // The folder is declared before the state and therefore destroyed after it.
    auto state = idle_app_state(folder);
    WorkerPool pool(1);
    CommandDispatcher dispatcher(pool);
    dispatcher.check_registrations_with(registration_fault);
    // With the check installed, a single registration outside the contract throws here, and the
    // ASSERT ends the test before the loops look at a half-filled dispatcher.
    ASSERT_NO_THROW(register_all_commands(dispatcher, state));

    std::vector<std::string> not_registered;
    // Goes from the table to the dispatcher. A command the core lacks is only collected for the
    // printout; what fails the test is a registered command whose entry says it needs more than
    // the core.
    for (const CommandSpec& spec : command_table()) {
        if (dispatcher.has(spec.name)) {
            EXPECT_EQ(spec.needs, CommandNeeds::Core) << spec.name << " needs a window, yet the core registers it";
        } else {
            not_registered.emplace_back(spec.name);
        }
    }
    // The other direction, from the dispatcher to the table. The fault is asked for again on the
    // stored signature, where nullopt means that it agrees with the contract.
    for (const CommandSignature& command : dispatcher.commands()) {
        EXPECT_EQ(registration_fault(command), std::nullopt);
        // Needed besides the line above, because a command added with add_raw shows no fault even
        // though its parameters are unknown.
        EXPECT_TRUE(command.params.has_value()) << command.name << " is registered without its parameters";
    }
    // Printed and not asserted, so the gap stays visible in the test output without failing the
    // run.
    std::cout << dispatcher.commands().size() << " of the " << command_table().size()
              << " commands are registered in the core; not yet:";
    for (const auto& name : not_registered) std::cout << ' ' << name;
    std::cout << '\n';
    // Asked for while everything is still alive; afterwards the locals go in reverse order, the
    // dispatcher and the pool before the state and its folder.
    state->request_shutdown();
}

}  // namespace
}  // namespace vantrel::commands
