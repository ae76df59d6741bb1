#pragma once
// export_job {jobId} (a task command): the stored audio file path of a job,
// handed out only when the file lies inside the audio folder.

#include <filesystem>
#include <memory>
#include <stop_token>

#include "commands/dispatcher.h"
#include "queue/queue_handle.h"

namespace vantrel::commands {

// Whether `file_path` lies inside `audio_dir`, both compared in their
// canonical form (links, "." and ".." resolved). A file that cannot be
// resolved (it is gone) is compared as stored with the folder as given, so
// that both sides are always in the same form; so is a folder that cannot
// be resolved. `compared` receives the file path that was compared.
bool export_path_allowed(const std::filesystem::path& audio_dir, const std::filesystem::path& file_path,
                         std::filesystem::path& compared);

// A stop request on `stop` (shutdown) ends the wait for the queue: the call rejects.
void register_export_job_command(CommandDispatcher& dispatcher, std::shared_ptr<queue::QueueHandle> queue,
                                 std::filesystem::path audio_dir, std::stop_token stop = {});

}  // namespace vantrel::commands
