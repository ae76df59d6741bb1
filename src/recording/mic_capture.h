#pragma once
// Microphone capture: a dedicated thread per recording that opens the
// microphone on the sound server, writes a mono 16-bit WAV file at the
// device's own rate, feeds the live stream's buffer and publishes the level
// (capture_state.h).
//
// The recorder starts the thread with start_mic_thread(), waits for its one
// initialisation result (wait_for_mic_init, at most 10 s), and ends it by
// lowering the recording flag, then joining the thread: the thread closes
// the stream and finalises the file on its way out. While the paused flag is
// up the file receives zeros, so pauses keep their length in the file.
//
// The device: the preferred microphone (matched exactly by the name the
// device list shows), else the server's default source, never a monitor of
// an output. The stream never moves to another device: an unplugged
// microphone ends it and raises "Le micro a été déconnecté ou désactivé."
// once; the file stays valid up to that point and the recording goes on.
//
// Problems during the recording never stop it; they are counted and
// reported through report_mic_error: the first failed file write of the
// recording (recoverable false), and the samples lost because the thread
// fell behind when their total crosses another multiple of 4,800, unless
// the user already heard of that stall of the disk (disk_stall.h). Lost
// samples are written as zeros where they were lost, so the file keeps
// real time.
//
// The file gets the captured audio at least every 250 ms and reaches the
// disk, with its header's sizes, at least every second (track_file.h).

#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/tasks.h"
#include "recording/disk_stall.h"

namespace vantrel::platform {
class CaptureSource;
}
namespace vantrel::audio {
class WavWriter;
}

namespace vantrel::recording {

// Success, or the failure text the recorder wraps into its audio error.
using MicInitResult = std::expected<void, std::string>;

inline constexpr std::chrono::seconds kMicInitTimeout{10};
inline constexpr const char* kMicInitTimeoutText = "Mic thread init timeout";
inline constexpr const char* kMicDisconnectedText = "Le micro a été déconnecté ou désactivé.";

struct MicThreadContext {
    std::filesystem::path path;                // the microphone WAV file
    std::optional<std::string> preferred_mic;  // from the desktop preferences
    std::shared_ptr<std::atomic<bool>> recording_flag;
    std::shared_ptr<std::atomic<bool>> paused_flag;
    std::shared_ptr<DiskStalls> disk_stalls;  // the recorder's
    std::promise<MicInitResult> init_result;  // set exactly once
};

// The thread body. Runs until the recording flag drops or stop is requested.
void run_mic_thread(MicThreadContext context, std::stop_token stop);
// Its capture loop, from an open source into the open file, until the
// recording flag drops or stop is requested.
void run_mic_loop(platform::CaptureSource& source, audio::WavWriter& writer, const std::atomic<bool>& recording,
                  const std::atomic<bool>& paused, DiskStalls& stalls, std::stop_token stop);

struct MicThread {
    app::SupervisedThread thread;
    std::future<MicInitResult> init;
};
// Starts run_mic_thread on a supervised thread named "mic-capture".
MicThread start_mic_thread(std::filesystem::path path, std::optional<std::string> preferred_mic,
                           std::shared_ptr<std::atomic<bool>> recording_flag,
                           std::shared_ptr<std::atomic<bool>> paused_flag, std::shared_ptr<DiskStalls> disk_stalls);
// The thread's initialisation result, or kMicInitTimeoutText after `timeout`.
MicInitResult wait_for_mic_init(std::future<MicInitResult>& init, std::chrono::milliseconds timeout = kMicInitTimeout);

// An entry of the device list.
struct AudioDevice {
    std::string name;
    bool is_default = false;
};
nlohmann::ordered_json to_json(const AudioDevice& device);
nlohmann::ordered_json to_json(const std::vector<AudioDevice>& devices);

// The microphones in the server's order (monitors left out); an empty list
// when the server cannot be asked.
std::vector<AudioDevice> list_audio_devices();
// Their names; nothing when the server cannot be asked.
std::optional<std::vector<std::string>> list_input_device_names();

// The slow-writing warning for a new total of lost samples, when the total
// went from `before` to `after` across a multiple of 4,800 (the figure in
// milliseconds assumes 48 samples a millisecond); nothing otherwise.
std::optional<std::string> slow_write_warning(std::uint64_t before, std::uint64_t after);

}  // namespace vantrel::recording
