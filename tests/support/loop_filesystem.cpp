/*
 * Drives the system's own tools to build, freeze, copy and tear down an ext4 image, with run()
 * turning a non-zero exit into an error text. create() and power_cut_copy() both fill in an
 * object's paths and then call mount(), which records in device_ and mounted_ what it has
 * acquired. The destructor releases what those two members name, so an object dropped after a
 * failed step still gives back its device and mount.
 */
#include "support/loop_filesystem.h"

#include <unistd.h>

#include <vector>

#include "support/audio_test_utils.h"

namespace vantrel::testing {
namespace {

namespace fs = std::filesystem;

// Runs a tool; its error output when it fails.
std::expected<void, std::string> run(const std::vector<std::string>& argv) {
    ProgramResult result = run_program(argv);
    if (result.exit_code == 0) return {};
    return std::unexpected(argv[0] + " failed (exit code " + std::to_string(result.exit_code) +
                           "): " + trimmed(result.err + result.out));
}

// The name goes into the shell text unquoted, so it must be a plain word.
bool found(const std::string& tool) { return run_program({"sh", "-c", "command -v " + tool}).exit_code == 0; }

}  // namespace

std::optional<std::string> LoopFilesystem::unavailable() {
    if (::geteuid() != 0) return std::string("a loop-mounted file system needs root");
    for (const char* tool : {"truncate", "mkfs.ext4", "losetup", "mount", "umount", "fsfreeze", "setsid", "dd"}) {
        if (!found(tool)) return std::string(tool) + " is missing (run scripts/install-deps)";
    }
    if (!fs::exists("/dev/loop-control")) return std::string("no loop devices here (/dev/loop-control is missing)");
    return std::nullopt;
}

// An early return destroys disk, and its destructor undoes the steps already taken.
std::expected<std::unique_ptr<LoopFilesystem>, std::string> LoopFilesystem::create(std::uint64_t bytes) {
    std::unique_ptr<LoopFilesystem> disk(new LoopFilesystem());
    disk->image_ = disk->folder_ / "disk.img";
    disk->mount_point_ = disk->folder_ / "mnt";
    if (auto made = run({"truncate", "-s", std::to_string(bytes), disk->image_.string()}); !made)
        return std::unexpected(made.error());
    // -F makes mkfs.ext4 accept a regular file in place of a block device.
    if (auto made = run({"mkfs.ext4", "-q", "-F", disk->image_.string()}); !made) return std::unexpected(made.error());
    if (auto mounted = disk->mount(true); !mounted) return std::unexpected(mounted.error());
    return disk;
}

std::expected<void, std::string> LoopFilesystem::mount(bool direct) {
    fs::create_directories(mount_point_);
    if (!direct) {
        // mount's own loop device goes with the unmount.
        if (auto mounted = run({"mount", "-o", "loop", image_.string(), mount_point_.string()}); !mounted)
            return std::unexpected(mounted.error());
        mounted_ = true;
        return {};
    }
    ProgramResult attached = run_program({"losetup", "--direct-io=on", "--find", "--show", image_.string()});
    if (attached.exit_code != 0) return std::unexpected("losetup failed: " + trimmed(attached.err + attached.out));
    // Stored before the checks below, so that the destructor detaches the device even when one of
    // them fails.
    device_ = trimmed(attached.out);
    // For /dev/loop3 this reads /sys/block/loop3/loop/dio, where 1 means the kernel has direct I/O
    // on for that device.
    const std::string dio = read_file(fs::path("/sys/block") / fs::path(device_).filename() / "loop" / "dio");
    if (trimmed(dio) != "1")
        return std::unexpected(device_ + " does not use direct I/O here (dio: " + trimmed(dio) + ")");
    if (auto mounted = run({"mount", device_, mount_point_.string()}); !mounted)
        return std::unexpected(mounted.error());
    mounted_ = true;
    return {};
}

LoopFilesystem::~LoopFilesystem() {
    if (mounted_) {
        // Writes into a frozen file system wait, so it is thawed before the unmount. If the mount
        // is still busy, -l detaches it from the tree at once. folder_ is destroyed after this
        // body, so the image and mount point are removed last.
        thaw();
        if (!run({"umount", mount_point_.string()})) (void)run({"umount", "-l", mount_point_.string()});
    }
    if (!device_.empty()) (void)run({"losetup", "-d", device_});
}

std::expected<void, std::string> LoopFilesystem::freeze_for(std::chrono::seconds duration) {
    if (auto frozen = run({"fsfreeze", "-f", mount_point_.string()}); !frozen) return frozen;
    // For 5 seconds the inner script is: sleep 5; fsfreeze -u "$0". Single quotes keep the outer
    // shell from expanding that $0, and the mount point travels as an argument, so it is not
    // parsed as shell text.
    const std::string thaw_later = "sleep " + std::to_string(duration.count()) + "; fsfreeze -u \"$0\"";
    // sh ends at once; the thawing process lives on in its own session.
    return run(
        {"sh", "-c", "setsid sh -c '" + thaw_later + "' \"$0\" </dev/null >/dev/null 2>&1 &", mount_point_.string()});
}

// fsfreeze fails when nothing is frozen, as in a destructor without a prior freeze, so the result
// is dropped.
void LoopFilesystem::thaw() { (void)run({"fsfreeze", "-u", mount_point_.string()}); }

std::expected<void, std::string> LoopFilesystem::remount_read_only() {
    return run({"mount", "-o", "remount,ro", mount_point_.string()});
}

std::expected<std::unique_ptr<LoopFilesystem>, std::string> LoopFilesystem::power_cut_copy() const {
    std::unique_ptr<LoopFilesystem> copy(new LoopFilesystem());
    copy->image_ = copy->folder_ / "disk.img";
    copy->mount_point_ = copy->folder_ / "mnt";
    // An object mounted with mount(false) has an empty device_, so its image file is read instead.
    const std::string from = device_.empty() ? image_.string() : device_;
    if (auto copied = run(
            {"dd", "if=" + from, "of=" + copy->image_.string(), "bs=4M", "iflag=direct", "conv=sparse", "status=none"});
        !copied)
        return std::unexpected(copied.error());
    if (auto mounted = copy->mount(false); !mounted) return std::unexpected(mounted.error());
    return copy;
}

}  // namespace vantrel::testing
