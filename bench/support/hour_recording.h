#pragma once
// The recording the stop's benchmarks stop: 60 minutes of Both (a 48 kHz mono
// microphone at 440 Hz, 48 kHz stereo system audio at 1000 Hz) generated once
// into a temporary folder of its own, and an application state whose
// recorder "records" it without waiting (support/linked_recording.h).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "flows/app_state.h"
#include "support/backend_stub.h"

namespace vantrel::bench {

inline constexpr std::uint64_t kHourSeconds = 60 * 60;

class HourLongRecording {
public:
    // Generates the two tracks in a fresh folder "vantrel-{name}-XXXXXX" of
    // the temporary folder (about 1 GB); aborts when it cannot.
    explicit HourLongRecording(std::string_view name);
    // Removes the folder and everything in it.
    ~HourLongRecording();
    HourLongRecording(const HourLongRecording&) = delete;
    HourLongRecording& operator=(const HourLongRecording&) = delete;

    std::filesystem::path dir;
    std::filesystem::path mic;
    std::filesystem::path system;
};

// A fresh application state with its data folder at `data` (its audio folder
// made, the queue empty), the connectivity probe on `stub`, and a recorder
// whose every start links `recording`'s tracks into place; the failure text
// when there is no HTTP client.
std::expected<std::shared_ptr<flows::AppState>, std::string> linked_app_state(const HourLongRecording& recording,
                                                                              const std::filesystem::path& data,
                                                                              testing::BackendStub& stub);

}  // namespace vantrel::bench
