/*
 * Answers the page's notification and permission commands. The notification bodies reply null at
 * once, the permission request replies a fixed number, and the microphone notice is turned into an
 * event. Only the "mic" permission query asks another layer for its answer.
 */
#include "commands/notice_commands.h"

#include <optional>
#include <string>

#include "app/event_sink.h"
#include "desktop/microphone_consent.h"

namespace vantrel::commands {
namespace {

using Text = std::optional<std::string>;

// The permission codes: 1 is denied, 3 is not denied.
constexpr int kPermissionNotDenied = 3;

}  // namespace

void register_notice_commands(CommandDispatcher& dispatcher) {
    dispatcher.add<std::string, std::string, Text>(
        "send_native_notification", CommandKind::Sync, {"title", "body", "identifier"},
        [](std::string, std::string, Text) -> CommandReply { return nullptr; });
    dispatcher.add<std::string>("cancel_native_notification", CommandKind::Sync, {"identifier"},
                                [](std::string) -> CommandReply { return nullptr; });
    dispatcher.add<std::string, std::string, std::string, double>(
        "schedule_native_notification", CommandKind::Sync, {"title", "body", "identifier", "fireInSeconds"},
        [](std::string, std::string, std::string, double) -> CommandReply { return nullptr; });
    // Replies 0 without asking the user or the desktop anything.
    dispatcher.add<>("request_notif_permission", CommandKind::Task, {}, []() -> CommandReply { return 0; });

    dispatcher.add<Text>("notify_mic_activity", CommandKind::Task, {"appName"}, [](Text app_name) -> CommandReply {
        // A missing app name is sent as an empty string, so listeners get a string either way. The
        // reply is false in both cases.
        emit_event("mic-activity-detected", app_name.value_or(""));
        return false;
    });
    // Only "mic" (exactly) is asked about; every other kind is not denied.
    dispatcher.add<std::string>("tcc_status", CommandKind::Task, {"kind"}, [](std::string kind) -> CommandReply {
        // Both branches are int, so the reply is a number either way. The comparison is
        // case-sensitive: "mic" gives the consent status, while "Mic" or "camera" gives 3.
        return kind == "mic" ? int{desktop::microphone_consent_status()} : kPermissionNotDenied;
    });
}

}  // namespace vantrel::commands
