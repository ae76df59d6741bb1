#pragma once
// System-audio capture: what the computer plays (the other participants of
// a meeting), recorded from the monitor of the sound server's default output
// on a thread of its own, into a 16-bit WAV file with the output's own rate
// and channel count.
//
// - The capture binds to the output that is the default when it starts and
//   stays on it. When the default output changes during the capture, the
//   user is told once per start through report_mic_error (the other
//   participants are no longer recorded) and the change time is noted.
// - While the recording is paused the file gets silence of the same length
//   (the other participants are not recorded), and a capture that ends
//   paused ends where its last pause began (track_file.h).
// - Silence is written as zeros and holes in the stream are filled with
//   zeros; while the output is suspended (no data flows at all) the thread
//   writes silence at the real-time rate. What the stream lost because the
//   thread fell behind by more than its ring holds (file writes that stalled
//   for seconds) is written as zeros at its place, counted with the
//   microphone's lost samples (capture_state.h) and reported to the user
//   with the slow-writing warning, once for each stall of the disk, unless
//   the microphone or the disk watcher told of it first (disk_stall.h). The
//   system track therefore always keeps the length of the recording, which
//   the merge relies on.
// - The thread counts the buffers it receives and the bytes it writes
//   (capture_state.h: loopback_health) for the stall watchdog.
// - The file gets the captured audio at least every 250 ms and reaches the
//   disk, with its header's sizes, at least every second (track_file.h).
// - A failed file write (a full disk) reaches the user once a recording
//   through report_mic_error, as on the microphone's side; the capture goes
//   on trying. A failure of the stream ends the thread (the file is
//   finalised up to there); it is printed when the capture is stopped. The
//   watchdog notices such a capture by its file no longer growing.
// - The default output is checked every 3 s by a thread of its own that
//   ends with the capture, so that slow server queries never hold up the
//   capture loop.

#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "app/app_error.h"
#include "app/tasks.h"
#include "recording/disk_stall.h"

namespace vantrel::platform {
class CaptureSource;
}
namespace vantrel::audio {
class WavWriter;
}

namespace vantrel::recording {

// The capture thread's answer to the start: success, or the failure text.
using LoopbackInitResult = std::expected<void, std::string>;
inline constexpr std::chrono::seconds kLoopbackInitTimeout{10};
inline constexpr const char* kLoopbackInitTimeoutText = "Loopback thread init timeout";

class SystemAudioError {
public:
    enum class Kind { AlreadyRecording, NotRecording, InitError };
    static SystemAudioError already_recording() { return SystemAudioError(Kind::AlreadyRecording, {}); }
    static SystemAudioError not_recording() { return SystemAudioError(Kind::NotRecording, {}); }
    static SystemAudioError init_error(std::string detail) {
        return SystemAudioError(Kind::InitError, std::move(detail));
    }

    Kind kind() const { return kind_; }
    // "Already recording", "Not recording", "Failed to initialize: {}".
    std::string text() const;
    // The variant's name, with its text in parentheses and quotes:
    // InitError("No default output: ...").
    std::string diagnostic() const;

private:
    SystemAudioError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}
    Kind kind_;
    std::string detail_;
};

class SystemAudioCapture {
public:
    virtual ~SystemAudioCapture() = default;
    virtual bool has_permission() = 0;
    virtual std::expected<bool, SystemAudioError> request_permission() = 0;
    virtual std::expected<void, SystemAudioError> start(const std::filesystem::path& path) = 0;
    // The path of the file written, handed back once.
    virtual std::expected<std::optional<std::filesystem::path>, SystemAudioError> stop() = 0;
    virtual bool is_recording() = 0;
};

// The capture on the sound server's monitor of the default output.
class PulseLoopbackCapture final : public SystemAudioCapture {
public:
    // `stalls` is the recorder's (disk_stall.h), and `paused` its paused
    // flag (silence is written while it is up); a capture of its own gets
    // its own, never paused.
    explicit PulseLoopbackCapture(
        std::shared_ptr<DiskStalls> stalls = std::make_shared<DiskStalls>(),
        std::shared_ptr<const std::atomic<bool>> paused = std::make_shared<std::atomic<bool>>(false),
        std::chrono::milliseconds init_timeout = kLoopbackInitTimeout)
        : stalls_(std::move(stalls)), paused_(std::move(paused)), init_timeout_(init_timeout) {}
    // A running capture is stopped first.
    ~PulseLoopbackCapture() override;

    // The sound server needs no permission to record its monitors.
    bool has_permission() override { return true; }
    std::expected<bool, SystemAudioError> request_permission() override { return true; }
    // Connects to the sound server and finds its default output, then starts
    // the thread on that connection and waits (at most the init time-out)
    // until the thread has created the file and the stream runs. A failure
    // there is the start's InitError; the thread then leaves no file. A
    // thread that did not answer in time is given up (its flag lowered) and
    // joined when this object goes.
    std::expected<void, SystemAudioError> start(const std::filesystem::path& path) override;
    std::expected<std::optional<std::filesystem::path>, SystemAudioError> stop() override;
    bool is_recording() override { return running_->load(); }

private:
    std::shared_ptr<DiskStalls> stalls_;
    std::shared_ptr<const std::atomic<bool>> paused_;
    std::chrono::milliseconds init_timeout_;
    std::optional<std::filesystem::path> output_path_;
    std::shared_ptr<std::atomic<bool>> running_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::optional<std::string>> thread_failure_;
    std::optional<app::SupervisedThread> thread_;
};

// A PulseLoopbackCapture that marks its writes in `stalls` and records
// silence while `paused` is up.
std::unique_ptr<SystemAudioCapture> create_system_audio_capture(
    std::shared_ptr<DiskStalls> stalls,
    std::shared_ptr<const std::atomic<bool>> paused = std::make_shared<std::atomic<bool>>(false));

// The capture loop, from an open source into the open file, until `running`
// drops or stop is requested; the failure when the stream ended early.
// While `paused` is up the file gets silence of the same length; a capture
// that ends paused ends where that pause began.
std::expected<void, std::string> run_loopback_loop(platform::CaptureSource& source, audio::WavWriter& writer,
                                                   const std::atomic<bool>& running, const std::atomic<bool>& paused,
                                                   DiskStalls& stalls, std::stop_token stop);

inline constexpr const char* kOutputChangedText =
    "La sortie audio par défaut a changé pendant l'enregistrement. L'audio système reste capté sur l'ancienne "
    "sortie : la voix des autres interlocuteurs n'est plus enregistrée.";

// The capture object of the application state, behind its own lock, with
// the last answer of the permission checks.
class SystemAudioAccess {
public:
    explicit SystemAudioAccess(std::unique_ptr<SystemAudioCapture> capture) : capture_(std::move(capture)) {}

    // false without a capture object; else its answer, which is also stored.
    bool has_system_audio_permission();
    // The answer (stored), or the SystemAudio application error.
    std::expected<bool, app::AppError> request_system_audio_access();
    bool system_audio_permission() const { return permission_.load(); }
    // Runs `use` on the capture object (null when there is none) with the
    // lock held: the operations built on this object go through here.
    template <typename Use>
    decltype(auto) with_capture(Use&& use) {
        std::lock_guard lock(mutex_);
        return use(capture_.get());
    }

private:
    std::mutex mutex_;
    std::unique_ptr<SystemAudioCapture> capture_;
    std::atomic<bool> permission_{false};
};

}  // namespace vantrel::recording
