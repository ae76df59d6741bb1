/*
 * Turns a start into one or two running captures, and a stop into a single file. start_with_mode()
 * clears what the last recording left, raises the recording flag, then starts the system capture
 * and the microphone, noting when each came up; those times become the merge offsets at the stop.
 * stop_recording() ends the captures, repairs the headers and chooses by mode: a lone track is
 * returned as it is, two go through finish_both(), and what gives no result ends in fall_back().
 * The captures must end before the files are repaired or measured, because they write to them
 * until then.
 */
#include "recording/recorder.h"

#include <glib.h>

#include <fmt/format.h>

#include <array>
#include <system_error>
#include <thread>
#include <utility>

#include "app/app_error.h"
#include "app/console.h"
#include "app/preferences.h"
#include "app/utc_time.h"
#include "app/uuid_text.h"
#include "audio/merge.h"
#include "audio/recorder_log.h"
#include "audio/wav_format.h"
#include "audio/wav_tools.h"
#include "platform/files.h"
#include "recording/capture_state.h"

namespace vantrel::recording {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// In the order of AudioMode's values: the names are found by casting the mode to an index, and the
// mode by casting the index back.
constexpr std::array<std::string_view, 3> kModeNames = {"MicOnly", "SystemOnly", "Both"};

std::string quoted_path(const fs::path& path) { return app::debug_quoted(path.string()); }

std::string optional_path(const std::optional<fs::path>& path) {
    return path ? fmt::format("Some({})", quoted_path(*path)) : std::string("None");
}

// The file's length; nothing when it is absent or cannot be read.
std::optional<std::uint64_t> size_of(const std::optional<fs::path>& path) {
    if (!path) return std::nullopt;
    auto size = platform::stat_file_size(*path);
    return size ? std::optional(*size) : std::nullopt;
}

// The repair answers with an error, true when it changed the header, or false when the header was
// already right. A failed repair is only logged, and the stop goes on with the file as it is.
void repair_and_log(const fs::path& path, std::string_view track) {
    auto repaired = audio::repair_wav_header(path);
    if (!repaired) audio::recorder_log(fmt::format("[RECORDER] ⚠️ repair {} KO : {}", track, repaired.error()));
    else if (*repaired)
        audio::recorder_log(fmt::format("[RECORDER] 🔧 Header {} réparé : {}", track, quoted_path(path)));
    else audio::recorder_log(fmt::format("[RECORDER] ✓ Header {} OK : {}", track, quoted_path(path)));
}

// "mic-" replaced by "merged-" in the file name; "merged.wav" beside it when
// the name is missing or not valid UTF-8.
fs::path merged_path_for(const fs::path& mic_path) {
    // The merged file lands in the microphone file's folder, so "mic-20250101_120000_1a2b3c4d.wav"
    // gives "merged-20250101_120000_1a2b3c4d.wav". A name without "mic-" would come back unchanged
    // and point at the input itself, so the microphone files must keep that prefix.
    const std::string name = mic_path.filename().string();
    if (!name.empty() && g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr)) {
        std::string merged;
        for (std::size_t at = 0; at < name.size();) {
            // Near the end of the name compare() looks at the characters left and finds them
            // different, so it never reads past the end.
            if (name.compare(at, 4, "mic-") == 0) {
                merged += "merged-";
                at += 4;
            } else {
                merged += name[at++];
            }
        }
        return mic_path.parent_path() / merged;
    }
    audio::recorder_log("[RECORDER] ⚠️  Path non-UTF-8, fallback merged.wav");
    return mic_path.has_parent_path() ? mic_path.parent_path() / "merged.wav" : fs::path("merged.wav");
}

double seconds_between(Clock::time_point earlier, Clock::time_point later) {
    return std::chrono::duration<double>(later - earlier).count();
}

}  // namespace

std::string_view audio_mode_name(AudioMode mode) { return kModeNames.at(static_cast<std::size_t>(mode)); }

std::optional<AudioMode> parse_audio_mode(std::string_view name) {
    for (std::size_t i = 0; i < kModeNames.size(); ++i)
        if (kModeNames[i] == name) return static_cast<AudioMode>(i);
    return std::nullopt;
}

std::string RecorderError::text() const {
    switch (kind_) {
        case Kind::Audio: return "audio error: " + detail_;
        case Kind::AlreadyRecording: return "already recording";
        case Kind::SystemAudioNotAvailable: return "system audio not available: " + detail_;
    }
    return {};
}

