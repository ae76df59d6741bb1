/*
 * Supplies the fixed times, sample jobs and JSON snippets that the queue tests compare against.
 * The sample jobs must stay in step with the golden file, since a saved store is compared with it
 * byte for byte.
 */
#pragma once
// Jobs and times shared by the queue tests.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "queue/queue_job.h"

namespace vantrel::queue::test {

using namespace std::chrono;

// Built from the source folder given at compile time, so the tests do not depend on the directory
// they run in.
inline const std::filesystem::path kGolden = std::filesystem::path(VANTREL_SOURCE_DIR) / "tests/queue/golden";

// 2024-03-05 09:15:27 UTC plus an optional fraction; march_5(250ms) gives 09:15:27.250.
inline app::UtcTime march_5(nanoseconds fraction = {}) {
    return app::UtcTime{sys_days{2024y / 3 / 5}} + 9h + 15min + 27s + fraction;
}

// The two jobs of golden/queue_jobs.json.
inline std::vector<QueueJob> golden_jobs() {
    // Leaves the other fields at their defaults, so the golden file also pins how those are
    // written.
    QueueJob fresh;
    fresh.id = "0b6c2f1e-8d3a-4c5b-9e7f-1a2b3c4d5e6f";
    fresh.file_path = "/home/u/.local/share/vantrel-desktop/audio/merged-20240305_091527.wav";
    fresh.updated_at = fresh.created_at = march_5();

    QueueJob full;
    full.id = "7d1e9a40-2b3c-4d5e-8f6a-7b8c9d0e1f2a";
    full.file_path = "C:\\Users\\u\\audio\\mic-1.wav";
    full.status = JobStatus::Done;
    full.retries = 3;
    // The newline and the control character must be escaped in JSON, as must the backslashes in
    // the path above.
    full.last_error = "http: 502 Bad Gateway\n\x01";
    full.updated_at = march_5(250ms);
    full.result = backend::ApiResult{"Bonjour à tous 👋", std::nullopt};
    full.title = "";
    full.duration_secs = 3600;
    backend::ChunkedSessionState session;
    session.upload_session_id = "sess-1";
    session.idempotency_key = "6f1c2b9e-3a4d-4e5f-8a7b-1c2d3e4f5a6b";
    session.chunks = {{0, "c0.wav", 44, true, 0}};
    session.total_duration = 3600.5;
    session.created_at = march_5(1us);
    session.acked_meeting_id = "m-1";
    full.chunked_state = session;
    full.upload_strategy = backend::UploadStrategy::ChunkedReconciled;
    full.auto_recovered = true;
    return {fresh, full};
}

// A minimal job object for hand-written queue files.
inline std::string job_text(const std::string& id, const std::string& file_path, const std::string& status,
                            const std::string& extra = "") {
    // Nothing is escaped here, so arguments must not contain quotes or backslashes. `extra` is raw
    // JSON members without a leading comma.
    return "{\"id\": \"" + id + "\", \"file_path\": \"" + file_path + "\", \"status\": \"" + status +
           "\", \"retries\": 0, \"updated_at\": \"2024-03-05T09:15:27Z\"" + (extra.empty() ? "" : ", " + extra) + "}";
}

}  // namespace vantrel::queue::test
