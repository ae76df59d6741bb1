/*
 * Produces long WAV tracks a second at a time, and reads or restarts the peak of this process's
 * resident memory through /proc. The track writer keeps just one second of tone and one block of
 * samples in memory, so the length affects the file and the time but not the memory. The two
 * memory functions share no state with it: resetting before a stage and reading after it gives
 * that stage's peak.
 */
#include "support/recording_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "audio/wav_file.h"

namespace vantrel::bench {

void write_noisy_tone_track(const std::filesystem::path& path, std::uint16_t channels, std::uint32_t rate,
                            std::uint64_t seconds, double frequency, bool finished) {
    auto writer = audio::WavWriter::create(path, channels, rate);
    if (!writer) std::abort();
    // Whole-hertz tones repeat every second.
    std::vector<double> second(rate);
    for (std::uint32_t n = 0; n < rate; ++n) second[n] = 0.3 * std::sin(2.0 * std::numbers::pi * frequency * n / rate);
    // A fixed seed makes the same arguments give the same samples in every run.
    std::uint32_t x = 12345;
    std::vector<std::int16_t> block;
    for (std::uint64_t s = 0; s < seconds; ++s) {
        block.clear();
        for (std::uint32_t n = 0; n < rate; ++n) {
            x = x * 1664525u + 1013904223u;
            // The top byte of x, less 128, adds noise from -128 to 127. The tone peaks at 0.3 *
            // 32767, about 9830, so the sum stays below 10000 and cannot overflow 16 bits.
            const auto v = static_cast<std::int16_t>(second[n] * 32767.0 + static_cast<int>(x >> 24) - 128);
            for (std::uint16_t c = 0; c < channels; ++c) block.push_back(v);
        }
        if (!writer->write_samples(block)) std::abort();
    }
    if (!writer->finalize()) std::abort();
    if (finished) return;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    const std::array<std::uint8_t, 4> zero{};
    // Offsets 4 and 40 hold the RIFF and data sizes of a 44-byte WAV header. They are cleared
    // after finalize(), once the writer is done with the file.
    if (fd < 0 || ::pwrite(fd, zero.data(), 4, 4) != 4 || ::pwrite(fd, zero.data(), 4, 40) != 4) std::abort();
    ::close(fd);
}

double peak_resident_mb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return -1.0;
}

bool reset_peak_resident() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    // Without the flush the text could still sit in the stream's buffer, and a refusal by the
    // kernel would not show in the returned state.
    clear.flush();
    return static_cast<bool>(clear);
}

}  // namespace vantrel::bench
