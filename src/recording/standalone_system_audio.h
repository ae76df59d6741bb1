#pragma once
// The system audio recorded on its own, apart from the recorder, with the
// application state's capture object: "system_audio_{local %Y%m%d_%H%M%S}.wav"
// in the audio folder.

#include <expected>
#include <filesystem>
#include <optional>

#include "app/app_error.h"
#include "recording/loopback_capture.h"

namespace vantrel::recording {

// The file started, or SystemAudio("System audio capture not available")
// without a capture object, or SystemAudio with the capture's error text.
// A file of that name already there is never replaced: the new one gets a
// "-2", "-3", ... before ".wav".
std::expected<std::filesystem::path, app::AppError> start_standalone_system_audio(
    SystemAudioAccess& access, const std::filesystem::path& audio_dir);

// The file written, nothing without a capture object, or SystemAudio with
// the capture's error text ("Not recording" when none runs).
std::expected<std::optional<std::filesystem::path>, app::AppError> stop_standalone_system_audio(
    SystemAudioAccess& access);

// The file the stand-alone capture is writing now; nothing when none runs.
std::optional<std::filesystem::path> running_standalone_system_audio_file();

// What the status shows of the capture object, read under its lock.
struct SystemAudioStatus {
    bool available = false;  // there is a capture object
    bool recording = false;  // and it is recording
};
SystemAudioStatus system_audio_status(SystemAudioAccess& access);

}  // namespace vantrel::recording
