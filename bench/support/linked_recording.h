#pragma once
// A long recording without waiting for it: recorder devices whose every
// start links tracks generated once (support/recording_files.h, at
// kLinkedTrackRate) into place as the recording's files.

#include <cstdint>
#include <filesystem>

#include "recording/recorder.h"

namespace vantrel::bench {

inline constexpr std::uint32_t kLinkedTrackRate = 48000;

// The microphone's start links `mic` into place, the system capture's
// links `system`.
recording::RecorderDevices linking_devices(const std::filesystem::path& mic, const std::filesystem::path& system);

}  // namespace vantrel::bench
