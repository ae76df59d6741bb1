#pragma once
// How a capture thread keeps its track's file close to what it captured, so
// that a crash or a power cut costs little of the recording: what the WAV
// writer buffers reaches the file (the operating system) at least every
// 250 ms whatever the sample rate, and the file's data reaches the disk at
// least every 5 s. Both happen on the capture thread, never in a stream
// callback. The header keeps its zero sizes until the end: the header repair
// finds the length of a file cut short from the file itself.

#include <chrono>
#include <expected>
#include <string>

#include "audio/wav_file.h"

namespace vantrel::recording {

// The capture loops wake at least every 100 ms; with these periods the file
// gets the audio at least every 250 ms and the disk at least every 5 s.
inline constexpr std::chrono::milliseconds kTrackHandOffPeriod{150};
inline constexpr std::chrono::milliseconds kTrackSyncPeriod{4500};
inline constexpr std::chrono::milliseconds kCaptureLoopMaxWait{100};

class TrackFileCadence {
public:
    using Clock = std::chrono::steady_clock;

    TrackFileCadence(audio::WavWriter& writer, Clock::time_point now);

    // After each pass of the capture loop: hands the buffered samples over,
    // or syncs the file, when that is due. The failure, when one of them failed.
    std::expected<void, std::string> keep_up(Clock::time_point now);

private:
    audio::WavWriter& writer_;
    Clock::time_point last_hand_off_;
    Clock::time_point last_sync_;
};

}  // namespace vantrel::recording
