/*
 * Removes recordings and upload chunks, and puts each path through lies_inside_folder before it is
 * deleted. The chunk and whole-job functions all end in delete_job_audio, which holds that check,
 * so a new kind of file belongs behind it too. They drop its result: one file that cannot be
 * removed does not keep the others.
 */
#include "queue/job_audio.h"

#include <algorithm>

#include "platform/files.h"

namespace vantrel::queue {

namespace fs = std::filesystem;

bool audio_file_exists(const std::string& file_path) { return platform::path_exists(file_path); }

bool lies_inside_folder(const fs::path& folder, const fs::path& file) {
    auto root = platform::resolved_path(folder);
    if (!root) return false;
    const fs::path name = file.filename();
    // A last part of ".." would be joined unresolved, and audio/x/.. would then pass as lying
    // inside audio.
    if (name.empty() || name == "." || name == "..") return false;
    fs::path parent = file.parent_path();
    if (parent.empty()) parent = ".";
    auto resolved_parent = platform::resolved_path(parent);
    if (!resolved_parent) return false;
    const fs::path resolved = *resolved_parent / name;
    // The folder's components must be the first components of the file's.
    auto [stop, at] = std::mismatch(root->begin(), root->end(), resolved.begin(), resolved.end());
    // Whole components are compared, so /a/bc/x is not inside /a/b; the second test refuses the
    // folder itself.
    return stop == root->end() && at != resolved.end();
}

bool delete_job_audio(const fs::path& audio_dir, const std::string& file_path) {
    if (!lies_inside_folder(audio_dir, file_path)) return false;
    return platform::remove_file(file_path).has_value();
}

void delete_session_chunks(const fs::path& audio_dir, const backend::ChunkedSessionState& session) {
    for (const backend::ChunkState& chunk : session.chunks) {
        if (audio_file_exists(chunk.path)) (void)delete_job_audio(audio_dir, chunk.path);
    }
}

void delete_job_chunks(const fs::path& audio_dir, const QueueJob& job) {
    if (job.chunked_state) delete_session_chunks(audio_dir, *job.chunked_state);
}

void delete_job_files(const fs::path& audio_dir, const QueueJob& job) {
    (void)delete_job_audio(audio_dir, job.file_path);
    delete_job_chunks(audio_dir, job);
}

}  // namespace vantrel::queue
