#pragma once
// The watchers of a running recording: named tasks that start with it, look
// at it on their own rhythm and warn the user through the recording events.
// They only observe; none of them changes the recording.
//
//   task                     runs                first look  then        warns of
//   "sck-audio-watchdog"     with system audio   4 s         every 2 s   a system-audio file that stopped growing
//   "mic-device-watcher"     always              2 s         every 2 s   a new or vanished default microphone
//   "end-of-meeting-watcher" always              60 s        every 10 s  a long silence with no meeting in a call
//   "silent-mic-watcher"     with a microphone   30 s        every 1 s   a microphone silent for its first minute
//   "disk-watcher"           always              1 s         every 1 s   a disk that stopped taking the writes
//
// A system-audio file that stops growing because of the disk (writes that
// wait, or that failed: a full disk) is the disk's fault, not the capture's:
// the watchdog then says nothing; the disk watcher tells a stall once, while
// it lasts, for both tracks (disk_stall.h), and a failed write was told by
// the capture that met it.
//
// The silent-microphone watcher counts recorded time only: its first look
// comes after 30 s outside pauses, and a second it finds paused is no look.
//
// Each watches one recording: it ends at its first look after that
// recording has ended, even when the next one has already started (the
// next one has watchers of its own). Missed ticks are skipped.
//
// The user may silence the end-of-meeting suggestion for five minutes
// (dismiss_end_of_meeting_suggestion); the dismissal is forgotten when an
// end-of-meeting watcher ends.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "app/locked.h"
#include "app/tasks.h"
#include "recording/disk_stall.h"
#include "recording/recorder.h"
#include "recording/recording_events.h"

namespace vantrel::recording {

inline constexpr std::chrono::seconds kSystemAudioFirstLook{4};
inline constexpr std::chrono::seconds kSystemAudioPeriod{2};
inline constexpr std::chrono::seconds kMicDeviceFirstLook{2};
inline constexpr std::chrono::seconds kMicDevicePeriod{2};
inline constexpr std::chrono::seconds kMeetingEndFirstLook{60};
inline constexpr std::chrono::seconds kMeetingEndPeriod{10};
inline constexpr std::chrono::seconds kMicSilenceFirstLook{30};
inline constexpr std::chrono::seconds kMicSilencePeriod{1};
inline constexpr unsigned kMicSilenceLooks = 30;
inline constexpr std::chrono::seconds kDiskFirstLook{1};
inline constexpr std::chrono::seconds kDiskPeriod{1};
// How long a dismissal of the end-of-meeting suggestion holds.
inline constexpr std::int64_t kMeetingEndCooldownMs = 300'000;

inline constexpr const char* kMicSilentText =
    "Votre micro semble muet (aucun son détecté depuis 60s). Vérifiez le bouton mute physique du casque ou les "
    "paramètres système Confidentialité → Micro.";
inline constexpr const char* kSystemAudioStalledText =
    "L'audio système ne semble plus enregistré. Le micro continue mais la voix des autres interlocuteurs peut "
    "manquer.";
// The same without a microphone in the recording.
inline constexpr const char* kSystemOnlyAudioStalledText =
    "L'audio système ne semble plus enregistré. La voix des autres interlocuteurs peut manquer.";

// Where the watched recording stands.
enum class WatchedState {
    Running,
    Ended,     // it ended and the recorder is idle since
    Replaced,  // it ended and a later recording has started
};

// One recording of the recorder, as its watchers follow it: the recorder's
// shared flags and start count, read without its lock, and the recording's
// system-audio file, fixed for its life.
class WatchedRecording {
public:
    // The recording whose number is the count's value now.
    WatchedRecording(std::shared_ptr<const std::atomic<bool>> recording_flag,
                     std::shared_ptr<const std::atomic<bool>> paused_flag,
                     std::shared_ptr<const std::atomic<std::uint64_t>> recording_number,
                     std::shared_ptr<DiskStalls> disk_stalls, std::optional<std::filesystem::path> system_path,
                     bool records_microphone = true);

