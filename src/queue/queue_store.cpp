#include "queue/queue_store.h"

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "app/console.h"
#include "app/logging.h"
#include "platform/files.h"
#include "platform/os_error.h"
#include "platform/unique_fd.h"
#include "queue/job_audio.h"
#include "queue/queue_file.h"
#include "queue/queue_load_warning.h"

namespace vantrel::queue {
namespace {

namespace fs = std::filesystem;

constexpr int kMaxBackupNames = 1000;

std::string backup_name(const std::string& stamp, int attempt) {
    if (attempt == 0) return fmt::format("queue.json.{}.bak", stamp);
    return fmt::format("queue.json.{}-{}.bak", stamp, attempt + 1);
}

// Writes `bytes` to a new backup file named after the local time of `now`;
// an existing file of that name is never replaced (a suffix is added).
std::expected<fs::path, std::string> write_backup(const fs::path& queue_path, std::string_view bytes,
                                                  app::UtcTime now) {
    const std::string stamp = app::format_local_time(now, "%Y%m%d_%H%M%S");
    const fs::path folder = queue_path.parent_path();
    for (int attempt = 0; attempt < kMaxBackupNames; ++attempt) {
        const fs::path backup = folder / backup_name(stamp, attempt);
        auto created = platform::create_new_owner_only(backup);
        if (!created) {
            if (created.error().number() == EEXIST) continue;
            return std::unexpected(created.error().text());
        }
        platform::UniqueFd fd = std::move(*created);
        auto done = [&]() -> std::expected<void, std::string> {
            if (auto w = platform::write_all(fd.get(), bytes); !w) return w;
            if (auto s = platform::sync_data(fd.get()); !s) return s;
            return platform::close_reporting(fd);
        }();
        if (!done) {
            platform::remove_quietly(backup);
            // No room for a copy (a full disk): the original itself becomes
            // the backup, or the next save would replace it, jobs and all.
            if (platform::rename_no_replace(queue_path, backup)) return backup;
            return std::unexpected(done.error());
        }
        return backup;
    }
    return std::unexpected(std::string("no free backup name"));
}

// The repairs of a freshly read store; true when anything changed.
bool repair_loaded_jobs(std::vector<QueueJob>& jobs) {
    bool changed = false;
    for (QueueJob& job : jobs) {
        if (job.token) {
            job.token.reset();
            changed = true;
        }
        // A single request went out and the program ended before its
        // answer was saved: the backend may hold the meeting, so the job is
        // held for the user, never sent again on its own.
        if (job.single_upload_in_flight && job.status != JobStatus::Done && !is_held(job)) {
            hold_job(job);
            changed = true;
        }
        if (job.single_upload_in_flight && job.status == JobStatus::Done) {
            job.single_upload_in_flight = false;
            changed = true;
        }
        // Nothing uploads before the load: this upload died with the program.
        if (job.status == JobStatus::Uploading) {
            job.status = JobStatus::Pending;
            changed = true;
        }
        if (job.retries > MAX_JOB_RETRIES) {
            job.retries = MAX_JOB_RETRIES;
            job.status = JobStatus::Failed;
            if (!job.last_error || job.last_error->find("Abandon") == std::string::npos)
                job.last_error = fmt::format("Abandon après {} tentatives", MAX_JOB_RETRIES);
            changed = true;
        }
    }
    return changed;
}

}  // namespace

std::expected<QueueStore, QueueError> QueueStore::load(const fs::path& path, const fs::path& audio_dir,
                                                       app::UtcTime now) {
    QueueStore store;
    store.path = path;
    store.audio_dir = audio_dir;

    if (auto info = platform::file_status(path); !info) {
        // Only a file that is not there is an empty queue: one that cannot be
        // examined would be replaced, jobs and all, by the first save.
        if (info.error().number() == ENOENT) return store;
        return std::unexpected(QueueError::io(info.error().text()));
    }
    auto text = read_queue_file_bytes(path);
    if (!text) return std::unexpected(text.error());

    auto jobs = parse_queue_file(text->text());
    if (!jobs) {
        app::print_err(fmt::format("[QUEUE] ❌ Parse failed (schema mismatch ?) : {}", jobs.error()));
        auto backup = write_backup(path, text->text(), now);
        if (!backup) {
            app::print_err(
                fmt::format("[QUEUE] ⚠️ Backup queue.json échoué : {} — le fichier original reste à côté "
                            "du nouveau store vide, intact.",
                            backup.error()));
            return store;
        }
        app::print_err(
            fmt::format("[QUEUE] 📦 Backup créé : {} ({} bytes). Le store actif redémarre vide ; le .bak "
                        "peut être inspecté pour récupération manuelle si nécessaire.",
                        backup->string(), text->text().size()));
        store_queue_load_warning(QueueLoadWarning{
            backup->string(),
            fmt::format("La file d'attente locale n'a pas pu être lue ({}). Une copie de secours a été créée.",
                        jobs.error())});
        return store;
    }

    store.jobs = std::move(*jobs);
    if (repair_loaded_jobs(store.jobs)) {
        if (auto saved = store.persist(); !saved)
            app::write_log_line("error", fmt::format("[QUEUE] persist KO après migration/strip tokens au boot: {}",
                                                     saved.error().text()));
    }
    (void)store.purge_expired_failed(now);
    return store;
}

std::expected<void, QueueError> QueueStore::persist() const {
    auto lock = QueueFileLock::acquire(path);
    if (!lock) return std::unexpected(lock.error());
    return write_queue_file(path, jobs);
}

std::expected<QueueJob, QueueError> QueueStore::enqueue(const fs::path& file_path, std::optional<std::string> title,
                                                        std::optional<std::uint64_t> duration_secs, app::UtcTime now) {
    QueueJob job = QueueJob::create(file_path, std::move(title), duration_secs, now);
    jobs.push_back(job);
    if (auto saved = persist(); !saved) return std::unexpected(saved.error());
    return job;
}

QueueJob* QueueStore::find_job(std::string_view id) {
    auto it = std::find_if(jobs.begin(), jobs.end(), [&](const QueueJob& job) { return job.id == id; });
    return it == jobs.end() ? nullptr : &*it;
}

std::expected<std::optional<QueueJob>, QueueError> QueueStore::remove_job(std::string_view id) {
    auto it = std::find_if(jobs.begin(), jobs.end(), [&](const QueueJob& job) { return job.id == id; });
    if (it == jobs.end()) return std::optional<QueueJob>();
    QueueJob removed = std::move(*it);
    jobs.erase(it);
    delete_job_files(audio_dir, removed);
    if (auto saved = persist(); !saved) return std::unexpected(saved.error());
    return std::optional<QueueJob>(std::move(removed));
}

QueueStorageSummary QueueStore::storage_summary() const {
    QueueStorageSummary summary;
    for (const QueueJob& job : jobs) {
        switch (job.status) {
            case JobStatus::Pending:
            case JobStatus::Uploading: ++summary.pending_count; break;
            case JobStatus::Failed:
                ++summary.failed_count;
                if (auto size = platform::stat_file_size(job.file_path)) summary.failed_bytes += *size;
                break;
            case JobStatus::Done: break;
        }
    }
    return summary;
}

std::expected<void, QueueError> QueueStore::purge_done_jobs() {
    // A done job's audio is normally gone already; one that a crash left
    // behind goes now, before the job is forgotten: once the queue no longer
    // names it, the start-up recovery would take it for a recording never
    // sent. A job whose audio inside the audio folder cannot be deleted stays.
    std::erase_if(jobs, [this](const QueueJob& job) {
        if (job.status != JobStatus::Done) return false;
        if (audio_file_exists(job.file_path) && lies_inside_folder(audio_dir, job.file_path) &&
            !delete_job_audio(audio_dir, job.file_path))
            return false;
        delete_job_chunks(audio_dir, job);
        return true;
    });
    return persist();
}

std::expected<std::size_t, QueueError> QueueStore::purge_missing_files() {
    const std::size_t removed = std::erase_if(jobs, [this](const QueueJob& job) {
        if (audio_file_exists(job.file_path)) return false;
        delete_job_chunks(audio_dir, job);
        return true;
    });
    if (removed == 0) return 0;
    app::print_out(fmt::format("[QUEUE] Purge de {} job(s) invalide(s) (fichier manquant)", removed));
    if (auto saved = persist(); !saved) return std::unexpected(saved.error());
    return removed;
}

std::expected<std::size_t, QueueError> QueueStore::purge_expired_failed(app::UtcTime now) {
    const app::UtcTime cutoff = now - kFailedJobTtl;
    std::size_t files_deleted = 0;
    const std::size_t removed = std::erase_if(jobs, [&](const QueueJob& job) {
        if (job.status != JobStatus::Failed || job.updated_at >= cutoff || is_held(job)) return false;
        if (audio_file_exists(job.file_path) && delete_job_audio(audio_dir, job.file_path)) ++files_deleted;
        delete_job_chunks(audio_dir, job);
        return true;
    });
    if (removed == 0) return 0;
    app::print_out(fmt::format("[QUEUE] Purge TTL {} job(s) failed (>{} j), {} fichier(s) audio supprimé(s)", removed,
                               kFailedJobTtlDays, files_deleted));
    if (auto saved = persist(); !saved) return std::unexpected(saved.error());
    return removed;
}

}  // namespace vantrel::queue
