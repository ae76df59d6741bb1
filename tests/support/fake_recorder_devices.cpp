/*
 * Test-supplied writers stand in for audio capture: a setter stores a writer in the shared plans,
 * and the callbacks built by devices() copy it out when the recorder calls them and run it on the
 * track path they are given. The microphone side runs its writer on a thread and reports through a
 * promise, while the loop-back side runs it inside start(). Callbacks already handed out share the
 * plans by pointer, so they see later setter calls, and the mutex covers use from several threads.
 */
#include "support/fake_recorder_devices.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "support/audio_test_utils.h"

namespace vantrel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class FakeLoopback final : public recording::SystemAudioCapture {
public:
    explicit FakeLoopback(TrackWriter write) : write_(std::move(write)) {}
    bool has_permission() override { return true; }
    std::expected<bool, recording::SystemAudioError> request_permission() override { return true; }
    std::expected<void, recording::SystemAudioError> start(const fs::path& path) override {
        path_ = path;
        if (write_) write_(path);
        recording_ = true;
        return {};
    }
    // The path comes back even when the writer was empty and no file was made. A second stop()
    // without a new start() fails with not_recording.
    std::expected<std::optional<fs::path>, recording::SystemAudioError> stop() override {
        if (!recording_) return std::unexpected(recording::SystemAudioError::not_recording());
        recording_ = false;
        return path_;
    }
    bool is_recording() override { return recording_; }

private:
    TrackWriter write_;
    fs::path path_;
    bool recording_ = false;
};

}  // namespace

void FakeRecorderDevices::set_mic(TrackWriter write) {
    std::lock_guard lock(plans_->mutex);
    plans_->mic = std::move(write);
}

void FakeRecorderDevices::set_system(TrackWriter write) {
    std::lock_guard lock(plans_->mutex);
    plans_->system = std::move(write);
}

void FakeRecorderDevices::set_mic_opens(bool opens) {
    std::lock_guard lock(plans_->mutex);
    plans_->mic_opens = opens;
}

recording::RecorderDevices FakeRecorderDevices::devices() {
    recording::RecorderDevices d;
    d.start_mic = [plans = plans_](fs::path path, std::optional<std::string>,
                                   std::shared_ptr<std::atomic<bool>> running, std::shared_ptr<std::atomic<bool>>,
                                   std::shared_ptr<recording::DiskStalls>) {
        TrackWriter write;
        bool opens = true;
        {
            // The lock covers just the copying, so a slow writer running later on the thread never
            // holds up a setter.
            std::lock_guard lock(plans->mutex);
            write = plans->mic;
            opens = plans->mic_opens;
        }
        // A shared pointer holds the promise because a promise cannot be copied into the thread's
        // by-value capture.
        auto init = std::make_shared<std::promise<recording::MicInitResult>>();
        auto future = init->get_future();
        app::SupervisedThread thread("fake-mic", [=](std::stop_token stop) {
            // A failed opening reports the error and ends the thread before the writer runs, so no
            // file appears.
            if (!opens) {
                init->set_value(std::unexpected(std::string("no such device")));
                return;
            }
            if (write) write(path);
            // Success is reported after the writer has returned, so whoever waits on the future
            // finds the file complete.
            init->set_value({});
            while (running->load() && !stop.stop_requested()) std::this_thread::sleep_for(1ms);
        });
        return recording::MicThread{std::move(thread), std::move(future)};
    };
    d.make_loopback = [plans = plans_](
                          std::shared_ptr<recording::DiskStalls>,
                          std::shared_ptr<const std::atomic<bool>>) -> std::unique_ptr<recording::SystemAudioCapture> {
        std::lock_guard lock(plans->mutex);
        // The writer is copied at creation, so set_system() reaches captures made after it, not
        // one that already exists.
        return std::make_unique<FakeLoopback>(plans->system);
    };
    d.preferred_mic = [] { return std::optional<std::string>(); };
    d.mic_init_timeout = 2s;
    d.settle_after_flag = 0ms;
    d.settle_after_loopback = 0ms;
    return d;
}

TrackWriter sparse_wav(std::uint64_t data_bytes, std::uint16_t channels, std::uint32_t rate) {
    return [=](const fs::path& path) {
        // WAV size fields have 32 bits. With 5368709120 data bytes both fields hold 4294967295,
        // while the file still gets its full length.
        const auto clamp32 = [](std::uint64_t v) {
            return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, 0xFFFFFFFFu));
        };
        auto header = wav_header({1, channels, rate, 16}, clamp32(data_bytes + 36), clamp32(data_bytes));
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) throw std::runtime_error("cannot create " + path.string());
        // Only the header is really written; ftruncate then extends the file, and the added range
        // reads as zeros, which is silence in 16-bit PCM.
        const bool ok = ::write(fd, header.data(), header.size()) == static_cast<ssize_t>(header.size()) &&
                        ::ftruncate(fd, static_cast<off_t>(header.size() + data_bytes)) == 0;
        ::close(fd);
        if (!ok) throw std::runtime_error("cannot write " + path.string());
    };
}

TrackWriter tone_wav(double frequency, double seconds, std::uint16_t channels, std::uint32_t rate) {
    return [=](const fs::path& path) {
        const auto frames = static_cast<std::size_t>(seconds * rate);
        write_pcm16_wav(path, channels, rate, sine_tone(frequency, rate, frames, 0.3, channels));
    };
}

TrackWriter raw_bytes(std::vector<std::uint8_t> bytes) {
    return [bytes = std::move(bytes)](const fs::path& path) { write_bytes(path, bytes); };
}

}  // namespace vantrel::testing
