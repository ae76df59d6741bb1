#pragma once
// The audio files of jobs. The queue deletes a job's file only when it lies
// inside the audio folder: a `file_path` that points anywhere else (a queue
// file edited by hand) is never deleted.

#include <filesystem>
#include <string>

#include "queue/queue_job.h"

namespace vantrel::queue {

// Whether the file's metadata can be read (links followed).
bool audio_file_exists(const std::string& file_path);

// True when `file` lies inside `folder`, at any depth, once links and
// relative parts of the folder and of the file's parent are resolved. The
// file itself is not followed: deleting a link removes only the link.
bool lies_inside_folder(const std::filesystem::path& folder, const std::filesystem::path& file);

// Deletes the file when it lies inside `audio_dir`; true when it was deleted.
bool delete_job_audio(const std::filesystem::path& audio_dir, const std::string& file_path);

// Deletes the chunk files that the job's upload session lists, those inside
// `audio_dir` only (the chunks are cut next to the recording).
void delete_session_chunks(const std::filesystem::path& audio_dir, const backend::ChunkedSessionState& session);
void delete_job_chunks(const std::filesystem::path& audio_dir, const QueueJob& job);
// What a job leaves on disk once it is gone or done: its audio and its chunks.
void delete_job_files(const std::filesystem::path& audio_dir, const QueueJob& job);

}  // namespace vantrel::queue
