#pragma once
// A queue as a user with a backlog has one: `count` jobs, one in three failed
// with a 502, each with a chunked upload state of 12 chunks (an hour of
// recording in 5 MiB chunks), half of them sent. Their files are named under
// `audio_dir` and need not exist.

#include <filesystem>
#include <vector>

#include "queue/queue_job.h"

namespace vantrel::bench {

inline constexpr int kSampleChunksPerJob = 12;

std::vector<queue::QueueJob> sample_queue_jobs(int count, const std::filesystem::path& audio_dir);

}  // namespace vantrel::bench
