/*
 * Stands in for the recorder's microphone and system audio devices: a start puts a finished track
 * at the requested path as a hard link, so an hour of audio is there at once without being copied.
 * The microphone side runs a thread that lives until it is told to stop, while the loopback side
 * only remembers its path.
 */
#include "support/linked_recording.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <future>
#include <memory>
#include <numbers>
#include <thread>
#include <vector>

#include "app/tasks.h"
#include "audio/wav_file.h"

namespace vantrel::bench {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A hard link needs source and target on the same file system and fails when `path` already
// exists; either case aborts the benchmark. Both names share one file, so writing to it in place
// would change the source track too.
void link_into_place(const fs::path& source, const fs::path& path) {
    std::error_code error;
    fs::create_hard_link(source, path, error);
    if (error) std::abort();
}

class LinkingLoopback final : public recording::SystemAudioCapture {
public:
    explicit LinkingLoopback(fs::path source) : source_(std::move(source)) {}
    bool has_permission() override { return true; }
    std::expected<bool, recording::SystemAudioError> request_permission() override { return true; }
    std::expected<void, recording::SystemAudioError> start(const fs::path& path) override {
        link_into_place(source_, path);
        path_ = path;
        return {};
    }
    std::expected<std::optional<fs::path>, recording::SystemAudioError> stop() override { return path_; }
    bool is_recording() override { return !path_.empty(); }

private:
    fs::path source_;
    fs::path path_;
};

}  // namespace

recording::RecorderDevices linking_devices(const fs::path& mic, const fs::path& system) {
    recording::RecorderDevices devices;
    devices.start_mic = [mic](fs::path path, std::optional<std::string>, std::shared_ptr<std::atomic<bool>> running,
                              std::shared_ptr<std::atomic<bool>>, std::shared_ptr<recording::DiskStalls>) {
        // A promise cannot be copied, so it is shared with the thread's lambda, which captures by
        // value. Its future is taken before the thread starts.
        auto init = std::make_shared<std::promise<recording::MicInitResult>>();
        auto future = init->get_future();
        app::SupervisedThread thread("bench-mic", [=](std::stop_token stop) {
            // Linked before the promise is fulfilled, so the file exists by the time the future is
            // ready.
            link_into_place(mic, path);
            init->set_value({});
            while (running->load() && !stop.stop_requested()) std::this_thread::sleep_for(1ms);
        });
        return recording::MicThread{std::move(thread), std::move(future)};
    };
    devices.make_loopback = [system](std::shared_ptr<recording::DiskStalls>, std::shared_ptr<const std::atomic<bool>>) {
        return std::make_unique<LinkingLoopback>(system);
    };
    devices.preferred_mic = [] { return std::optional<std::string>(); };
    return devices;
}

}  // namespace vantrel::bench
