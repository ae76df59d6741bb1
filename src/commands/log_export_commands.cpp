/*
 * Builds the diagnostic text for the page from the app's log export and a fresh list of the
 * microphones. The list is taken anew on each call and passed in as a report.
 */
#include "commands/log_export_commands.h"

#include <string_view>

#include "app/log_export.h"
#include "audio/recorder_log.h"
#include "platform/pulse_devices.h"

namespace vantrel::commands {
namespace {

// Both names are constants, so a change to just one of them stops the build.
static_assert(std::string_view(audio::kRecorderLogFileName) == app::kExportedRecorderLogName,
              "the export reads the recorder's log under the name it is written");

// The microphones as the device list shows them (monitors left out).
app::AudioInputsReport audio_inputs_report() {
    // `inputs` starts as an empty list rather than an error, so the loop can append to it, and a
    // computer without microphones reports an empty list.
    app::AudioInputsReport report{std::nullopt, std::vector<std::string>()};
    auto devices = platform::list_input_devices();
    if (!devices) {
        // A failed listing becomes part of the report; the export still runs.
        report.inputs = std::unexpected(devices.error());
        return report;
    }
    for (const auto& device : *devices) {
        if (device.is_default) report.default_input = device.name;
        report.inputs->push_back(device.name);
    }
    return report;
}

}  // namespace

void register_log_export_commands(CommandDispatcher& dispatcher) {
    dispatcher.add<>("log_export", CommandKind::Sync, {}, []() -> CommandReply {
        auto text = app::log_export(audio_inputs_report());
        if (!text) return std::unexpected(text.error());
        return Json(std::move(*text));
    });
}

}  // namespace vantrel::commands