std::string RecorderError::diagnostic() const {
    switch (kind_) {
        case Kind::Audio: return "Audio(" + app::debug_quoted(detail_) + ")";
        case Kind::AlreadyRecording: return "AlreadyRecording";
        case Kind::SystemAudioNotAvailable: return "SystemAudioNotAvailable(" + app::debug_quoted(detail_) + ")";
    }
    return {};
}

std::optional<std::string> preferred_mic_from_preferences() { return app::load_desktop_preferences().preferred_mic; }

std::string new_recording_name() {
    // The time alone would repeat for two starts within one second, or when the local clock is set
    // back; the random digits keep the file names apart.
    return app::format_local_time(std::chrono::system_clock::now(), "%Y%m%d_%H%M%S") + "_" +
           app::new_uuid_v4().substr(0, 8);
}

Recorder::Recorder(RecorderDevices devices) : devices_(std::move(devices)) {}

Recorder::~Recorder() {
    // The threads end once their flags are down; their destructors join them
    // and a running loop-back capture stops itself.
    recording_flag_->store(false);
    // The microphone thread watches its own flag and not recording_flag_, so lowering the first
    // one does not end it.
    if (mic_thread_) mic_thread_->running->store(false);
}

std::expected<fs::path, RecorderError> Recorder::start_with_mode(fs::path audio_dir, AudioMode mode) {
    audio::recorder_log(fmt::format("[RECORDER] start_with_mode() called with audio_dir: {}, mode: {}",
                                    quoted_path(audio_dir), audio_mode_name(mode)));
    // Must come before force_cleanup(), which would otherwise end the recording that is running.
    if (recording_flag_->load()) {
        audio::recorder_log("[RECORDER] ERROR: Already recording!");
        return std::unexpected(RecorderError::already_recording());
    }

    // A normal stop leaves output_path_ set, and a failed start can leave the pause clock counting
    // from its begin(); both are cleared here, and a capture still held is ended before the new
    // state is set up.
    force_cleanup();
    disk_stalls_->reset();
    last_merge_error_.reset();
    last_merge_offsets_.reset();
    sixteen_k_copy_.reset();
    mode_ = mode;
    system_started_at_.reset();
    mic_started_at_.reset();
    // The microphone's name and rate are this recording's: nothing until its
    // microphone opens (never, without one).
    set_mic_device_name(std::nullopt);
    set_mic_stream_sample_rate(0);
    recording_number_->fetch_add(1);
    pause_clock_->begin();
    recording_flag_->store(true);
    audio::recorder_log("[RECORDER] Recording flag set to TRUE");

    const std::string name = new_recording_name();
    audio::recorder_log(fmt::format("[RECORDER] Recording name: {}", name));

    // The system audio starts first. In a Both recording the time the microphone then takes to
    // open makes its start time later, and finish_both() turns the difference into an offset.
    if (mode != AudioMode::MicOnly) {
        const fs::path system_path = audio_dir / fmt::format("system-{}.wav", name);
        auto capture = devices_.make_loopback(disk_stalls_, paused_flag_);
        auto started = capture->start(system_path);
        if (started) {
            audio::recorder_log(
                fmt::format("[RECORDER] pulseaudio monitor capture started: {}", quoted_path(system_path)));
            system_path_ = system_path;
            // Taken once the capture has started, as for the microphone, so that the two times can
            // be compared.
            system_started_at_ = devices_.now();
            loopback_ = std::move(capture);
        } else {
            audio::recorder_log(
                fmt::format("[RECORDER] pulseaudio monitor capture start failed: {}", started.error().diagnostic()));
            abandoned_loopbacks_.push_back(std::move(capture));
            // Without the system audio a SystemOnly recording has nothing to record, so the flag
            // goes down again and the next start is not refused. A Both recording goes on with the
            // microphone alone; mode_ stays Both, and the stop finds no system track and falls
            // back to the microphone's file.
            if (mode == AudioMode::SystemOnly) {
                recording_flag_->store(false);
                return std::unexpected(RecorderError::system_audio_not_available(started.error().diagnostic()));
            }
        }
    }

    if (mode != AudioMode::SystemOnly) {
        const fs::path mic_path = audio_dir / fmt::format("mic-{}.wav", name);
        if (auto started = start_microphone(mic_path)) {
            mic_started_at_ = devices_.now();
            mic_path_ = mic_path;
        } else {
            auto error = RecorderError::audio(started.error());
            audio::recorder_log(fmt::format("[RECORDER] ERROR starting microphone: {}", error.diagnostic()));
            // loopback_ is set only when the system capture started, so a Both recording that lost
            // both its captures fails here with the microphone's error.
            if (mode == AudioMode::Both && loopback_) {
                audio::recorder_log(
                    "[RECORDER] ⚠️ Mic failed but system audio is running — continuing without mic");
            } else {
                recording_flag_->store(false);
                return std::unexpected(error);
            }
        }
    }

    // At least one capture runs by now. With no system track it is the microphone, so the name
    // built here is the same as mic_path_.
    output_path_ = system_path_ ? *system_path_ : audio_dir / fmt::format("mic-{}.wav", name);
    audio::recorder_log(fmt::format("[RECORDER] Recording started successfully! Mode: {}, Output: {}",
                                    audio_mode_name(mode), quoted_path(*output_path_)));
    audio::recorder_log("[RECORDER] Both streams should now be synchronized");
    return *output_path_;
}

