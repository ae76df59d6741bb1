#pragma once
// Putting back on the road, once per process and shortly after start-up,
// what a crash, a power loss or a forced quit interrupted. In order, each
// step whatever the others did:
//   1. chunked uploads cut mid-way are resumed where they stopped (the queue
//      held, so no queue run can send the same recording meanwhile); then
//      the upload leftovers nothing names any more are removed;
//   2. recordings without a job become jobs (flows/orphan_recovery.h);
//   3. failed jobs get their one automatic fresh start;
//   4. with jobs waiting and the network there, the queue is run.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "flows/app_state.h"
#include "queue/queue_job.h"

namespace vantrel::flows {

inline constexpr std::chrono::seconds kRecoveryDelay{3};

struct RecoverySettings {
    // When this process started: files changed since are its own.
    std::chrono::system_clock::time_point process_started = std::chrono::system_clock::now();
    std::chrono::steady_clock::duration delay = kRecoveryDelay;
};

// A job whose chunked session never got its meeting: its id and session.
struct ChunkedCandidate {
    std::string id;
    backend::ChunkedSessionState session;
};
std::vector<ChunkedCandidate> chunked_jobs_to_reconcile(const std::vector<queue::QueueJob>& jobs);

// Each job's chunked session that never got its meeting is resumed with the
// active user token, the queue held for the whole of its resume; nothing
// without a token.
void recover_chunked_sessions(AppState& state);

// After the sessions' resume, the queue held: chunk files that no job's
// session lists, and partial files and live-stream chunks older than
// `process_started`.
// The number of files removed.
std::size_t remove_upload_leftovers(AppState& state, std::chrono::system_clock::time_point process_started);

// Last: the jobs waiting are announced and, online, the queue is run.
void upload_waiting_jobs_at_start(AppState& state);

// The recovery without the delay: the chunked sessions resumed, the
// upload leftovers removed, the orphan recordings queued, the failed jobs
// tried again, then the waiting jobs uploaded.
void recover_interrupted_recordings(AppState& state, const RecoverySettings& settings);

// Starts the "startup-recovery" task: the delay, then
// recover_interrupted_recordings.
void start_startup_recovery(std::shared_ptr<AppState> state, RecoverySettings settings = {});

}  // namespace vantrel::flows
