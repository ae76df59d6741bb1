#pragma once
// Long recordings for the benchmarks, and the process's peak memory.

#include <cstdint>
#include <filesystem>

namespace vantrel::bench {

// A 16-bit WAV track of `seconds` at `rate`: a whole-hertz tone with a
// little noise, so that it is neither silent nor trivial, streamed to the
// file. `finished` false leaves both size fields of the header 0, as a crash
// leaves a recording. Aborts when the file cannot be written.
void write_noisy_tone_track(const std::filesystem::path& path, std::uint16_t channels, std::uint32_t rate,
                            std::uint64_t seconds, double frequency, bool finished = true);

// The high-water mark of the resident memory, in MB, from /proc/self/status
// (-1 when unreadable).
double peak_resident_mb();

// Starts a new high-water mark at the current resident size; false when the
// kernel does not allow it (the mark then covers the whole process).
bool reset_peak_resident();

}  // namespace vantrel::bench