// Blocks until the thread reports or the time limit passes. mic_thread_ is filled only on success,
// so end_microphone() never has to wait for a thread that failed to come up.
std::expected<void, std::string> Recorder::start_microphone(const fs::path& path) {
    audio::recorder_log(fmt::format("[RECORDER] Starting microphone recording to: {}", quoted_path(path)));
    auto preferred = devices_.preferred_mic();
    // Already up when the thread receives it, because the capture runs only as long as its flag is
    // up.
    auto running = std::make_shared<std::atomic<bool>>(true);
    MicThread mic = devices_.start_mic(path, std::move(preferred), running, paused_flag_, disk_stalls_);

    app::print_out("[RECORDER-MIC] Waiting for mic thread init (up to 10s)...");
    auto init = wait_for_mic_init(mic.init, devices_.mic_init_timeout);
    if (init) {
        mic_thread_.emplace(RunningMic{std::move(mic.thread), std::move(running)});
        app::print_out("[RECORDER-MIC] ✅ PulseAudio mic thread started successfully");
        audio::recorder_log("[RECORDER] Microphone recording started successfully");
        return {};
    }

    const std::string& failure = init.error();
    // A timeout has no error type of its own and is recognised by its text alone.
    if (failure == kMicInitTimeoutText) app::print_out("[RECORDER-MIC] ERROR: mic thread init timeout");
    else app::print_out(fmt::format("[RECORDER-MIC] ❌ ERROR from mic thread: {}", failure));
    // Given up: the thread's own flag goes down so that, should it still
    // open the device, it stops at once instead of recording on.
    running->store(false);
    mic.thread.request_stop();
    // Kept instead of joined, since a join would hold up this start for as long as the device
    // takes to answer.
    abandoned_mic_threads_.push_back(std::move(mic.thread));
    return std::unexpected(failure);
}

void Recorder::end_microphone(bool log) {
    if (!mic_thread_) return;
    // Taken out of the member before the join, so a later call finds nothing to end.
    RunningMic mic = std::move(*mic_thread_);
    mic_thread_.reset();
    if (log) audio::recorder_log("[RECORDER] Waiting for mic thread to finish...");
    // Must come before the join, which waits for a thread that runs until this flag drops.
    mic.running->store(false);
    (void)mic.thread.join();  // a fault was already reported by the thread's supervision
    if (log) audio::recorder_log("[RECORDER] ✅ Microphone thread stopped");
}

std::optional<fs::path> Recorder::stop() { return stop_recording(false); }

std::optional<fs::path> Recorder::stop_making_sixteen_k_copy() { return stop_recording(true); }

