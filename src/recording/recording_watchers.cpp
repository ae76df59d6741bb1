/*
 * Follows one recording through polling loops that report when its microphone, its system-audio
 * file, its meeting or its disk passes a limit. watch_running_recording takes a handle on the
 * recording under the recorder's lock, and start_recording_watchers gives each task a copy of it
 * and of the world's functions. A loop waits for its tick, asks the handle whether its own
 * recording still runs, then reads the published levels or asks the world. Counts of bad looks are
 * local to a loop; the dismissal time, the capture's published values and the disk stalls are
 * shared. The handle must be taken once the recording has started, because it keeps the start
 * count it finds.
 */
#include "recording/recording_watchers.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "app/console.h"
#include "platform/files.h"
#include "platform/pulse_connection.h"
#include "platform/pulse_devices.h"
#include "recording/capture_state.h"

namespace vantrel::recording {
namespace {

// A microphone level from this on is sound.
constexpr float kMicHeardLevel = 0.001f;
// Below this, on both sources, the room is silent.
constexpr float kMeetingSilenceLevel = 0.008f;
// Looks without a device before it counts as unplugged.
constexpr std::uint32_t kMissesForNoDevice = 2;
// Looks without growth before the warning, and before the death report.
constexpr std::uint32_t kStagnantLooksForWarning = 2;
// At the watchdog's period of 2 s, five looks make 10 s without growth, and the two looks of the
// warning make 4 s.
constexpr std::uint32_t kStagnantLooksForDeath = 5;
// Quiet looks after which the meeting seems over.
constexpr std::uint32_t kQuietLooksForMeetingEnd = 5;

// One value for the whole process, written by the dismissal command and by the end-of-meeting
// watcher. Relaxed access is enough, since no other data is published through it.
std::atomic<std::int64_t> dismissed_at_ms{0};

// Stops at the maximum instead of wrapping to 0, so a limit once passed stays passed however long
// the recording lasts.
void count_up(std::uint32_t& count) {
    if (count < std::numeric_limits<std::uint32_t>::max()) ++count;
}

// The larger level; a level that is not a number gives way to the other.
float louder_of(float a, float b) {
    // std::max compares with <, which is false for NaN, so a NaN given first would win. When both
    // are NaN the result is NaN, and watch_meeting_end then takes the look as not quiet, since NaN
    // is below no limit.
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return std::max(a, b);
}

class NoMeetingApp final : public MeetingAppDetector {
public:
    std::optional<std::string> detect_meeting_app() override { return std::nullopt; }
};

// How long the oldest track write has been waiting: the world's answer when
// it has one, else the recording's disk stalls'.
std::chrono::milliseconds track_write_waiting(const WatchedRecording& recording, const WatcherWorld& world) {
    // The system-audio watchdog and the disk watcher both ask here, so they judge a stall by the
    // same figure.
    return world.track_write_waiting ? world.track_write_waiting() : recording.disk_stalls().longest_write();
}

}  // namespace

// number_ is read through the member, not the parameter, which has been moved from by then. This
// relies on recording_number_ being declared before number_ in the class. The pointer must not be
// null, as it is read at once.
WatchedRecording::WatchedRecording(std::shared_ptr<const std::atomic<bool>> recording_flag,
                                   std::shared_ptr<const std::atomic<bool>> paused_flag,
                                   std::shared_ptr<const std::atomic<std::uint64_t>> recording_number,
                                   std::shared_ptr<DiskStalls> disk_stalls,
                                   std::optional<std::filesystem::path> system_path, bool records_microphone)
    : recording_flag_(std::move(recording_flag)),
      paused_flag_(std::move(paused_flag)),
      recording_number_(std::move(recording_number)),
      disk_stalls_(std::move(disk_stalls)),
      number_(recording_number_->load()),
      system_path_(std::move(system_path)),
      records_microphone_(records_microphone) {}

// With number 7 kept here, a count of 8 gives Replaced whatever the flag says. Reading the count
// first could pair the old 7 with the flag raised by recording 8, and a watcher would go on
// following a recording that is over.
WatchedState WatchedRecording::state() const {
    // The flag first: the count moves on before a later start raises the
    // flag, so a raised flag seen here with our number is ours.
    const bool recording = recording_flag_->load();
    if (recording_number_->load() != number_) return WatchedState::Replaced;
    return recording ? WatchedState::Running : WatchedState::Ended;
}

// All the values are taken in one hold of the lock, so the number, the flags and the paths belong
// to the same recording. Having a microphone path is what makes it a recording with a microphone.
WatchedRecording watch_running_recording(app::Locked<Recorder, std::timed_mutex>& recorder) {
    return recorder.with([](Recorder& r) {
        return WatchedRecording(r.recording_flag(), r.paused_flag(), r.recording_number(), r.disk_stalls(),
                                r.system_path(), r.mic_path().has_value());
    });
}

// The lock is declared after the connection, so it is released before the connection is destroyed.
// A failed query and a missing device give the same empty answer, which watch_mic_device counts as
// a miss. A rate of 0 is left out, so no comparison of rates is made with it.
std::optional<DefaultInputDevice> query_default_input_device() {
    auto connection = platform::PulseConnection::connect("Vantrel device watcher");
    if (!connection) return std::nullopt;
    platform::PulseLock lock(**connection);
    auto device = platform::default_input_device_locked(**connection);
    if (!device || !*device) return std::nullopt;
    DefaultInputDevice found;
    found.name = (*device)->name;
    if ((*device)->sample_spec.rate != 0) found.sample_rate = (*device)->sample_spec.rate;
    return found;
}

std::shared_ptr<MeetingAppDetector> no_meeting_app_detector() { return std::make_shared<NoMeetingApp>(); }

// Wall-clock time, comparable with the stored dismissal time; the ticks of the watchers run on a
// TaskClock instead.
std::int64_t utc_now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// In the watchdog, a file that becomes unreadable looks like one that has not grown, because 0 is
// not above the last size.
std::uint64_t file_size_or_zero(const std::filesystem::path& path) {
    return platform::stat_file_size(path).value_or(0);
}

// Ticks 1 to 29 outside pauses only count up, tick 30 is the first look and tick 59 the thirtieth
// and last. One level of 0.001 or more ends the task for good, so a microphone that falls silent
// later is not reported here.
void watch_mic_silence(const WatchedRecording& recording, const WatcherWorld& world, std::stop_token stop) {
    // One tick a second from the start; only the ticks outside pauses count,
    // as recorded seconds before the first look and as looks after it.
    static_assert(kMicSilenceFirstLook % kMicSilencePeriod == std::chrono::seconds(0));
    constexpr auto kSecondsBeforeFirstLook = static_cast<unsigned>(kMicSilenceFirstLook / kMicSilencePeriod);
    app::Interval ticks(kMicSilencePeriod, app::Interval::FirstTick::AfterOnePeriod, *world.clock);
    unsigned recorded = 0;
    unsigned looks = 0;
    float loudest = 0.0f;
    while (looks < kMicSilenceLooks) {
        if (!ticks.wait(stop)) return;
        if (!recording.running()) return;
        if (recording.paused()) continue;
        if (recorded < kSecondsBeforeFirstLook) {
            ++recorded;
            // The first look comes on the tick that completes the recorded wait.
            if (recorded < kSecondsBeforeFirstLook) continue;
        }
        ++looks;
        // The maximum starts at 0 and a NaN level gives way to it, so an unreadable level counts
        // as silence.
        loudest = louder_of(loudest, mic_audio_level());
        if (loudest >= kMicHeardLevel) return;
    }
    app::print_err(fmt::format(
        "[MIC-SILENCE] ⚠️ Micro silencieux après 60s de recording (max_rms={:.6f}). Hardware mute ?", loudest));
    world.reports.mic_error(kMicSilentText, true);
    app::print_out("[MIC-SILENCE] Watcher terminé (alerte émise)");
}

// `initial` stays the device the recording opened, while `last` follows the default device.
// `reported` holds back further change messages until the default is the initial device again.
// From A to B is reported, B to C is not; back on A, the first look moves `last` and the second
// clears `reported`, so a later change is told.
void watch_mic_device(const WatchedRecording& recording, const WatcherWorld& world, std::stop_token stop) {
    app::Interval ticks(kMicDevicePeriod, app::Interval::FirstTick::Immediate, *world.clock);
    if (!world.clock->sleep_for(stop, kMicDeviceFirstLook)) return;
    // The name published by the capture is the baseline; without it there is nothing to compare
    // with, and the task ends.
    const std::optional<std::string> opened = mic_device_name();
    if (!opened || opened->empty()) {
        app::print_err("[MIC-WATCHER] pas de device name initial, abort");
        return;
    }
    const std::string initial = *opened;
    std::string last = initial;
    app::print_out(fmt::format("[MIC-WATCHER] surveillance device='{}' (poll 2s)", initial));
    bool reported = false;
    std::uint32_t misses = 0;

    while (ticks.wait(stop)) {
        if (const WatchedState state = recording.state(); state != WatchedState::Running) {
            // The opened microphone's values belong to the recording; a later
            // one has already put in its own.
            if (state == WatchedState::Ended) {
                set_mic_device_name(std::nullopt);
                set_mic_stream_sample_rate(0);
            }
            app::print_out("[MIC-WATCHER] Terminé");
            return;
        }
        const std::optional<DefaultInputDevice> device = world.default_input();
        const std::string name = device ? device->name : std::string();
        if (name.empty()) {
            count_up(misses);
            // The equality makes this a single report per run of misses, at the second one. `last`
            // is kept, so a device that comes back under the same name is not taken for a change.
            if (misses == kMissesForNoDevice && !reported) {
                world.reports.mic_device_change(last, kNoInputDeviceText);
                reported = true;
            }
            continue;
        }
        misses = 0;
        if (name == last) {
            // Back on the first device: the next change is worth a word again.
            if (reported && name == initial) reported = false;
            continue;
        }
        if (!reported) {
            world.reports.mic_device_change(last, name);
            reported = true;
        }
        last = name;
        // Checked at every change of name, even one whose message was held back, and against the
        // rate of the opened stream rather than that of the previous device. A rate of 0 or a
        // missing one means unknown, and the check is skipped.
        const std::uint32_t opened_rate = mic_stream_sample_rate();
        if (opened_rate != 0 && device->sample_rate && *device->sample_rate != opened_rate) {
            const std::uint32_t rate = *device->sample_rate;
            app::print_err(fmt::format(
                "[MIC-WATCHER] ⚠️ Sample rate divergent : {} Hz initial → {} Hz nouveau device. WAV potentiellement "
                "corrompu.",
                opened_rate, rate));
            world.reports.mic_error(
                fmt::format("Le nouveau périphérique audio a un sample rate différent ({} Hz vs {} Hz initial). "
                            "L'enregistrement en cours est dégradé — il est recommandé de l'arrêter et redémarrer.",
                            rate, opened_rate),
                false);
        }
    }
}

void watch_system_audio(const WatchedRecording& recording, const WatcherWorld& world, std::stop_token stop) {
    app::Interval ticks(kSystemAudioPeriod, app::Interval::FirstTick::Immediate, *world.clock);
    if (!world.clock->sleep_for(stop, kSystemAudioFirstLook)) return;
    std::optional<std::uint64_t> last_size;
    std::uint32_t stagnant = 0;
    bool warned = false;
    bool died = false;

    while (ticks.wait(stop)) {
        if (!recording.running()) {
            app::print_out("[SYSTEM-AUDIO-WATCHDOG] Terminé");
            return;
        }
        if (!recording.system_path()) continue;
        const std::uint64_t size = world.file_size(*recording.system_path());
        const float level = system_audio_level();
        // The first look only sets the baseline. A smaller size is not growth either and leaves
        // last_size at its highest value, so the file must pass that size to count as alive again.
        if (!last_size || size > *last_size) {
            if (last_size) {
                stagnant = 0;
                warned = died = false;
            }
            last_size = size;
            continue;
        }
        // A disk that holds the writes up, or refuses them, is not a capture
        // that stopped: the disk's own warnings tell the user.
        if (track_write_waiting(recording, world) >= kDiskStallThreshold || disk_write_error_count() > 0) {
            // `warned` and `died` are left as they are: after a disk stall the count starts over,
            // but a warning already given is not repeated until the file has grown.
            stagnant = 0;
            continue;
        }
        count_up(stagnant);
        // What the capture really received and wrote: a track that stalled
        // after working is not one that never started.
        const LoopbackHealth health = loopback_health();
        if (stagnant >= kStagnantLooksForWarning && !warned) {
            app::print_err(fmt::format(
                "[SYSTEM-AUDIO-WATCHDOG] ⚠️ Aucun signal du son système (moniteur PulseAudio) depuis 4s (buffers={}, bytes={}, size={}, level={:.4f})",
                health.buffers_received, health.bytes_written, size, level));
            world.reports.mic_error(
                recording.records_microphone() ? kSystemAudioStalledText : kSystemOnlyAudioStalledText, true);
            warned = true;
        }
        if (stagnant >= kStagnantLooksForDeath && !died) {
            // Used for the printed line; the report receives the two counters themselves.
            const bool never_started = health.buffers_received == 0 && health.bytes_written == 0;
            app::print_err(fmt::format(
                "[SYSTEM-AUDIO-WATCHDOG] 💀 Capture du son système morte après 10s (buffers={}, bytes={}, size={}, level={:.4f}, never_started={})",
                health.buffers_received, health.bytes_written, size, level, never_started));
            // Two seconds per look, so five looks give 10. The test on half the maximum keeps the
            // doubling from overflowing.
            const std::uint32_t seconds = stagnant > std::numeric_limits<std::uint32_t>::max() / 2
                                              ? std::numeric_limits<std::uint32_t>::max()
                                              : stagnant * 2;
            world.reports.system_audio_died(seconds, size, level, health.buffers_received, health.bytes_written,
                                            recording.records_microphone());
            died = true;
        }
    }
}

void watch_meeting_end(const WatchedRecording& recording, const WatcherWorld& world, std::stop_token stop) {
    // This clock paces the looks, whereas the cooldown below is measured with world.utc_now_ms.
    app::TaskClock& clock = world.meeting_end_clock ? *world.meeting_end_clock : *world.clock;
    app::Interval ticks(kMeetingEndPeriod, app::Interval::FirstTick::Immediate, clock);
    if (!clock.sleep_for(stop, kMeetingEndFirstLook)) return;
    std::uint32_t silent = 0;
    bool reported = false;

    while (ticks.wait(stop)) {
        if (!recording.running()) {
            dismissed_at_ms.store(0, std::memory_order_relaxed);
            app::print_out("[END-OF-MEETING-WATCHER] Terminé");
            return;
        }
        const std::int64_t dismissed = end_of_meeting_dismissed_at_ms();
        // A dismissal at 1,000,000 ms holds until 1,300,000 ms. Looks in between clear the count,
        // so the silence is measured afresh once the cooldown is over.
        if (dismissed != 0 && world.utc_now_ms() - dismissed < kMeetingEndCooldownMs) {
            silent = 0;
            reported = false;
            continue;
        }
        const float level = louder_of(mic_audio_level(), system_audio_level());
        const bool in_call = world.meetings->detect_meeting_app().has_value();
        if (level < kMeetingSilenceLevel && !in_call) {
            count_up(silent);
            // Strictly above 5, so the sixth quiet look in a row reports, with 6 * 10 = 60
            // seconds. Sound or a call clears both values, and a new silence can then be reported.
            if (silent > kQuietLooksForMeetingEnd && !reported) {
                const std::uint32_t seconds = silent > std::numeric_limits<std::uint32_t>::max() / 10
                                                  ? std::numeric_limits<std::uint32_t>::max()
                                                  : silent * 10;
                world.reports.meeting_end_suspected(seconds, level);
                reported = true;
            }
        } else {
            silent = 0;
            reported = false;
        }
    }
}

// Keeps no state of its own between looks: whether a stall has already been told is remembered in
// the recording's DiskStalls.
void watch_disk(const WatchedRecording& recording, const WatcherWorld& world, std::stop_token stop) {
    app::Interval ticks(kDiskPeriod, app::Interval::FirstTick::Immediate, *world.clock);
    if (!world.clock->sleep_for(stop, kDiskFirstLook)) return;
    while (ticks.wait(stop)) {
        if (!recording.running()) {
            app::print_out("[DISK-WATCHER] Terminé");
            return;
        }
        const std::chrono::milliseconds waiting = track_write_waiting(recording, world);
        if (waiting < kDiskStallThreshold) continue;
        // Each look during the stall keeps it the same stall: the losses the
        // captures find once the writes return are not told again.
        if (!recording.disk_stalls().note(world.clock->now())) continue;
        app::print_err(
            fmt::format("[DISK-WATCHER] ⚠️ une écriture attend le disque depuis {} ms", waiting.count()));
        world.reports.mic_error(slow_write_text(static_cast<std::uint64_t>(waiting.count())), true);
    }
}

// A microphone-only recording gets four tasks, a system-only one four as well, and one with both
// gets five.
void start_recording_watchers(const WatchedRecording& recording, AudioMode mode, const WatcherWorld& world) {
    using Body = void (*)(const WatchedRecording&, const WatcherWorld&, std::stop_token);
    auto spawn = [&](const char* name, Body body) {
        // Recording and world are captured by value because the tasks outlive this call. The
        // world's clock is a plain pointer, so the clock itself must outlive them too.
        app::spawn_named_task(name, [recording, world, body](std::stop_token stop) { body(recording, world, stop); });
    };
    if (mode != AudioMode::MicOnly) spawn("sck-audio-watchdog", watch_system_audio);
    spawn("mic-device-watcher", watch_mic_device);
    spawn("end-of-meeting-watcher", watch_meeting_end);
    // Without a microphone there is nothing to find silent.
    if (mode != AudioMode::SystemOnly) spawn("silent-mic-watcher", watch_mic_silence);
    spawn("disk-watcher", watch_disk);
}

std::int64_t end_of_meeting_dismissed_at_ms() { return dismissed_at_ms.load(std::memory_order_relaxed); }

void dismiss_end_of_meeting_suggestion(std::int64_t now_ms) {
    dismissed_at_ms.store(now_ms, std::memory_order_relaxed);
    app::print_err("[END-OF-MEETING] dismiss user → cooldown 5min");
}

}  // namespace vantrel::recording
