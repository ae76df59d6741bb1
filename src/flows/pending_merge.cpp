/*
 * Merges the two tracks of a recording and puts the result in the queue, either for the start-up
 * recovery or as a retry of a merge that a stop left pending. The session file is the link between
 * the stop and the retry: it holds the recording's name, offsets and title. It is cleared once the
 * recording is queued, set aside or found to have no tracks left, and otherwise stays so a later
 * call can try again. The caller keeps the free space seen at the last failure, which paces the
 * attempts.
 */
#include "flows/pending_merge.h"

#include <fmt/format.h>

#include <algorithm>

#include "app/console.h"
#include "audio/merge.h"
#include "audio/wav_16k_copy.h"
#include "audio/wav_tools.h"
#include "platform/disk_space.h"
#include "platform/files.h"
#include "queue/queue_events.h"
#include "recording/set_aside.h"

namespace vantrel::flows {
namespace {

namespace fs = std::filesystem;

// 1,048,576 bytes on top of the estimated files.
constexpr std::uint64_t kMergeRoomMargin = 1u << 20;

// An unreadable size counts as zero, so the estimate then rests on the other track.
std::uint64_t size_or_zero(const fs::path& file) {
    auto size = platform::stat_file_size(file);
    return size ? *size : 0;
}

// The file to queue for a merged recording: its 16 kHz copy (made on the
// way by the merge, or now), else the merged file itself.
fs::path upload_file_of(const fs::path& merged, std::optional<audio::PreparedSixteenKCopy> copy) {
    // The copy prepared during the merge is published only if it was made from this very file.
    // Each failure falls through to the next choice, ending with the merged file, so there is
    // always something to queue.
    if (copy && copy->source() == merged) {
        if (auto published = copy->publish()) return *published;
    }
    if (auto made = audio::downsample_to_16k(merged); made && *made) return **made;
    return merged;
}

// Removes the session file when it still stands for `merge`: a recording
// started meanwhile has made it its own.
void clear_session_of(const app::AppDataPaths& paths, const recording::PendingMerge& merge) {
    auto text = recording::read_recording_session(paths);
    // The whole pending merge is compared, not just the name. A session file that no longer holds
    // a pending merge compares unequal and is left alone.
    if (text && recording::parse_pending_merge(*text) == merge) recording::clear_recording_session(paths);
}

// Queues the recording's file with the session file's title, then removes
// the session file. False when the job could not be saved.
bool queue_recording(AppState& state, const fs::path& file, const std::optional<std::string>& title,
                     const recording::PendingMerge& merge) {
    if (!recording::quarantine_oversized_wav(state.paths, file)) {
        clear_session_of(state.paths, merge);
        return true;  // set aside: nothing more to wait for
    }
    auto held = state.queue->lock(state.stop_token());
    // The session file is untouched on this path and on a failed enqueue, so its title and offsets
    // remain for another attempt.
    if (!held) return false;
    auto duration = audio::wav_duration_secs(file);
    auto job = (*held)->enqueue(file, title, duration ? std::optional(*duration) : std::nullopt);
    if (!job) {
        app::print_err(fmt::format("[MERGE] ❌ mise en queue de {} impossible: {}", file.string(), job.error().text()));
        return false;
    }
    // The session file is cleared only after the job is saved; the reverse order would lose the
    // title if the enqueue failed. The lock is let go first, as neither remaining step needs it.
    held.reset();
    clear_session_of(state.paths, merge);
    queue::emit_queue_updated();
    return true;
}

}  // namespace

std::optional<std::string> recording_name_of_track(const fs::path& track) {
    const std::string file = track.filename().string();
    for (std::string_view prefix : {"mic-", "system-"}) {
        // For "mic-K.wav", nine characters, the name is 9 - 4 - 4 = 1 character long. "mic-.wav"
        // has only eight and is refused, so a returned name is never empty.
        if (file.starts_with(prefix) && file.ends_with(".wav") && file.size() > prefix.size() + 4)
            return file.substr(prefix.size(), file.size() - prefix.size() - 4);
    }
    return std::nullopt;
}

bool keep_pending_merge(const app::AppDataPaths& paths, const fs::path& mic, const recording::TrackOffsets& offsets) {
    auto name = recording_name_of_track(mic);
    // Only the mic path is parsed, as both tracks share the name. A file that is not named as a
    // track writes nothing.
    if (!name) return false;
    return recording::write_pending_merge(paths, recording::PendingMerge{*name, offsets.mic, offsets.system});
}

MergedTracks merge_recording_tracks(const app::AppDataPaths& paths, const fs::path& mic, const fs::path& system,
                                    const fs::path& target, const recording::TrackOffsets& offsets,
                                    bool keep_on_failure) {
    const bool mic_readable = audio::validate_wav(mic).has_value();
    const bool system_readable = audio::validate_wav(system).has_value();
    // Covers exactly one unreadable track. When both fail validation, the merge below is still
    // tried and its error reported.
    if (mic_readable != system_readable) {
        // The stop's own fall-back: the track that holds a recording goes
        // alone; the other is kept aside, never sent as a second job.
        const fs::path& kept = mic_readable ? mic : system;
        const fs::path& broken = mic_readable ? system : mic;
        app::print_out(fmt::format("[MERGE] ⚠️ {} illisible → envoi de {} seul", broken.string(), kept.string()));
        (void)recording::set_aside_broken_wav(paths, broken);
        // No merge and no error together tell the caller that one track stands in for the
        // recording.
        return MergedTracks{{kept}, false, std::nullopt};
    }
    auto merged = audio::merge_audio_with_16k_copy(mic, system, target, offsets.mic, offsets.system);
    if (!merged) {
        app::print_out(fmt::format("[MERGE] ⚠️ fusion de {} et {} impossible: {}", mic.string(), system.string(),
                                   merged.error()));
        MergedTracks failed{{}, false, merged.error()};
        // An empty list tells the retry that the tracks still wait; the start-up recovery gets
        // both and queues them.
        if (!keep_on_failure) failed.files = {mic, system};
        return failed;
    }
    (void)audio::repair_wav_header(target);
    // The tracks go only after the merge has succeeded; until then they are the only copy of the
    // recording.
    platform::remove_quietly(mic);
    platform::remove_quietly(system);
    app::print_out(fmt::format("[MERGE] ✅ {} fusionné (micro +{:.3f}s, système +{:.3f}s)", target.string(), offsets.mic,
                               offsets.system));
    return MergedTracks{{upload_file_of(target, std::move(merged->sixteen_k_copy))}, true, std::nullopt};
}

std::uint64_t merge_room_needed(const fs::path& mic, const fs::path& system) {
    // The mix is mono at 48 kHz: never larger than the larger 48 kHz track,
    // its 16 kHz copy a third of it.
    const std::uint64_t larger = std::max(size_or_zero(mic), size_or_zero(system));
    // Tracks of 48,000,000 and 30,000,000 bytes need 48,000,000 + 16,000,000 + 1,048,576 =
    // 65,048,576 bytes. The tracks' own space is not counted as available, since they are removed
    // after the mix is written.
    return larger + larger / 3 + kMergeRoomMargin;
}

PendingMergeStep retry_pending_merge(AppState& state, std::optional<std::uint64_t>& free_at_last_failure) {
    // A running recording owns the session file.
    if (state.recorder_is_recording()) return PendingMergeStep::Nothing;
    auto text = recording::read_recording_session(state.paths);
    if (!text) return PendingMergeStep::Nothing;
    auto pending = recording::parse_pending_merge(*text);
    // A session file without a pending merge is left in place.
    if (!pending) return PendingMergeStep::Nothing;
    const auto fields = recording::parse_recording_session(*text);
    const std::optional<std::string> title = fields ? fields->title : std::nullopt;

    const fs::path mic = state.paths.audio_dir / fmt::format("mic-{}.wav", pending->recording);
    const fs::path system = state.paths.audio_dir / fmt::format("system-{}.wav", pending->recording);
    const bool have_mic = platform::path_exists(mic);
    const bool have_system = platform::path_exists(system);
    // Nothing is left to merge, so the session file is cleared; otherwise each later call would
    // find the same entry again.
    if (!have_mic && !have_system) {
        app::print_out(fmt::format("[MERGE] pistes de {} absentes → fusion abandonnée", pending->recording));
        clear_session_of(state.paths, *pending);
        return PendingMergeStep::Nothing;
    }
    // A lone track needs no merge, so it is queued at once, without the disk space checks below.
    if (have_mic != have_system) {
        const fs::path& kept = have_mic ? mic : system;
        return queue_recording(state, kept, title, *pending) ? PendingMergeStep::Queued : PendingMergeStep::Failed;
    }

    auto free = platform::available_bytes(state.paths.audio_dir);
    if (!free || *free < merge_room_needed(mic, system)) return PendingMergeStep::Waiting;
    // After a failure with 500 MB free, 500 MB or less keeps waiting and anything more allows a
    // new try. Without this, every call would repeat a merge that is likely to fail again.
    if (free_at_last_failure && *free <= *free_at_last_failure) return PendingMergeStep::Waiting;

    app::print_out(fmt::format("[MERGE] 🔁 nouvelle tentative de fusion pour {}", pending->recording));
    const fs::path target = state.paths.audio_dir / fmt::format("merged-{}.wav", pending->recording);
    MergedTracks made = merge_recording_tracks(state.paths, mic, system, target,
                                               recording::TrackOffsets{pending->mic_offset, pending->system_offset},
                                               /*keep_on_failure=*/true);
    if (made.files.empty()) {
        // The value was measured before the attempt, so space the merge itself used does not lower
        // the threshold.
        free_at_last_failure = *free;
        return PendingMergeStep::Failed;
    }
    // Reset so that an old failure does not hold back the next pending merge.
    free_at_last_failure.reset();
    // With keep_on_failure set, a non-empty result holds exactly one file, the mix or the readable
    // track, so the front is the whole result.
    return queue_recording(state, made.files.front(), title, *pending) ? PendingMergeStep::Queued
                                                                       : PendingMergeStep::Failed;
}

}  // namespace vantrel::flows