// Ends the captures even when no recording was running, then returns nothing in that case. The
// paused flag is lowered only after both captures have ended; lowered earlier, it would let a
// capture that is still running write live sound at the end of a pause.
std::optional<fs::path> Recorder::stop_recording(bool make_sixteen_k_copy) {
    audio::recorder_log(fmt::format("[RECORDER] stop() called, mode was: {}", audio_mode_name(mode_)));
    const bool was_recording = recording_flag_->load();
    if (!was_recording) audio::recorder_log("[RECORDER] Not recording, but will cleanup anyway");

    // From here pause and resume do nothing, and the open stretch no longer counts as active time.
    // Neither capture was handed this flag, so both keep running through the wait that follows,
    // until they are ended one by one below.
    recording_flag_->store(false);
    audio::recorder_log("[RECORDER] Recording flag set to FALSE");
    std::this_thread::sleep_for(devices_.settle_after_flag);

    end_microphone(true);

    if (loopback_) {
        // Moved out, so the capture is destroyed at the end of this block whether or not its stop
        // succeeded.
        auto capture = std::move(loopback_);
        auto stopped = capture->stop();
        if (!stopped) {
            audio::recorder_log(
                fmt::format("[RECORDER] pulseaudio monitor capture stop error: {}", stopped.error().diagnostic()));
        } else {
            std::this_thread::sleep_for(devices_.settle_after_loopback);
            audio::recorder_log("[RECORDER] pulseaudio monitor capture stopped");
        }
    }

    // The captures are over: a recording stopped while paused is no longer
    // paused (the status would otherwise report a paused idle recorder).
    pause_clock_->end_pause();

    if (!was_recording) {
        audio::recorder_log("[RECORDER] Cleanup done, returning None");
        return std::nullopt;
    }

    // Emptied as they are read, so the recorder shows no track files once it is idle. output_path_
    // stays set for fall_back().
    auto mic = std::exchange(mic_path_, std::nullopt);
    auto system = std::exchange(system_path_, std::nullopt);
    audio::recorder_log(fmt::format("[RECORDER] mic_path: {}", optional_path(mic)));
    audio::recorder_log(fmt::format("[RECORDER] system_path: {}", optional_path(system)));
    // Comes before the sizes are taken and the tracks merged, so that both steps work on the
    // repaired files.
    if (mic) repair_and_log(*mic, "mic");
    if (system) repair_and_log(*system, "system");

    const auto mic_size = size_of(mic);
    const auto system_size = size_of(system);
    // The test covers an absent file and also keeps the unsigned subtraction from wrapping on a
    // file shorter than a header. The log line divides by 96,000 bytes a second (48,000 samples of
    // 2 bytes), so 480,000 bytes show as 5.0 s; for a device at another rate the figure is only
    // nominal.
    const std::uint64_t mic_data = mic_size.value_or(0) > audio::kWavHeaderSize ? *mic_size - audio::kWavHeaderSize : 0;
    audio::recorder_log(fmt::format("[RECORDER] mic_exists: {}, size: {} bytes (= {:.1f}s @ 48kHz mono i16)",
                                    mic_size.has_value(), mic_size.value_or(0),
                                    static_cast<double>(mic_data) / 96000.0));
    audio::recorder_log(
        fmt::format("[RECORDER] system_exists: {}, size: {} bytes", system_size.has_value(), system_size.value_or(0)));
    // From here on a path is kept only when its file exists.
    if (!mic_size) mic.reset();
    if (!system_size) system.reset();

    // Each case returns its file if it exists; every break leads to fall_back(), which may hand
    // back the other track or the nominal path.
    switch (mode_) {
        case AudioMode::MicOnly:
            if (mic) {
                audio::recorder_log(fmt::format("[RECORDER] Returning mic-only file: {}", quoted_path(*mic)));
                return mic;
            }
            break;
        case AudioMode::SystemOnly:
            if (system) {
                audio::recorder_log(fmt::format("[RECORDER] Returning system-only file: {}", quoted_path(*system)));
                return system;
            }
            break;
        case AudioMode::Both:
            if (mic && system) {
                // Nothing comes back when a track was too small or the merge failed, and in both
                // cases the two files are still on disk for fall_back() to choose from.
                if (auto merged = finish_both(*mic, *system, make_sixteen_k_copy)) return merged;
            }
            break;
    }
    return fall_back(mic, system);
}

