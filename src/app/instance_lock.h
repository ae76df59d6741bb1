#pragma once
// One running copy of the program per data folder: two would both write the
// job queue. The owner holds an exclusive lock on "vantrel.pid" for its whole
// life and keeps its process identifier in it. The lock itself decides (the
// system drops it when the owner dies, however it dies); the identifier in
// the file only tells which message a newcomer prints and whom it waited for.
//
// A newcomer that finds the lock held waits up to 8 × 500 ms for it; when
// the owner does not let go in that time, it is refused and hands over (see
// app/wake_handoff.h).

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace vantrel::app {

inline constexpr const char* kInstanceLockFileName = "vantrel.pid";

struct InstanceLockWait {
    int attempts = 8;
    std::chrono::milliseconds period{500};
};

// The lock, while this process holds it. Released (the file removed, then
// the lock let go) when it goes away.
class InstanceLock {
public:
    InstanceLock() = default;
    InstanceLock(std::filesystem::path path, platform::UniqueFd file)
        : path_(std::move(path)), file_(std::move(file)) {}
    InstanceLock(InstanceLock&&) noexcept = default;
    InstanceLock& operator=(InstanceLock&& other) noexcept;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    ~InstanceLock();

    // False when the file could not be opened or locked: the lock then
    // counts as taken all the same, with nothing to hold.
    bool holds_file() const { return static_cast<bool>(file_); }
    const std::filesystem::path& path() const { return path_; }

    // Removes the file when it is still the one this lock holds, then lets
    // go of the lock. Later calls do nothing.
    void release();

private:
    std::filesystem::path path_;
    platform::UniqueFd file_;
};

// Takes the lock on `data_dir` + "vantrel.pid" and writes this process's
// identifier into it, or answers the refusal text when another instance
// keeps it through the whole wait. Prints the take-over lines on the
// standard error.
std::expected<InstanceLock, std::string> acquire_instance_lock(const std::filesystem::path& data_dir,
                                                               InstanceLockWait wait = {});

// Lets go of the lock at a normal exit.
void release_instance_lock(InstanceLock& lock);

// True when the process runs a program named "vantrel" (or "vantrel.exe"),
// in any letter case.
bool is_own_process(pid_t pid);

// The identifier a lock file holds: a decimal 32-bit number above 0, blanks
// around it allowed; nothing for anything else.
std::optional<pid_t> parse_lock_pid(std::string_view text);

}  // namespace vantrel::app
