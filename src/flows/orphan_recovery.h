#pragma once
// Recordings that a crash left in the audio folder without a job: their
// headers repaired, the two tracks of one recording merged again, and each
// resulting file queued once, with the interrupted recording's title. What
// the page is told of it stays in `recovery_summary` until it takes it.
//
// What this never touches:
// - a file that a job still to deliver names (it is that job's);
// - anything this process wrote: the running recording, the stand-alone
//   system capture, a recording being stopped (its files are between the
//   recorder and the queue for a moment). A file last changed after this
//   process started is not an orphan; the running recording's and the
//   capture's own files are left out by name as well.
// A file whose job is done was delivered: it is deleted (inside the audio
// folder only) instead of being queued again.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "flows/app_state.h"

namespace vantrel::flows {

// What the scan must leave alone.
struct OrphanScanLimits {
    // Files last changed at or after this instant belong to this process.
    std::chrono::system_clock::time_point process_started;
    // The running recording's track files and the stand-alone capture's file.
    std::vector<std::filesystem::path> live_files;
};

// The limits as the state stands now: the recorder's tracks (waiting for the
// recorder when a start or a stop holds it) and the stand-alone capture's file.
OrphanScanLimits current_scan_limits(AppState& state, std::chrono::system_clock::time_point process_started);

enum class RecordingTrack { Merged, Mic, System };

// The track and the recording's key a file's stem names: "merged-K",
// "mic-K", "system-K" (tested in this order); nothing for a loose file.
struct TrackName {
    RecordingTrack track;
    std::string key;
    friend bool operator==(const TrackName&, const TrackName&) = default;
};
std::optional<TrackName> track_name(std::string_view stem);

// A directory entry worth recovering: extension exactly ".wav" and more than
// 1,024 bytes.
bool is_recoverable_wav(const std::filesystem::path& path, std::uint64_t size);

// The whole step; all its effects are on the disk, the queue and
// `recovery_summary`.
void recover_orphan_recordings(AppState& state, const OrphanScanLimits& limits);

}  // namespace vantrel::flows
