#pragma once
// A Both recording whose two tracks the stop could not merge (the disk was
// full, say): the tracks wait in the audio folder, and "recording_session.json"
// keeps the recording's name, its title and where each track starts
// (recording::PendingMerge). The background synchronisation tries the merge
// again once the disk has room for it, in the same process: a program left in
// the tray for days does not leave the recording unsent for days. The
// start-up recovery of a later process merges such tracks with the same
// offsets (merge_recording_tracks).
//
// When one track can no longer be read, the other is sent alone, as the
// stop's own fall-back sends it, and the unreadable one is set aside in
// "broken_recordings": never two jobs for one recording.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "flows/app_state.h"
#include "recording/recorder.h"
#include "recording/recording_session_file.h"

namespace vantrel::flows {

// "mic-{name}.wav" or "system-{name}.wav" → name; nothing for other files.
std::optional<std::string> recording_name_of_track(const std::filesystem::path& track);

// What the stop leaves for a later merge of `mic` and `system`; false when it
// could not be written.
bool keep_pending_merge(const app::AppDataPaths& paths, const std::filesystem::path& mic,
                        const recording::TrackOffsets& offsets);

// The two tracks of one recording made into the files that stand for it:
// the merged file at `target` (the tracks then go), or, when one track cannot
// be read, the readable one alone (the other set aside). When the merge fails
// with both readable, both tracks are returned as they are, or nothing when
// `keep_on_failure` (they wait for a later try).
struct MergedTracks {
    std::vector<std::filesystem::path> files;
    bool merged = false;
    std::optional<std::string> merge_error;  // the merge was tried and failed
};
MergedTracks merge_recording_tracks(const app::AppDataPaths& paths, const std::filesystem::path& mic,
                                    const std::filesystem::path& system, const std::filesystem::path& target,
                                    const recording::TrackOffsets& offsets, bool keep_on_failure);

// The bytes a merge of these tracks may need free on the disk: the mix and
// its 16 kHz copy, with a margin.
std::uint64_t merge_room_needed(const std::filesystem::path& mic, const std::filesystem::path& system);

enum class PendingMergeStep {
    Nothing,  // no merge waits (or a recording runs)
    Waiting,  // one waits for room on the disk
    Failed,   // tried now and failed; the tracks still wait
    Queued,   // its recording is in the queue, the session file gone
};

// The background synchronisation's step for a merge left by a stop. It is
// tried when the disk has the room the merge needs, and, after a failure,
// only once the free room grew beyond `free_at_last_failure` (set here).
PendingMergeStep retry_pending_merge(AppState& state, std::optional<std::uint64_t>& free_at_last_failure);

}  // namespace vantrel::flows
