/*
 * Turns WAV files that no job names into queue jobs at start-up. The queue's jobs and the process
 * start time first decide which files in the audio folder may be touched; the survivors have their
 * headers repaired, then 16 kHz copies are matched with their sources, and then tracks sharing a
 * key are reduced to the files to send. These steps delete files and rely on one another's
 * results, so their order matters. The queue lock is taken twice, briefly to read the jobs and
 * again to enqueue, with the scan and the merges in between.
 */
#include "flows/orphan_recovery.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>

#include "app/console.h"
#include "app/logging.h"
#include "app/utc_time.h"
#include "app/utf8_text.h"
#include "audio/merge.h"
#include "audio/wav_16k_copy.h"
#include "audio/wav_tools.h"
#include "flows/pending_merge.h"
#include "flows/recording_control.h"
#include "platform/files.h"
#include "queue/job_audio.h"
#include "queue/queue_events.h"
#include "recording/recording_session_file.h"
#include "recording/set_aside.h"
#include "recording/standalone_system_audio.h"

namespace vantrel::flows {
namespace {

namespace fs = std::filesystem;
using queue::JobStatus;

constexpr std::uint64_t kMinRecoverableBytes = 1024;
constexpr std::string_view kRecoveredTitle = "Enregistrement récupéré";
constexpr std::string_view kSixteenKSuffix = "-16k";

// Paths are compared in this form on both sides of every lookup here, so "a/./b.wav" and "a/b.wav"
// count as one file. It works on the text alone and does not consult the disk.
fs::path normal(const fs::path& path) { return path.lexically_normal(); }

// The files the queue names, by what their jobs still need.
struct NamedFiles {
    std::set<fs::path> to_deliver;  // jobs not done
    std::set<fs::path> delivered;   // done jobs only
};
NamedFiles named_files(const std::vector<queue::QueueJob>& jobs) {
    NamedFiles named;
    // Two passes, because a file may be named by several jobs. If one job for a file is done and
    // another is not, the file lands only in to_deliver, whatever the order of the jobs, and so is
    // passed over rather than deleted.
    for (const auto& job : jobs)
        if (job.status != JobStatus::Done) named.to_deliver.insert(normal(job.file_path));
    for (const auto& job : jobs)
        if (job.status == JobStatus::Done && !named.to_deliver.contains(normal(job.file_path)))
            named.delivered.insert(normal(job.file_path));
    return named;
}

// A recording's key without the 16 kHz copy's suffix: the copy belongs to
// the recording it was made of.
std::string_view recording_of(std::string_view key) {
    // "K-16k" becomes "K"; a key without the suffix comes back unchanged. The result is a view
    // into the caller's string and must not outlive it.
    if (key.ends_with(kSixteenKSuffix)) key.remove_suffix(kSixteenKSuffix.size());
    return key;
}

// The running recording's keys, from its track files' names.
std::set<std::string> live_keys(const OrphanScanLimits& limits) {
    std::set<std::string> keys;
    // Only the key is kept, so a live mic-K.wav also protects system-K.wav, merged-K.wav and
    // merged-K-16k.wav.
    for (const auto& file : limits.live_files)
        if (auto name = track_name(file.stem().string())) keys.insert(std::string(recording_of(name->key)));
    return keys;
}

bool is_live(const fs::path& file, const OrphanScanLimits& limits, const std::set<std::string>& keys) {
    // The path test covers live files whose names carry no track prefix; the key test below covers
    // the other files of the same recording.
    for (const auto& live : limits.live_files)
        if (normal(live) == normal(file)) return true;
    auto name = track_name(file.stem().string());
    return name && keys.contains(std::string(recording_of(name->key)));
}

// The folder's recoverable orphans, in name order. Files of
// delivered jobs are deleted on the way; files of jobs still to deliver and
// this process's own files are passed over.
std::vector<fs::path> list_orphans(const fs::path& audio_dir, const NamedFiles& named, const OrphanScanLimits& limits) {
    auto entries = platform::folder_entries(audio_dir);
    // A folder that cannot be listed gives no orphans, and the recovery then ends without
    // queueing.
    if (!entries) return {};
    // Sorting fixes the order in which loose files are later queued.
    std::sort(entries->begin(), entries->end());
    const std::set<std::string> keys = live_keys(limits);
    std::vector<fs::path> kept;
    for (const fs::path& entry : *entries) {
        auto status = platform::link_status(entry);
        if (!status || !status->is_regular || !is_recoverable_wav(entry, status->size)) continue;
        const std::string stem = entry.stem().string();
        if (stem.empty() || !app::is_valid_utf8(stem)) continue;
        // The comparison includes equality: a file changed at the very instant the process started
        // counts as this process's own. This check comes before the delivered one, so a live file
        // is not deleted even if a done job names it.
        if (status->modified >= limits.process_started || is_live(entry, limits, keys)) continue;
        if (named.to_deliver.contains(normal(entry))) continue;
        // The file is skipped whether or not the deletion succeeds, so a delivered recording is
        // not queued a second time.
        if (named.delivered.contains(normal(entry))) {
            if (queue::delete_job_audio(audio_dir, entry.string()))
                app::print_out(fmt::format("[RECOVERY] 🗑️ Fichier déjà livré supprimé : {}", entry.string()));
            continue;
        }
        kept.push_back(entry);
    }
    return kept;
}

// A failed repair is only reported: the file stays in the list and the later steps decide what to
// do with it. This runs before any duration is compared or any mix validated, so those checks see
// the repaired headers.
void repair_headers(const std::vector<fs::path>& files) {
    for (const fs::path& file : files) {
        auto repaired = audio::repair_wav_header(file);
        if (!repaired)
            app::print_err(
                fmt::format("[RECOVERY] ⚠️ repair_wav_header KO {} : {}", file.string(), repaired.error()));
        else if (*repaired) app::print_out(fmt::format("[RECOVERY] 🔧 Header WAV réparé : {}", file.string()));
    }
}

// A 16 kHz copy found beside its source: the crash came between the copy's
// publication and the source's deletion. A copy that holds the whole
// recording stands for it and the source goes; otherwise the copy goes and
// the source is converted again.
void settle_sixteen_k_copies(std::vector<fs::path>& files) {
    // Removals are collected here and applied after the loop, since erasing from `files` while
    // iterating over it would invalidate the iterators.
    std::vector<fs::path> dropped;
    for (const fs::path& copy : files) {
        const std::string stem = copy.stem().string();
        if (!stem.ends_with(kSixteenKSuffix)) continue;
        // For "merged-K-16k" the last four characters are cut and the source is "merged-K.wav" in
        // the same folder.
        const fs::path source = copy.parent_path() / (stem.substr(0, stem.size() - kSixteenKSuffix.size()) + ".wav");
        // A copy whose source is not in the list is left as it is and goes on as a recording in
        // its own right.
        if (std::ranges::find(files, source) == files.end()) continue;
        auto copy_secs = audio::wav_duration_secs(copy);
        auto source_secs = audio::wav_duration_secs(source);
        // One second of difference is tolerated: with a source of 60, a copy of 59 passes (59 + 1
        // >= 60) and one of 58 does not. If either duration cannot be read, the copy is the one
        // removed and the source stays.
        if (copy_secs && source_secs && *copy_secs + 1 >= *source_secs) {
            app::print_out(fmt::format("[RECOVERY] ✅ Copie 16 kHz complète {} → source supprimée", copy.string()));
            platform::remove_quietly(source);
            dropped.push_back(source);
            // A copy of a mix stands for the mix's tracks too.
            if (auto name = track_name(source.stem().string()); name && name->track == RecordingTrack::Merged) {
                // Without this the tracks would form a group of their own and the recording would
                // be queued again. Only tracks present in the scanned list are removed, so a file
                // the scan passed over is not touched.
                for (const char* track : {"mic-", "system-"}) {
                    const fs::path other = source.parent_path() / (track + name->key + ".wav");
                    if (std::ranges::find(files, other) == files.end()) continue;
                    platform::remove_quietly(other);
                    dropped.push_back(other);
                }
            }
        } else {
            app::print_out(fmt::format("[RECOVERY] ⚠️ Copie 16 kHz incomplète {} → supprimée, la source reste",
                                       copy.string()));
            platform::remove_quietly(copy);
            dropped.push_back(copy);
        }
    }
    std::erase_if(files, [&](const fs::path& file) { return std::ranges::find(dropped, file) != dropped.end(); });
}

// One recording's files, at most one per track: the scan covers a single folder and one exact
// extension, so a track and key name one file. A group is created only when a file is added, so at
// least one member is set.
struct Group {
    std::optional<fs::path> merged, mic, system;
};

void add_to_group(Group& group, RecordingTrack track, const fs::path& file) {
    switch (track) {
        case RecordingTrack::Merged: group.merged = file; break;
        case RecordingTrack::Mic: group.mic = file; break;
        case RecordingTrack::System: group.system = file; break;
    }
}

// What the recovery knows of the interrupted recording: the pending merge its
// stop left in the session file (the tracks' offsets), if any.
struct RecoveryContext {
    // Held by reference: the context must not outlive the AppState whose paths it uses.
    const app::AppDataPaths& paths;
    std::optional<recording::PendingMerge> pending_merge;
};

// Merges the group's two tracks into `target`, at the offsets a stop kept
// for this recording (else both at 0); the files to queue.
std::vector<fs::path> merge_tracks(const RecoveryContext& context, const std::string& key, const fs::path& mic,
                                   const fs::path& system, const fs::path& target) {
    recording::TrackOffsets offsets;
    // The session file describes a single recording, so its offsets apply only to the group with
    // that key. Groups with other keys keep the default offsets.
    if (context.pending_merge && context.pending_merge->recording == key)
        offsets = {context.pending_merge->mic_offset, context.pending_merge->system_offset};
    // Failure is not kept waiting here: both tracks come back and are queued separately. When
    // neither branch below prints, one track was unreadable and the result holds the other one
    // alone.
    MergedTracks made = merge_recording_tracks(context.paths, mic, system, target, offsets, /*keep_on_failure=*/false);
    if (made.merge_error)
        app::print_out(
            fmt::format("[RECOVERY] ⚠️ Re-merge KO pour {} ({}) → upload mic ET system séparément (rien jeté)",
                        key, *made.merge_error));
    else if (made.merged)
        app::print_out(
            fmt::format("[RECOVERY] ✅ Re-merge mic+system réussi pour {} → upload merged-, sources supprimées", key));
    return made.files;
}

// The files that stand for one recording's tracks: a valid mix alone (the
// tracks removed), a mix made again from both tracks, or what there is,
// uploaded as it is.
std::vector<fs::path> settle_group(const RecoveryContext& context, const std::string& key, const Group& group) {
    if (group.merged) {
        // The mix is validated before anything is deleted, as the tracks are the only other source
        // of the recording.
        auto valid = audio::validate_wav(*group.merged);
        if (valid) {
            app::print_out(fmt::format("[RECOVERY] ✅ merged-{} trouvé → upload, mic/system supprimés", key));
            if (group.mic) platform::remove_quietly(*group.mic);
            if (group.system) platform::remove_quietly(*group.system);
            return {*group.merged};
        }
        if (group.mic && group.system) {
            // A mix that does not hold the recording is made again from the tracks.
            app::print_out(fmt::format("[RECOVERY] ⚠️ merged-{} invalide ({}) → re-merge depuis mic/system", key,
                                       valid.error()));
            // The target is the invalid mix's own path, so the new mix takes its place under the
            // same name.
            return merge_tracks(context, key, *group.mic, *group.system, *group.merged);
        }
        app::print_out(fmt::format("[RECOVERY] ⚠️ merged-{} invalide ({}) → upload tel quel (rien jeté)", key,
                                   valid.error()));
        // At most one track exists at this point, as the case with both returned above. The mix
        // and that track are both queued, since neither is known to hold the whole recording.
        std::vector<fs::path> files{*group.merged};
        if (group.mic) files.push_back(*group.mic);
        if (group.system) files.push_back(*group.system);
        return files;
    }
    if (group.mic && group.system)
        return merge_tracks(context, key, *group.mic, *group.system,
                            group.mic->parent_path() / ("merged-" + key + ".wav"));
    if (group.mic) {
        app::print_out(fmt::format("[RECOVERY] mic-only pour {} (aucun system- associé)", key));
        return {*group.mic};
    }
    // Reached only without a mix or a mic track, so the system track must be set; the dereference
    // below relies on groups never being empty.
    app::print_out(fmt::format("[RECOVERY] ⚠️ Pas de mic- pour {}, upload system-only", key));
    return {*group.system};
}

// The files to queue: loose files first, in listing order, then each
// recording's tracks, grouped by name and settled by settle_group.
std::vector<fs::path> files_to_enqueue(const RecoveryContext& context, const std::vector<fs::path>& orphans) {
    std::vector<fs::path> files;
    std::map<std::string, Group> groups;
    for (const fs::path& file : orphans) {
        // The key is used whole here, so a remaining merged-K-16k.wav forms the group "K-16k",
        // apart from "K".
        if (auto name = track_name(file.stem().string())) add_to_group(groups[name->key], name->track, file);
        else files.push_back(file);
    }
    // The map yields groups in key order, which fixes the order of the jobs after the loose files.
    for (const auto& [key, group] : groups) {
        auto settled = settle_group(context, key, group);
        files.insert(files.end(), settled.begin(), settled.end());
    }
    return files;
}

// The session file an earlier process left, never the running recording's.
bool session_file_is_left_over(const app::AppDataPaths& paths, std::chrono::system_clock::time_point started) {
    // The strict comparison is the counterpart of the scan's: a session file written at or after
    // the start belongs to this process. A missing file is not left over either.
    auto status = platform::file_status(recording::recording_session_path(paths));
    return status && status->modified < started;
}

}  // namespace

std::optional<TrackName> track_name(std::string_view stem) {
    struct Prefix {
        std::string_view text;
        RecordingTrack track;
    };
    for (const Prefix prefix : {Prefix{"merged-", RecordingTrack::Merged}, Prefix{"mic-", RecordingTrack::Mic},
                                Prefix{"system-", RecordingTrack::System}}) {
        // "system-K" gives System and "K". The prefix must open the stem, and a stem that is only
        // a prefix gives an empty key.
        if (stem.starts_with(prefix.text)) return TrackName{prefix.track, std::string(stem.substr(prefix.text.size()))};
    }
    return std::nullopt;
}

bool is_recoverable_wav(const fs::path& path, std::uint64_t size) {
    // Both tests are strict: 1,024 bytes is refused and 1,025 accepted, and ".WAV" does not match.
    return path.extension() == ".wav" && size > kMinRecoverableBytes;
}

OrphanScanLimits current_scan_limits(AppState& state, std::chrono::system_clock::time_point process_started) {
    OrphanScanLimits limits;
    limits.process_started = process_started;
    state.recorder.with([&](recording::Recorder& recorder) {
        // Either path may be absent, so a recorder without tracks adds nothing to the limits.
        for (const auto& track : {recorder.mic_path(), recorder.system_path()})
            if (track) limits.live_files.push_back(*track);
    });
    if (auto capture = recording::running_standalone_system_audio_file()) limits.live_files.push_back(*capture);
    return limits;
}

void recover_orphan_recordings(AppState& state, const OrphanScanLimits& limits) {
    NamedFiles named;
    {
        // The lock covers only this copy of the names. It is released before the scan, the header
        // repairs and the merges, so other users of the queue are not held up by slow disk work.
        auto held = state.queue->lock(state.stop_token());
        if (!held) return;
        named = named_files((*held)->jobs);
    }
    std::vector<fs::path> orphans = list_orphans(state.paths.audio_dir, named, limits);
    repair_headers(orphans);
    settle_sixteen_k_copies(orphans);
    RecoveryContext context{state.paths, std::nullopt};
    // Read before the merges, which need the offsets. A session file of this process is ignored,
    // as its offsets would belong to another recording.
    if (session_file_is_left_over(state.paths, limits.process_started))
        if (auto text = recording::read_recording_session(state.paths))
            context.pending_merge = recording::parse_pending_merge(*text);
    const std::vector<fs::path> files = files_to_enqueue(context, orphans);
    if (files.empty()) return;

    // Held from here until the jobs are saved, so no other holder of the lock can queue one of
    // these files between the check and the enqueue.
    auto held = state.queue->lock(state.stop_token());
    if (!held) return;
    // Known again under the lock: a job may have taken a file since.
    const std::set<fs::path> known = named_files((*held)->jobs).to_deliver;
    const bool session_left_over = session_file_is_left_over(state.paths, limits.process_started);
    std::optional<std::string> session_title;
    if (session_left_over)
        if (auto session = load_recording_session(state.paths)) session_title = session->title;

    std::uint64_t count = 0;
    std::uint64_t total = 0;
    bool total_known = true;
    for (const fs::path& file : files) {
        // The file may also have disappeared since the scan, as the work between the two locks was
        // not protected.
        if (known.contains(normal(file)) || !platform::path_exists(file)) continue;
        std::string name = file.filename().string();
        if (!app::is_valid_utf8(name)) name.clear();
        app::print_out(fmt::format("[RECOVERY] Fichier WAV orphelin détecté: {}", name));

        // From here on `path` is the file that will be sent: the 16 kHz copy when one was made,
        // else the orphan itself.
        fs::path path = file;
        if (auto copy = audio::downsample_to_16k(file); copy && *copy) {
            path = **copy;
            app::print_out(fmt::format("[RECOVERY] 🪶 Orphelin rééchantillonné 16 kHz: {}", path.string()));
        }
        std::optional<std::uint64_t> duration;
        if (auto secs = audio::wav_duration_secs(path)) {
            duration = *secs;
            total += *secs;
        } else {
            total_known = false;
        }
        // The interrupted recording's title goes to every file queued in this run; without one,
        // the generic title is used.
        const std::string title = session_title.value_or(std::string(kRecoveredTitle));
        // A false result means the file was set aside. It gets no job, and its seconds are taken
        // back out of the total.
        if (!recording::quarantine_oversized_wav(state.paths, path)) {
            total -= duration.value_or(0);
            continue;
        }
        if (auto job = (*held)->enqueue(path, title, duration); job) {
            ++count;
        } else {
            // One failed enqueue does not stop the loop: the file stays on disk and the next one
            // is tried.
            app::print_err(fmt::format("[RECOVERY] ❌ enqueue orphelin {} KO: {}", name, job.error().text()));
            app::write_log_line("error", fmt::format("[RECOVERY] Échec enqueue WAV orphelin {} ({}). Fichier "
                                                     "conservé sur disque pour retry.",
                                                     name, job.error().text()));
            total -= duration.value_or(0);
        }
    }
    // With nothing queued, the session file is kept and no summary is published.
    if (count == 0) return;
    app::print_out(
        fmt::format("[RECOVERY] ✅ {} fichier(s) audio orphelin(s) ajouté(s) à la queue (durée: {}s)", count, total));
    // Checked a second time because a recording started during the loop may have rewritten the
    // session file; clearing it then would lose that recording's title.
    if (session_left_over && session_file_is_left_over(state.paths, limits.process_started))
        recording::clear_recording_session(state.paths);
    // One unreadable duration leaves the total empty, as a partial sum would understate what was
    // recovered.
    state.recovery_summary.set(
        RecoverySummary{count, total_known ? std::optional(total) : std::nullopt, app::format_rfc3339(app::utc_now())});
    // The lock is released before the event, so a listener that needs the queue does not wait on
    // this function.
    held.reset();
    queue::emit_queue_updated();
}

}  // namespace vantrel::flows
