/*
 * Builds queue jobs in memory whose status, retries and chunk progress follow from their index, so
 * that a given count gives the same mix each time. Each job gets its own session, tied to it by
 * the job's id, which also names the chunk files. Nothing here touches the disk.
 */
#include "support/sample_queue.h"

#include <string>

namespace vantrel::bench {

std::vector<queue::QueueJob> sample_queue_jobs(int count, const std::filesystem::path& audio_dir) {
    // Read once, so that all jobs and their sessions carry the same creation time.
    const auto now = app::utc_now();
    std::vector<queue::QueueJob> jobs;
    jobs.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        queue::QueueJob job = queue::QueueJob::create(audio_dir / ("merged-" + std::to_string(i) + ".wav"),
                                                      "Réunion d'équipe n°" + std::to_string(i), 3600, now);
        // Jobs 0, 3, 6 and so on fail, so a count of 10 gives 4 failed jobs.
        job.status = i % 3 == 0 ? queue::JobStatus::Failed : queue::JobStatus::Pending;
        job.retries = static_cast<std::uint32_t>(i % 4);
        if (job.status == queue::JobStatus::Failed) job.last_error = "api error: http: 502 Bad Gateway";
        backend::ChunkedSessionState session;
        session.upload_session_id = "sess-" + job.id;
        session.idempotency_key = job.id;
        session.title = job.title;
        session.total_duration = 3600.25;
        session.created_at = now;
        // With 12 chunks, 0 to 5 are marked sent and 6 to 11 are not.
        for (std::uint32_t c = 0; c < kSampleChunksPerJob; ++c)
            session.chunks.push_back(
                {c, (audio_dir / "chunks" / (job.id + "_chunk_0000" + std::to_string(c) + ".wav")).string(), 5'242'924,
                 c < kSampleChunksPerJob / 2, 0});
        job.chunked_state = session;
        job.upload_strategy = backend::UploadStrategy::Chunked;
        jobs.push_back(std::move(job));
    }
    return jobs;
}

}  // namespace vantrel::bench
