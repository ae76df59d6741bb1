/*
 * Looks up a job's stored audio path and gives it to the page once it has passed two checks. The
 * path is copied out under the queue's lock, and the lock is released before any file is touched.
 * The folder check comes first, then the check that the file is there, so a path outside the
 * folder is refused without telling whether it exists.
 */
#include "commands/export_job.h"

#include <algorithm>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "app/console.h"
#include "platform/files.h"

namespace vantrel::commands {

namespace fs = std::filesystem;

bool export_path_allowed(const fs::path& audio_dir, const fs::path& file_path, fs::path& compared) {
    auto resolved_file = platform::resolved_path(file_path);
    auto resolved_folder = platform::resolved_path(audio_dir);
    // The resolved folder is used only beside a resolved file. A missing file keeps its stored
    // form, and a folder with its links resolved might no longer match it.
    const fs::path folder = resolved_file && resolved_folder ? *resolved_folder : audio_dir;
    compared = resolved_file ? *resolved_file : file_path;
    // The folder's components must be the first components of the file's.
    auto folder_end = std::mismatch(folder.begin(), folder.end(), compared.begin(), compared.end()).first;
    // Whole components are compared, not characters: for the folder /data/audio, /data/audio/a.wav
    // runs through all of it and passes, while /data/audio2/a.wav stops at "audio" and fails.
    return folder_end == folder.end();
}

void register_export_job_command(CommandDispatcher& dispatcher, std::shared_ptr<queue::QueueHandle> queue,
                                 fs::path audio_dir, std::stop_token stop) {
    dispatcher.add<std::string>(
        "export_job", CommandKind::Task, {"jobId"}, [queue, audio_dir, stop](std::string job_id) -> CommandReply {
            app::print_out(fmt::format("📤 [CORIX] export_job called for: {}", job_id));
            std::optional<std::string> file_path;
            {
                auto held = queue->lock(stop);
                if (!held) return std::unexpected(std::string("queue: shutting down"));
                // `job` points into the queue, so the path is copied before the closing brace
                // releases the lock.
                if (const queue::QueueJob* job = (*held)->find_job(job_id)) file_path = job->file_path;
            }
            if (!file_path) {
                app::print_out(fmt::format("⚠️ [CORIX] Job {} not found", job_id));
                // An unknown job is a null reply, not a rejection.
                return nullptr;
            }
            fs::path compared;
            if (!export_path_allowed(audio_dir, *file_path, compared)) {
                app::print_err(fmt::format("🚫 [CORIX] export_job refusé : chemin hors data dir job={} path={}", job_id,
                                           app::debug_quoted(compared.string())));
                return std::unexpected(std::string("Invalid file path"));
            }
            // A file that could not be resolved may still pass the folder check by its stored
            // form, so its presence is tested separately.
            if (!platform::file_status(*file_path)) {
                app::print_out(fmt::format("⚠️ [CORIX] Job {} file does not exist: {}", job_id, *file_path));
                return std::unexpected(std::string("File does not exist"));
            }
            app::print_out(fmt::format("✅ [CORIX] Job {} file path: {}", job_id, *file_path));
            return Json(*file_path);
        });
}

}  // namespace vantrel::commands
