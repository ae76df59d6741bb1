/*
 * Counts active time as the sum of closed stretches plus the open one: begin() and resume() open a
 * stretch, and pause() closes it into closed_secs_. Changes and readings of the time take the same
 * lock, so a reader never sees a stretch both closed and still open.
 */
#include "recording/pause_clock.h"

#include <utility>

namespace vantrel::recording {
namespace {

// Cuts to whole seconds and turns a negative span into 0, which the unsigned cast would otherwise
// make huge. Two stretches of 1.9 s therefore count 2 s, not 3.
std::uint64_t whole_seconds(std::chrono::steady_clock::duration elapsed) {
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
    return secs > 0 ? static_cast<std::uint64_t>(secs) : 0;
}

}  // namespace

PauseClock::PauseClock(Now now, std::shared_ptr<const std::atomic<bool>> recording,
                       std::shared_ptr<std::atomic<bool>> paused)
    : now_(std::move(now)), recording_(std::move(recording)), paused_(std::move(paused)) {}

void PauseClock::begin() {
    std::lock_guard lock(mutex_);
    paused_->store(false);
    closed_secs_ = 0;
    stretch_started_at_ = now_();
}

void PauseClock::clear() {
    std::lock_guard lock(mutex_);
    paused_->store(false);
    closed_secs_ = 0;
    stretch_started_at_.reset();
}

void PauseClock::end_pause() {
    std::lock_guard lock(mutex_);
    paused_->store(false);
}

bool PauseClock::pause() {
    std::lock_guard lock(mutex_);
    if (!recording_->load() || paused_->load()) return false;
    // The exchange empties the start time as it reads it, so a stretch cannot be added twice.
    if (auto started = std::exchange(stretch_started_at_, std::nullopt))
        closed_secs_ += whole_seconds(now_() - *started);
    paused_->store(true);
    return true;
}

bool PauseClock::resume() {
    std::lock_guard lock(mutex_);
    if (!recording_->load() || !paused_->load()) return false;
    paused_->store(false);
    stretch_started_at_ = now_();
    return true;
}

std::uint64_t PauseClock::active_secs() const {
    std::lock_guard lock(mutex_);
    std::uint64_t total = closed_secs_;
    // The open stretch counts only while the recording flag is up.
    if (recording_->load() && !paused_->load() && stretch_started_at_)
        total += whole_seconds(now_() - *stretch_started_at_);
    return total;
}

}  // namespace vantrel::recording
