#pragma once
// Capture devices for the recorder that record nothing: at each start the
// fake microphone and the fake loop-back write the track file that the test
// prepared (any bytes, any size), so the stop's post-processing can be
// driven through every kind of file without a sound server.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "recording/recorder.h"

namespace vantrel::testing {

// Writes a track's file at the path the recorder chose; empty: no file.
using TrackWriter = std::function<void(const std::filesystem::path& path)>;

class FakeRecorderDevices {
public:
    // What the next starts write (every start uses the current writers).
    void set_mic(TrackWriter write);
    void set_system(TrackWriter write);
    // Whether the fake microphone opens (false: its start fails).
    void set_mic_opens(bool opens);

    // The devices, for AppStateSettings::recorder_devices or a Recorder.
    recording::RecorderDevices devices();

private:
    struct Plans {
        std::mutex mutex;
        TrackWriter mic;
        TrackWriter system;
        bool mic_opens = true;
    };
    std::shared_ptr<Plans> plans_ = std::make_shared<Plans>();
};

// A canonical 16-bit PCM WAV file of `data_bytes` bytes of silence, its
// header sizes right, made sparse (instant whatever its size).
TrackWriter sparse_wav(std::uint64_t data_bytes, std::uint16_t channels = 1, std::uint32_t rate = 48000);
// A WAV file holding a sine tone.
TrackWriter tone_wav(double frequency, double seconds, std::uint16_t channels = 1, std::uint32_t rate = 48000);
// Exactly these bytes.
TrackWriter raw_bytes(std::vector<std::uint8_t> bytes);

}  // namespace vantrel::testing
