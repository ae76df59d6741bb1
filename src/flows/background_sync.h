#pragma once
// Keeping the queue moving while the network comes and goes: the
// "background-sync" task probes every 15 s, counts the waiting jobs and
// tells the page; a lost connection with jobs waiting is notified once; a
// connection found again starts an automatic retry (at most one start a
// minute) that gives each failed job its one fresh start and runs the queue.
// While online, failed jobs the queue may still try (below its retry limit)
// are tried again by a queue run after a back-off: 30 s, doubled after each
// try up to 10 minutes, back to 30 s once none is left; one run at a time.
// Each cycle also tries again the merge a stop could not make, once the disk
// has room for it (flows/pending_merge.h), and sends the result.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "app/app_error.h"
#include "flows/app_state.h"
#include "queue/queue_job.h"

namespace vantrel::flows {

inline constexpr std::chrono::seconds kSyncPeriod{15};
inline constexpr std::uint64_t kAutoRetryGateSecs = 60;
// Failed uploads are tried again while online after this wait, doubled
// after each try up to the cap.
inline constexpr std::chrono::seconds kFailedRetryBase{30};
inline constexpr std::chrono::minutes kFailedRetryCap{10};

// What the loop waits with and reads the time from; tests put in their own.
struct BackgroundSyncSettings {
    std::chrono::steady_clock::duration period = kSyncPeriod;
    // The first wait before failed uploads are tried again while online.
    std::chrono::steady_clock::duration failed_retry_base = kFailedRetryBase;
    // Seconds since the Unix epoch (0 before it). Empty: the system clock.
    std::function<std::uint64_t()> wall_seconds;
    // Starts an automatic retry. Empty: a supervised task of its own that
    // nobody waits for.
    std::function<void(std::function<void()>)> start_retry;
    // Runs between the two locked phases of the re-attempt of failed jobs.
    std::function<void()> between_reattempt_phases;
};

// One failed job that has not had its automatic fresh start yet.
struct ReattemptEntry {
    std::string id;
    std::string file_path;
};
std::vector<ReattemptEntry> collect_failed_unrecovered(const std::vector<queue::QueueJob>& jobs);

// Gives each failed job without `auto_recovered` one fresh start: its file
// brought to 16 kHz and past the size guard (outside the queue lock), then
// the job back to pending with 0 attempts, or left failed with "Audio non
// ré-uploadable (fichier absent ou trop volumineux)" when the file is gone or
// too large. Only a job still failed is changed. The number of jobs put back
// to pending.
std::expected<std::uint64_t, app::AppError> reattempt_failed_jobs(AppState& state,
                                                                  const std::function<void()>& between_phases = {});

// The automatic retry: the re-attempt, then a queue run, with its report
// ("sync-status", the upload and failure notifications). `pending_count` is
// the loop's count when the retry was started.
void auto_retry_pending_jobs(AppState& state, std::uint64_t pending_count,
                             const std::function<void()>& between_phases = {});

// The loop's state from one cycle to the next.
class BackgroundSync {
public:
    BackgroundSync(std::shared_ptr<AppState> state, BackgroundSyncSettings settings = {});
    // One cycle, without the wait before it.
    void run_cycle();
    // Waits a period, runs a cycle, and again, until stop is requested.
    void run(std::stop_token stop);

private:
    std::uint64_t now_secs() const;
    // The back-off's step for this cycle's count of failed jobs still to be
    // tried.
    void retry_failed_after_back_off(bool online, std::size_t retryable);

    std::shared_ptr<AppState> state_;
    BackgroundSyncSettings settings_;
    bool was_offline_ = false;
    std::uint64_t last_auto_retry_secs_ = 0;
    std::chrono::steady_clock::duration failed_retry_wait_;
    std::optional<std::chrono::steady_clock::time_point> failed_retry_due_;
    // Up while a retry of failed jobs runs.
    std::shared_ptr<std::atomic<bool>> failed_retry_running_ = std::make_shared<std::atomic<bool>>(false);
    // The free room of the disk when the last retried merge failed.
    std::optional<std::uint64_t> merge_free_at_failure_;
};

// Starts the "background-sync" task; called once at start-up.
void start_background_sync(std::shared_ptr<AppState> state, BackgroundSyncSettings settings = {});

// "{n} enregistrement{s} ..." bodies: "s" from 2 on.
std::string lost_connection_body(std::uint64_t count);
std::string uploaded_body(std::uint64_t count);
std::string failed_upload_body(std::uint64_t count);

}  // namespace vantrel::flows