std::optional<fs::path> Recorder::finish_both(const fs::path& mic, const fs::path& system, bool make_sixteen_k_copy) {
    const std::uint64_t mic_size = size_of(mic).value_or(0);
    const std::uint64_t system_size = size_of(system).value_or(0);
    audio::recorder_log(fmt::format("[RECORDER] mic file size: {} bytes", mic_size));
    audio::recorder_log(fmt::format("[RECORDER] system file size: {} bytes", system_size));
    // A file no longer than its header holds no sound. This is not a merge failure, so
    // last_merge_error_ and last_merge_offsets_ stay empty.
    if (mic_size <= audio::kWavHeaderSize || system_size <= audio::kWavHeaderSize) {
        audio::recorder_log(
            fmt::format("[RECORDER] ⚠️ Files too small for merge: mic={}, system={}", mic_size, system_size));
        return std::nullopt;
    }

    audio::recorder_log("[RECORDER] Merging mic and system audio...");
    const fs::path merged = merged_path_for(mic);
    double mic_offset = 0.0;
    double system_offset = 0.0;
    // At most one offset is above zero. If the system audio started at 10.0 s and the microphone
    // at 10.4 s, the microphone is placed at +0.4 s and the system at 0; equal or missing times
    // leave both at 0.
    if (mic_started_at_ && system_started_at_) {
        if (*mic_started_at_ > *system_started_at_) mic_offset = seconds_between(*system_started_at_, *mic_started_at_);
        else if (*system_started_at_ > *mic_started_at_)
            system_offset = seconds_between(*mic_started_at_, *system_started_at_);
    }
    audio::recorder_log(
        fmt::format("[MERGE] start offsets — mic +{:.3f}s, system +{:.3f}s", mic_offset, system_offset));
    // Set before the merge runs, so that a failed merge leaves them too.
    last_merge_offsets_ = TrackOffsets{mic_offset, system_offset};

    // The merge may also make the 16 kHz copy that the stop uploads, from
    // the mixed samples, instead of reading the merged file again.
    auto done = [&]() -> std::expected<audio::MergedWithCopy, std::string> {
        if (make_sixteen_k_copy)
            return audio::merge_audio_with_16k_copy(mic, system, merged, mic_offset, system_offset);
        // The plain merge is given the result type of the other one, with an empty copy, so the
        // code below handles both alike.
        auto plain = audio::merge_audio(mic, system, merged, mic_offset, system_offset);
        if (!plain) return std::unexpected(plain.error());
        return audio::MergedWithCopy{};
    }();
    if (!done) {
        audio::recorder_log(fmt::format("[RECORDER] ⚠️ Failed to merge audio: {}", done.error()));
        last_merge_error_ = done.error();
        return std::nullopt;
    }
    sixteen_k_copy_ = std::move(done->sixteen_k_copy);
    audio::recorder_log(fmt::format("[RECORDER] ✅ Audio merged successfully: {}", quoted_path(merged)));
    if (auto repaired = audio::repair_wav_header(merged); repaired && *repaired)
        audio::recorder_log(fmt::format("[RECORDER] 🔧 Header merged-*.wav réparé : {}", quoted_path(merged)));
    // Reached only after a successful merge. From here the merged file is the only one left of the
    // recording, so nothing that can still fail back to the separate tracks may come after this.
    platform::remove_quietly(mic);
    platform::remove_quietly(system);
    audio::recorder_log("[RECORDER] Original files cleaned up");
    return merged;
}

// Expects paths of files that exist. A valid microphone file wins, even over a valid system file;
// a broken one gives way only to a valid system file. With both broken the microphone's is still
// returned, so the caller gets a file to look at.
std::optional<fs::path> Recorder::fall_back(const std::optional<fs::path>& mic, const std::optional<fs::path>& system) {
    // A file that holds a usable recording comes first: an empty or broken
    // microphone file must not hide a good system track (or the reverse).
    const bool mic_valid = mic && audio::validate_wav(*mic).has_value();
    const bool system_valid = system && audio::validate_wav(*system).has_value();
    if (mic_valid || (mic && !system_valid)) {
        audio::recorder_log(fmt::format("[RECORDER] Returning mic-only file as fallback: {}", quoted_path(*mic)));
        return mic;
    }
    if (system) {
        audio::recorder_log(fmt::format("[RECORDER] Returning system-only file as fallback: {}", quoted_path(*system)));
        return system;
    }
    // Neither track exists, so the path returned is only the one announced at the start and may
    // name no file. It is taken out first because force_cleanup() clears it.
    auto output = std::exchange(output_path_, std::nullopt);
    audio::recorder_log(fmt::format("[RECORDER] Returning fallback: {}", optional_path(output)));
    force_cleanup();
    return output;
}

// Ends whatever is held without repairing, merging or deleting files, so the tracks stay on disk
// as they are. With nothing held it only resets the state, which lets every start call it. The
// results of the last merge are left alone.
void Recorder::force_cleanup() {
    audio::recorder_log("[RECORDER] force_cleanup() — nettoyage complet de toutes les ressources");
    recording_flag_->store(false);
    pause_clock_->clear();
    // Brings the published level back to zero, so that an idle recorder does not go on showing the
    // last one.
    set_mic_level(0.0f);
    end_microphone(false);
    if (loopback_) {
        (void)loopback_->stop();
        loopback_.reset();
    }
    mic_path_.reset();
    system_path_.reset();
    output_path_.reset();
    audio::recorder_log("[RECORDER] ✅ force_cleanup() terminé — prêt pour un nouvel enregistrement");
}

void Recorder::pause() {
    // The clock decides under its own lock whether anything changed, so the message appears only
    // for a real change.
    if (pause_clock_->pause()) app::print_out("[RECORDER] ⏸️ Recording paused");
}

void Recorder::resume() {
    if (pause_clock_->resume()) app::print_out("[RECORDER] ▶️ Recording resumed");
}

std::uint64_t Recorder::active_duration() const { return pause_clock_->active_secs(); }

}  // namespace vantrel::recording
