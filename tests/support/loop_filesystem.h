#pragma once
// A small ext4 file system of a test's own: an image file in a scratch
// folder, formatted, and mounted from a loop device that reads and writes
// the image with direct I/O (root only), so that what reached the device is
// in the image and nothing else. The test may freeze it (writes into it then
// wait), make it read-only, or copy it as a power cut would leave it. It is
// thawed, unmounted and its loop device released when the object goes,
// whatever the test left it in.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "support/scratch_folder.h"

namespace vantrel::testing {

class LoopFilesystem {
public:
    // Why such a file system cannot be made here (not root, a tool or the
    // loop devices missing); nothing when it can.
    static std::optional<std::string> unavailable();
    // Makes and mounts a fresh one of `bytes` (a sparse image).
    static std::expected<std::unique_ptr<LoopFilesystem>, std::string> create(std::uint64_t bytes = 64u << 20);
    ~LoopFilesystem();
    LoopFilesystem(const LoopFilesystem&) = delete;
    LoopFilesystem& operator=(const LoopFilesystem&) = delete;

    // The mount point.
    const std::filesystem::path& root() const { return mount_point_; }
    std::filesystem::path operator/(const std::filesystem::path& relative) const { return mount_point_ / relative; }

    // Freezes the file system, and has a process of its own (in a session
    // of its own) thaw it after `duration`: the thaw comes even should this
    // process be killed meanwhile. The failure's text when it cannot freeze.
    std::expected<void, std::string> freeze_for(std::chrono::seconds duration);
    // Thaws it now; nothing when it is not frozen.
    void thaw();
    // Mounts it read-only from now on.
    std::expected<void, std::string> remount_read_only();
    // What a power cut now would leave: a copy of the device as it is, read
    // with direct I/O (what the kernel still holds in memory is not on it),
    // mounted on its own, its journal replayed as at the next boot.
    std::expected<std::unique_ptr<LoopFilesystem>, std::string> power_cut_copy() const;

private:
    LoopFilesystem() = default;
    // Mounts image_ on mount_point_, through a loop device of its own that
    // uses direct I/O when `direct` is set.
    std::expected<void, std::string> mount(bool direct);

    ScratchFolder folder_{"vantrel-loop-fs-"};
    std::filesystem::path image_;
    std::filesystem::path mount_point_;
    std::string device_;  // the loop device; empty when mount cleared its own
    bool mounted_ = false;
};

}  // namespace vantrel::testing
