#pragma once
// A long recording without waiting for it: tracks generated once (a tone
// with a little noise, 48 kHz, 16-bit), and recorder devices whose every
// start links them into place as the recording's files.

#include <cstdint>
#include <filesystem>

#include "recording/recorder.h"

namespace vantrel::bench {

inline constexpr std::uint32_t kLinkedTrackRate = 48000;

// Writes `seconds` of the tone at `frequency` to `path`, streamed.
void write_tone_track(const std::filesystem::path& path, std::uint16_t channels, std::uint64_t seconds,
                      double frequency);

// The microphone's start links `mic` into place, the system capture's
// links `system`.
recording::RecorderDevices linking_devices(const std::filesystem::path& mic, const std::filesystem::path& system);

}  // namespace vantrel::bench