    WatchedState state() const;
    bool running() const { return state() == WatchedState::Running; }
    bool paused() const { return paused_flag_->load(); }
    const std::optional<std::filesystem::path>& system_path() const { return system_path_; }
    // The recorder's disk stalls (disk_stall.h).
    DiskStalls& disk_stalls() const { return *disk_stalls_; }
    // Whether the recording takes the microphone too (else only the system audio).
    bool records_microphone() const { return records_microphone_; }

private:
    std::shared_ptr<const std::atomic<bool>> recording_flag_;
    std::shared_ptr<const std::atomic<bool>> paused_flag_;
    std::shared_ptr<const std::atomic<std::uint64_t>> recording_number_;
    std::shared_ptr<DiskStalls> disk_stalls_;
    std::uint64_t number_;
    std::optional<std::filesystem::path> system_path_;
    bool records_microphone_ = true;
};

// The recorder's current recording, read under its lock for that moment only.
WatchedRecording watch_running_recording(app::Locked<Recorder, std::timed_mutex>& recorder);

// The default microphone as the sound server describes it.
struct DefaultInputDevice {
    std::string name;                          // as the user sees it; empty when unreadable
    std::optional<std::uint32_t> sample_rate;  // its default rate; nothing when unreadable
};
// Nothing when there is none (or only the monitor of an output), or when the
// server cannot be asked.
std::optional<DefaultInputDevice> query_default_input_device();

// Which meeting application is in a call, if any.
class MeetingAppDetector {
public:
    virtual ~MeetingAppDetector() = default;
    virtual std::optional<std::string> detect_meeting_app() = 0;
};
// Answers "no meeting application" every time (until the desktop's
// detection is given to the watchers).
std::shared_ptr<MeetingAppDetector> no_meeting_app_detector();

// Where the watchers' warnings go: the recording events by default.
struct WatcherReports {
    std::function<void(const std::string& message, bool recoverable)> mic_error = report_mic_error;
    std::function<void(std::uint32_t stagnant_seconds, std::uint64_t last_size_bytes, float audio_level,
                       std::int64_t buffers_received, std::int64_t bytes_written, bool microphone_recording)>
        system_audio_died = report_system_audio_died;
    std::function<void(const std::string& previous, const std::string& current)> mic_device_change =
        report_mic_device_change;
    std::function<void(std::uint32_t silent_seconds, float last_audio_level)> meeting_end_suspected =
        report_meeting_end_suspected;
};

// UTC milliseconds since the Unix epoch.
std::int64_t utc_now_ms();
// The size of a file; 0 when it cannot be read.
std::uint64_t file_size_or_zero(const std::filesystem::path& path);

// What the watchers see besides the recording and the capture's published
// values (capture_state.h): the real world by default; tests put in theirs.
struct WatcherWorld {
    app::TaskClock* clock = &app::steady_task_clock();
    // The end-of-meeting watcher's own time, when it has one (a test build
    // runs its minutes faster); else `clock`.
    std::shared_ptr<app::TaskClock> meeting_end_clock;
    std::function<std::int64_t()> utc_now_ms = recording::utc_now_ms;
    std::function<std::optional<DefaultInputDevice>()> default_input = query_default_input_device;
    std::function<std::uint64_t(const std::filesystem::path&)> file_size = file_size_or_zero;
    // How long the oldest write of a capture thread into its track file has
    // been waiting; when empty, what the recording's disk stalls say
    // (disk_stall.h).
    std::function<std::chrono::milliseconds()> track_write_waiting;
    std::shared_ptr<MeetingAppDetector> meetings = no_meeting_app_detector();
    WatcherReports reports;
};

// The task bodies; each returns when its recording has ended (or at once on
// a stop request, saying nothing).
void watch_mic_silence(const WatchedRecording& recording, const WatcherWorld& world, std::stop_token stop);
void watch_mic_device(const WatchedRecording& recording, const WatcherWorld& world, std::stop_token stop);
void watch_system_audio(const WatchedRecording& recording, const WatcherWorld& world, std::stop_token stop);
void watch_meeting_end(const WatchedRecording& recording, const WatcherWorld& world, std::stop_token stop);
void watch_disk(const WatchedRecording& recording, const WatcherWorld& world, std::stop_token stop);

// Starts the watchers of `recording`, recorded in `mode`, as named tasks in
// the table's order: the watchdog only with system audio, the silence
// watcher only with a microphone.
void start_recording_watchers(const WatchedRecording& recording, AudioMode mode, const WatcherWorld& world = {});

// The end-of-meeting dismissal: UTC milliseconds of the last one, 0 when none.
std::int64_t end_of_meeting_dismissed_at_ms();
// The command's body: the suggestion stays quiet for five minutes from `now_ms`.
void dismiss_end_of_meeting_suggestion(std::int64_t now_ms = utc_now_ms());

}  // namespace vantrel::recording
