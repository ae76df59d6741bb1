/*
 * Starts, stops and reports a system audio capture that runs by itself. Each operation on the
 * capture object is a lambda given to with_capture, and each lambda handles a null capture first.
 * A start finds a free name, starts the capture on it and then notes the path in running_file; a
 * stop clears that note. The running file is answered from running_file alone, without going
 * through the capture object.
 */
#include "recording/standalone_system_audio.h"

#include <fmt/format.h>

#include <chrono>
#include <string>

#include "app/locked.h"
#include "app/utc_time.h"
#include "platform/files.h"

namespace vantrel::recording {
namespace {

constexpr const char* kNotAvailable = "System audio capture not available";
constexpr int kMaxNameAttempts = 1000;

// Set while a stand-alone capture writes its file.
app::Locked<std::optional<std::filesystem::path>> running_file;

std::filesystem::path free_file_name(const std::filesystem::path& audio_dir) {
    const std::string stamp = app::format_local_time(std::chrono::system_clock::now(), "%Y%m%d_%H%M%S");
    std::filesystem::path path = audio_dir / fmt::format("system_audio_{}.wav", stamp);
    // Each round tests the name built before it: with the plain name and "-2" taken, n = 2 builds
    // "-2", n = 3 builds "-3", and the test at n = 4 finds that one free.
    for (int n = 2; n <= kMaxNameAttempts && platform::path_exists(path); ++n)
        path = audio_dir / fmt::format("system_audio_{}-{}.wav", stamp, n);
    return path;
}

}  // namespace

std::expected<std::filesystem::path, app::AppError> start_standalone_system_audio(
    SystemAudioAccess& access, const std::filesystem::path& audio_dir) {
    return access.with_capture([&](SystemAudioCapture* capture) -> std::expected<std::filesystem::path, app::AppError> {
        if (capture == nullptr) return std::unexpected(app::AppError::system_audio(kNotAvailable));
        const std::filesystem::path path = free_file_name(audio_dir);
        auto started = capture->start(path);
        if (!started) return std::unexpected(app::AppError::system_audio(started.error().text()));
        // Set after the start succeeded, so a failed start leaves the value as it was.
        running_file.set(path);
        return path;
    });
}

std::expected<std::optional<std::filesystem::path>, app::AppError> stop_standalone_system_audio(
    SystemAudioAccess& access) {
    return access.with_capture(
        [](SystemAudioCapture* capture) -> std::expected<std::optional<std::filesystem::path>, app::AppError> {
            if (capture == nullptr) return std::optional<std::filesystem::path>();
            auto stopped = capture->stop();
            // Cleared before the result is looked at: a stop that fails leaves no running file
            // either.
            running_file.set(std::nullopt);
            if (!stopped) return std::unexpected(app::AppError::system_audio(stopped.error().text()));
            return std::move(*stopped);
        });
}

std::optional<std::filesystem::path> running_standalone_system_audio_file() { return running_file.get(); }

SystemAudioStatus system_audio_status(SystemAudioAccess& access) {
    return access.with_capture([](SystemAudioCapture* capture) {
        return SystemAudioStatus{capture != nullptr, capture != nullptr && capture->is_recording()};
    });
}

}  // namespace vantrel::recording
