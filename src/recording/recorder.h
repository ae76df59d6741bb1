#pragma once
// The recorder: one recording at a time, of the microphone, the system audio
// or both, each into its own WAV file in the audio folder ("mic-{name}.wav",
// "system-{name}.wav"). It keeps the pause state and the active (unpaused)
// time, and on stop ends the captures, repairs the headers, merges the two
// tracks ("merged-{name}.wav") and returns the one file that stands for the
// recording.
//
// Not thread-safe: the application keeps the one recorder behind a lock and
// calls every operation with that lock held. The capture threads read the
// recording's flags without it.
//
// Each recording has its own running flag for its microphone thread, so a
// thread given up after a failed or timed-out start can never write into a
// later recording: it ends on its own and is joined when the recorder goes.
//
// Diagnostics go through audio::recorder_log (a few lines to the standard output
// only).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "audio/wav_16k_copy.h"
#include "recording/disk_stall.h"
#include "recording/loopback_capture.h"
#include "recording/mic_capture.h"
#include "recording/pause_clock.h"

namespace vantrel::recording {

enum class AudioMode { MicOnly, SystemOnly, Both };
std::string_view audio_mode_name(AudioMode mode);
// "MicOnly", "SystemOnly", "Both"; nothing for anything else.
std::optional<AudioMode> parse_audio_mode(std::string_view name);

class RecorderError {
public:
    enum class Kind { Audio, AlreadyRecording, SystemAudioNotAvailable };
    static RecorderError audio(std::string detail) { return {Kind::Audio, std::move(detail)}; }
    static RecorderError already_recording() { return {Kind::AlreadyRecording, {}}; }
    static RecorderError system_audio_not_available(std::string detail) {
        return {Kind::SystemAudioNotAvailable, std::move(detail)};
    }

    Kind kind() const { return kind_; }
    const std::string& detail() const { return detail_; }
    // "audio error: {}", "already recording", "system audio not available: {}".
    std::string text() const;
    // The variant's name, with its text in parentheses and quotes.
    std::string diagnostic() const;

    friend bool operator==(const RecorderError&, const RecorderError&) = default;

private:
    RecorderError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}
    Kind kind_;
    std::string detail_;
};

// The desktop preferences' microphone (defaults when they cannot be read).
std::optional<std::string> preferred_mic_from_preferences();

// What the recorder records with and how it tells time. The real ones by
// default; tests put in their own.
struct RecorderDevices {
    std::function<MicThread(std::filesystem::path path, std::optional<std::string> preferred_mic,
                            std::shared_ptr<std::atomic<bool>> running, std::shared_ptr<std::atomic<bool>> paused,
                            std::shared_ptr<DiskStalls> disk_stalls)>
        start_mic = start_mic_thread;
    // The system audio's capture, marking its writes in `disk_stalls` and
    // recording silence while `paused` is up.
    std::function<std::unique_ptr<SystemAudioCapture>(std::shared_ptr<DiskStalls> disk_stalls,
                                                      std::shared_ptr<const std::atomic<bool>> paused)>
        make_loopback = [](std::shared_ptr<DiskStalls> disk_stalls, std::shared_ptr<const std::atomic<bool>> paused) {
            return create_system_audio_capture(std::move(disk_stalls), std::move(paused));
        };
    // The microphone chosen in the desktop preferences.
    std::function<std::optional<std::string>()> preferred_mic = preferred_mic_from_preferences;
    std::chrono::milliseconds mic_init_timeout = kMicInitTimeout;
    std::function<std::chrono::steady_clock::time_point()> now = std::chrono::steady_clock::now;
    // The pauses stop() makes for the captures to flush (150 ms, 200 ms).
    std::chrono::milliseconds settle_after_flag = std::chrono::milliseconds(150);
    std::chrono::milliseconds settle_after_loopback = std::chrono::milliseconds(200);
};

// Where each track of a Both recording starts in the mix, in seconds: the
// one whose capture started later is placed that much later.
struct TrackOffsets {
    double mic = 0.0;
    double system = 0.0;
    friend bool operator==(const TrackOffsets&, const TrackOffsets&) = default;
};

// "%Y%m%d_%H%M%S" local time, "_", the first 8 hexadecimal digits of a fresh
// version-4 UUID.
std::string new_recording_name();

