#pragma once
// Helpers for audio tests: WAV files written byte by byte
// (independently of the program's own writer), tones, a Goertzel detector,
// and checks of a file by tools that are not ours (soxi, sox, Python's wave).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vantrel::testing {

// The format fields of a WAV header.
struct RawWavFormat {
    std::uint16_t format_tag = 1;  // 1 integer PCM, 3 floating point
    std::uint16_t channels = 1;
    std::uint32_t sample_rate = 48000;
    std::uint16_t bits_per_sample = 16;
};

// A canonical 44-byte header with the given size fields.
std::vector<std::uint8_t> wav_header(const RawWavFormat& format, std::uint32_t riff_size, std::uint32_t data_size);
// The header with sizes matching `data_bytes`, followed by those bytes.
std::vector<std::uint8_t> wav_file_bytes(const RawWavFormat& format, std::span<const std::uint8_t> data_bytes);
// Interleaved 16-bit samples as little-endian bytes.
std::vector<std::uint8_t> pcm16_bytes(std::span<const std::int16_t> samples);
// The other way: little-endian byte pairs as samples (an odd last byte is
// left out).
std::vector<std::int16_t> pcm16_samples(std::span<const std::uint8_t> bytes);

void write_bytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path);
// A complete 16-bit integer PCM file.
void write_pcm16_wav(const std::filesystem::path& path, std::uint16_t channels, std::uint32_t sample_rate,
                     std::span<const std::int16_t> interleaved);

// `frames` frames of a sine tone, the same in every channel.
std::vector<std::int16_t> sine_tone(double frequency, std::uint32_t sample_rate, std::size_t frames,
                                    double amplitude = 0.5, std::uint16_t channels = 1);
// Deterministic noise from a linear congruential generator started at
// `seed`: over the whole 16-bit range, or within -amplitude..amplitude.
std::vector<std::int16_t> noise(std::size_t count, std::uint32_t seed, std::optional<int> amplitude = std::nullopt);
// The mono mix (mean of the channels) of interleaved samples.
std::vector<std::int16_t> channel_mean(std::span<const std::int16_t> interleaved, std::uint16_t channels);

// Amplitude (fraction of full scale) of `frequency` in mono samples, by the
// Goertzel algorithm: about 0.5 for a tone of amplitude 0.5, near 0 when absent.
double goertzel_amplitude(std::span<const std::int16_t> samples, std::uint32_t sample_rate, double frequency);

struct ProgramResult {
    int exit_code = -1;
    std::string out;
    std::string err;
};
// Runs a program found on PATH with the given arguments and collects its output.
ProgramResult run_program(const std::vector<std::string>& argv);
// `text` without its trailing newlines, carriage returns and spaces (a
// program's one-line answer).
std::string trimmed(std::string text);

// Runs `body` in a forked child and returns how the child ended: its exit
// code (body's result), or 128 + the signal that killed it. With
// `file_size_limit`, the child may not write files beyond that many bytes:
// with `kill_on_limit` the write that crosses it kills the child (an
// interrupted process), otherwise it fails with "File too large".
int run_in_child(const std::function<int()>& body, std::optional<std::uint64_t> file_size_limit = std::nullopt,
                 bool kill_on_limit = false);

// Runs `body` in a forked child, as run_in_child does (the file-size limit
// makes writes fail), and returns the text it returned. When the child does
// not finish normally (body threw, or a signal ended it), the text says so
// instead: "the child did not finish (exit code N)".
std::string text_from_child(const std::function<std::string()>& body,
                            std::optional<std::uint64_t> file_size_limit = std::nullopt);

// The names in a folder, sorted.
std::vector<std::string> folder_names(const std::filesystem::path& folder);

// What soxi says about a file; nothing when it cannot read it.
struct SoxiInfo {
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    std::uint16_t bits_per_sample = 0;
    std::uint64_t samples = 0;  // per channel
    std::string encoding;       // "Signed Integer PCM", ...
};
std::optional<SoxiInfo> soxi(const std::filesystem::path& path);

// What Python's wave module says about a file; nothing when it refuses it.
struct PythonWaveInfo {
    int channels = 0;
    int sample_width = 0;  // bytes
    int frame_rate = 0;
    std::uint64_t frames = 0;
};
std::optional<PythonWaveInfo> python_wave_info(const std::filesystem::path& path);

// The file's samples decoded by sox as signed 16-bit, interleaved; nothing
// when sox fails.
std::optional<std::vector<std::int16_t>> sox_decode_s16(const std::filesystem::path& path);

}  // namespace vantrel::testing