class Recorder {
public:
    explicit Recorder(RecorderDevices devices = {});
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Starts a recording into `audio_dir`; the nominal output path (the
    // system file when the system audio is captured, else the microphone's).
    std::expected<std::filesystem::path, RecorderError> start_with_mode(std::filesystem::path audio_dir,
                                                                        AudioMode mode);
    // Ends the recording; the file that stands for it, or nothing when none
    // was running.
    std::optional<std::filesystem::path> stop();
    // stop(), where the merge of a Both recording also makes the merged
    // file's 16 kHz copy on the way (take_sixteen_k_copy).
    std::optional<std::filesystem::path> stop_making_sixteen_k_copy();
    // Back to idle whatever is held.
    void force_cleanup();

    // The same as the pause clock's (pause_clock()), which callers that
    // must not wait for the recorder's lock use directly.
    void pause();
    void resume();
    bool is_recording() const { return recording_flag_->load(); }
    bool is_paused() const { return paused_flag_->load(); }
    // Whole seconds recorded outside pauses (each closed stretch truncated).
    std::uint64_t active_duration() const;
    AudioMode mode() const { return mode_; }
    // The running recording's track files, each present once its capture
    // started; nothing when idle.
    const std::optional<std::filesystem::path>& mic_path() const { return mic_path_; }
    const std::optional<std::filesystem::path>& system_path() const { return system_path_; }
    // Why the last stop of a Both recording could not merge its two tracks
    // (both then stay on disk and the stop returns one of them); nothing
    // when it merged, or had nothing to merge. Cleared by every start.
    const std::optional<std::string>& last_merge_error() const { return last_merge_error_; }
    // The offsets the last stop's merge placed the tracks at, whether it
    // succeeded or not (a later merge of the kept tracks needs them);
    // nothing when it merged nothing. Cleared by every start.
    const std::optional<TrackOffsets>& last_merge_offsets() const { return last_merge_offsets_; }
    // The 16 kHz copy the last stop_making_sixteen_k_copy's merge made (it
    // waits under its partial name for the merged file to be given up, and
    // is removed when dropped); nothing when it made none. Cleared by every
    // start.
    std::optional<audio::PreparedSixteenKCopy> take_sixteen_k_copy() { return std::exchange(sixteen_k_copy_, {}); }

    // The flags, shared with the capture threads and the watchers.
    std::shared_ptr<std::atomic<bool>> recording_flag() const { return recording_flag_; }
    std::shared_ptr<std::atomic<bool>> paused_flag() const { return paused_flag_; }
    // The pause state and the active time, behind a lock of their own.
    std::shared_ptr<PauseClock> pause_clock() const { return pause_clock_; }
    // Counts the starts: it moves on before the recording flag goes up, so
    // whoever watches one recording tells its end from the next one's start.
    std::shared_ptr<const std::atomic<std::uint64_t>> recording_number() const { return recording_number_; }
    // The stalls of this recorder's disk writes, shared with its captures and
    // the watchers; each start forgets the stalls noted before.
    std::shared_ptr<DiskStalls> disk_stalls() const { return disk_stalls_; }

private:
    struct RunningMic {
        app::SupervisedThread thread;
        std::shared_ptr<std::atomic<bool>> running;  // this thread's own flag
    };

    // Nothing, or the failure text.
    std::expected<void, std::string> start_microphone(const std::filesystem::path& path);
    void end_microphone(bool log);
    std::optional<std::filesystem::path> stop_recording(bool make_sixteen_k_copy);
    std::optional<std::filesystem::path> finish_both(const std::filesystem::path& mic,
                                                     const std::filesystem::path& system, bool make_sixteen_k_copy);
    // `mic` and `system` are the recording's files, present when they exist.
    std::optional<std::filesystem::path> fall_back(const std::optional<std::filesystem::path>& mic,
                                                   const std::optional<std::filesystem::path>& system);

    RecorderDevices devices_;
    AudioMode mode_ = AudioMode::Both;
    std::shared_ptr<std::atomic<bool>> recording_flag_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> paused_flag_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<std::uint64_t>> recording_number_ = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::shared_ptr<DiskStalls> disk_stalls_ = std::make_shared<DiskStalls>();
    std::optional<std::filesystem::path> mic_path_;
    std::optional<std::filesystem::path> system_path_;
    std::optional<std::filesystem::path> output_path_;
    std::optional<std::string> last_merge_error_;
    std::optional<TrackOffsets> last_merge_offsets_;
    std::optional<audio::PreparedSixteenKCopy> sixteen_k_copy_;
    std::unique_ptr<SystemAudioCapture> loopback_;
    std::optional<RunningMic> mic_thread_;
    // Threads of failed starts, flag lowered, joined when the recorder goes.
    std::vector<app::SupervisedThread> abandoned_mic_threads_;
    // Loop-back captures whose start failed; one whose thread is still stuck
    // in its set-up must not hold up the start that gave up on it.
    std::vector<std::unique_ptr<SystemAudioCapture>> abandoned_loopbacks_;
    std::optional<std::chrono::steady_clock::time_point> mic_started_at_;
    std::optional<std::chrono::steady_clock::time_point> system_started_at_;
    std::shared_ptr<PauseClock> pause_clock_ = std::make_shared<PauseClock>(devices_.now, recording_flag_,
                                                                            paused_flag_);
};

}  // namespace vantrel::recording
