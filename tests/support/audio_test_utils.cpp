/*
 * Builds, reads and measures 16-bit audio, and runs programs or functions in child processes for
 * tests. The WAV writers go from samples to little-endian bytes to a header with its data, while
 * `sox_decode_s16`, `soxi` and `python_wave_info` let outside tools read a file independently of
 * that code. Those three depend on `run_program`, which collects a program's whole output before
 * it reaps it. The fork helpers run a function under a file size limit and bring back its exit
 * code or its text. Outside tools that fail give an empty optional, while failures to open files,
 * create pipes or fork throw.
 */
#include "support/audio_test_utils.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <numbers>
#include <stdexcept>

extern char** environ;

namespace vantrel::testing {
namespace {

void put_u16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// Takes the lowest byte first whatever the machine's own byte order: 0x01020304 is written as 04
// 03 02 01.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF));
}

void put_tag(std::vector<std::uint8_t>& out, const char* tag) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(tag[i]));
}

// `stoull` throws when the text has no leading number or the number is too large, and both become
// nullopt.
std::optional<std::uint64_t> parse_number(const std::string& text) {
    try {
        std::size_t used = 0;
        auto value = std::stoull(text, &used);
        return value;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\r')) text.pop_back();
    return text;
}

// The two sizes are written just as given and are not compared with any data, so a test can also
// build a header that disagrees with its contents.
std::vector<std::uint8_t> wav_header(const RawWavFormat& f, std::uint32_t riff_size, std::uint32_t data_size) {
    std::vector<std::uint8_t> h;
    // Bits are rounded up to whole bytes per sample: two channels of 16 bits make 4 bytes per
    // frame, and 12 bits take 2 bytes per sample just as 16 do.
    const std::uint16_t block_align = static_cast<std::uint16_t>(f.channels * ((f.bits_per_sample + 7) / 8));
    put_tag(h, "RIFF");
    put_u32(h, riff_size);
    put_tag(h, "WAVE");
    put_tag(h, "fmt ");
    put_u32(h, 16);
    put_u16(h, f.format_tag);
    put_u16(h, f.channels);
    put_u32(h, f.sample_rate);
    put_u32(h, f.sample_rate * block_align);
    put_u16(h, block_align);
    put_u16(h, f.bits_per_sample);
    put_tag(h, "data");
    put_u32(h, data_size);
    return h;
}

std::vector<std::uint8_t> wav_file_bytes(const RawWavFormat& format, std::span<const std::uint8_t> data_bytes) {
    const auto size = static_cast<std::uint32_t>(data_bytes.size());
    // The RIFF size leaves out the first 8 bytes of the file. What remains of the header is 4
    // bytes for "WAVE", 24 for the format chunk and 8 for the data chunk's tag and size, which
    // makes 36. With 200 bytes of data the field holds 236 and the file has 244 bytes.
    std::vector<std::uint8_t> bytes = wav_header(format, 36 + size, size);
    bytes.insert(bytes.end(), data_bytes.begin(), data_bytes.end());
    return bytes;
}

std::vector<std::uint8_t> pcm16_bytes(std::span<const std::int16_t> samples) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(samples.size() * 2);
    for (std::int16_t s : samples) put_u16(bytes, static_cast<std::uint16_t>(s));
    return bytes;
}

// The reverse of `pcm16_bytes`. A single byte left over at the end is dropped, and the bytes FF FF
// become -1 through the unsigned 16-bit step.
std::vector<std::int16_t> pcm16_samples(std::span<const std::uint8_t> bytes) {
    std::vector<std::int16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
    }
    return samples;
}

void write_bytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_pcm16_wav(const std::filesystem::path& path, std::uint16_t channels, std::uint32_t sample_rate,
                     std::span<const std::int16_t> interleaved) {
    RawWavFormat format{1, channels, sample_rate, 16};
    write_bytes(path, wav_file_bytes(format, pcm16_bytes(interleaved)));
}

// `amplitude` is a fraction of full scale and must stay within 1.0, or the value no longer fits 16
// bits. An amplitude of 0.25 peaks near 8192. Each frame repeats the same sample in every channel,
// so the result has frames * channels entries.
std::vector<std::int16_t> sine_tone(double frequency, std::uint32_t sample_rate, std::size_t frames, double amplitude,
                                    std::uint16_t channels) {
    std::vector<std::int16_t> samples;
    samples.reserve(frames * channels);
    for (std::size_t n = 0; n < frames; ++n) {
        const double v = amplitude *
                         std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(n) / sample_rate);
        const auto s = static_cast<std::int16_t>(std::lround(v * 32767.0));
        for (std::uint16_t c = 0; c < channels; ++c) samples.push_back(s);
    }
    return samples;
}

// The same seed gives the same samples on each run, so tests can compare exact data. The upper 16
// bits of the state are used because the low bits of such a generator repeat after short cycles.
std::vector<std::int16_t> noise(std::size_t count, std::uint32_t seed, std::optional<int> amplitude) {
    std::vector<std::int16_t> samples(count);
    std::uint32_t x = seed;
    for (auto& s : samples) {
        x = x * 1664525u + 1013904223u;
        // An amplitude of 100 takes the remainder by 201, which is 0 to 200, and shifts it to -100
        // to 100. Without an amplitude the samples cover the whole 16-bit range.
        s = amplitude ? static_cast<std::int16_t>(static_cast<int>(x >> 16) % (2 * *amplitude + 1) - *amplitude)
                      : static_cast<std::int16_t>(x >> 16);
    }
    return samples;
}

std::vector<std::int16_t> channel_mean(std::span<const std::int16_t> interleaved, std::uint16_t channels) {
    std::vector<std::int16_t> mono;
    // An incomplete frame at the end is left out. `channels` must be at least 1, as it is both the
    // step and the divisor.
    for (std::size_t i = 0; i + channels <= interleaved.size(); i += channels) {
        long sum = 0;
        for (std::uint16_t c = 0; c < channels; ++c) sum += interleaved[i + c];
        // The division rounds toward zero, so -3 and 0 average to -1. The sum is kept in a `long`,
        // so adding up channels does not overflow 16 bits.
        mono.push_back(static_cast<std::int16_t>(sum / channels));
    }
    return mono;
}

// Measures a single frequency with the Goertzel recurrence, which needs two state values and no
// full transform. The result is on the scale of `sine_tone`: a sine of amplitude 0.25 gives about
// 0.25 when the samples hold whole periods of it, as 100 ms of 440 Hz does with 44. Other lengths
// let some of the neighbouring frequencies in.
double goertzel_amplitude(std::span<const std::int16_t> samples, std::uint32_t sample_rate, double frequency) {
    if (samples.empty()) return 0.0;
    const double w = 2.0 * std::numbers::pi * frequency / sample_rate;
    const double coefficient = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0;
    for (std::int16_t x : samples) {
        const double s0 = x / 32768.0 + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    // Rounding can push the power of a nearly silent stretch just below zero, and the square root
    // of that would be NaN.
    return 2.0 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(samples.size());
}

ProgramResult run_program(const std::vector<std::string>& argv) {
    int out_pipe[2], err_pipe[2];
    // Close-on-exec keeps the original pipe ends out of the started program. The copies made by
    // `dup2` do not carry the flag, so its stdout and stderr stay open.
    if (pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
    // The spawn call wants pointers to writable characters, so the arguments are copied. `args`
    // must not change while `raw` points into its strings.
    std::vector<std::string> args = argv;
    std::vector<char*> raw;
    for (auto& a : args) raw.push_back(a.data());
    raw.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, raw[0], &actions, nullptr, raw.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent gives up its write ends, because a pipe reports end of file only when no writer
    // is left; otherwise the loop below would wait forever.
    close(out_pipe[1]);
    close(err_pipe[1]);
    ProgramResult result;
    // The spawn call returns its error number and does not set errno, so the message is made from
    // `rc`. There is no child to wait for on this path.
    if (rc != 0) {
        close(out_pipe[0]);
        close(err_pipe[0]);
        result.err = std::string("cannot start ") + argv[0] + ": " + std::strerror(rc);
        return result;
    }
    // Both pipes are read side by side. Reading one to its end first could block for good when the
    // program fills the other and waits for room.
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_count = 2;
    char buffer[65536];
    while (open_count > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // Any reported event leads to a read, not only POLLIN, since a closed pipe may report
            // just a hangup. The read then returns 0, and the descriptor is set to -1, which
            // `poll` ignores.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A program killed by a signal gives 128 plus the signal's number, as in a shell: SIGKILL,
    // number 9, gives 137.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

namespace {

// Forks a child that runs `body` under the given limits and exits with its
// result (99 when it throws).
pid_t start_child(const std::function<int()>& body, std::optional<std::uint64_t> file_size_limit, bool kill_on_limit) {
    pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        if (file_size_limit) {
            rlimit limit{static_cast<rlim_t>(*file_size_limit), static_cast<rlim_t>(*file_size_limit)};
            setrlimit(RLIMIT_FSIZE, &limit);
            // Going over the limit normally kills the process with SIGXFSZ. When the signal is
            // ignored, the write fails with an error instead, so the body can meet a failing write
            // and carry on.
            signal(SIGXFSZ, kill_on_limit ? SIG_DFL : SIG_IGN);
        }
        int code = 99;
        try {
            code = body();
        } catch (...) {
        }
        // `_exit` skips the exit handlers and stream buffers copied from the parent, which would
        // otherwise run or be flushed a second time. It also keeps the child from returning into
        // the test runner.
        _exit(code);
    }
    return child;
}

// Reaps the child: its exit code, or 128 + the signal that killed it.
int wait_for_child(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

// The body works on a copy of the parent's memory, so what it changes there is lost and only the
// exit code comes back. The system keeps its low 8 bits: a result of 256 arrives as 0.
int run_in_child(const std::function<int()>& body, std::optional<std::uint64_t> file_size_limit, bool kill_on_limit) {
    return wait_for_child(start_child(body, file_size_limit, kill_on_limit));
}

std::string text_from_child(const std::function<std::string()>& body, std::optional<std::uint64_t> file_size_limit) {
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid_t child = -1;
    try {
        child = start_child(
            [&] {
                close(pipe_fds[0]);
                const std::string text = body();
                // A write to a pipe may take only part of the text, so the loop goes on from
                // `done` until everything is sent.
                for (std::size_t done = 0; done < text.size();) {
                    const ssize_t n = write(pipe_fds[1], text.data() + done, text.size() - done);
                    if (n < 0 && errno == EINTR) continue;
                    if (n <= 0) return 98;
                    done += static_cast<std::size_t>(n);
                }
                return 0;
            },
            file_size_limit, false);
    } catch (...) {
        // Only the parent gets here, when the fork fails: in the child, `start_child` catches what
        // the body throws and ends the process.
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        throw;
    }
    close(pipe_fds[1]);
    std::string text;
    char buffer[4096];
    // The text is read to its end before the child is reaped. In the other order, a text larger
    // than the pipe holds would leave the child stuck in its write and the parent stuck waiting
    // for it.
    for (;;) {
        const ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
        if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR) break;
    }
    close(pipe_fds[0]);
    const int code = wait_for_child(child);
    // A failed child gives this message in place of its text, so a comparison in the test fails
    // with the reason in view. The code is 99 when the body threw and 98 when the pipe could not
    // be written.
    if (code != 0) return "the child did not finish (exit code " + std::to_string(code) + ")";
    return text;
}

std::vector<std::string> folder_names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // A directory is listed in no fixed order, so the names are sorted to make them comparable.
    std::sort(names.begin(), names.end());
    return names;
}

// Asks for one field per run and gives a result only when all five runs succeed and the four
// numeric fields parse.
std::optional<SoxiInfo> soxi(const std::filesystem::path& path) {
    auto field = [&](const char* flag) -> std::optional<std::string> {
        auto r = run_program({"soxi", "-V1", flag, path.string()});
        if (r.exit_code != 0) return std::nullopt;
        return trimmed(r.out);
    };
    auto rate = field("-r"), channels = field("-c"), bits = field("-b"), samples = field("-s"), encoding = field("-e");
    if (!rate || !channels || !bits || !samples || !encoding) return std::nullopt;
    auto r = parse_number(*rate), c = parse_number(*channels), b = parse_number(*bits), s = parse_number(*samples);
    if (!r || !c || !b || !s) return std::nullopt;
    return SoxiInfo{static_cast<std::uint32_t>(*r), static_cast<std::uint16_t>(*c), static_cast<std::uint16_t>(*b), *s,
                    *encoding};
}

std::optional<PythonWaveInfo> python_wave_info(const std::filesystem::path& path) {
    const char* script =
        "import json, sys, wave\n"
        "with wave.open(sys.argv[1], 'rb') as w:\n"
        "    frames = w.readframes(w.getnframes())\n"
        "    print(json.dumps({'channels': w.getnchannels(), 'width': w.getsampwidth(),\n"
        "                      'rate': w.getframerate(), 'frames': w.getnframes(),\n"
        "                      'bytes': len(frames)}))\n";
    // The system's interpreter starts fastest; any python3 on PATH will do.
    const std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    auto r = run_program({python, "-c", script, path.string()});
    if (r.exit_code != 0) return std::nullopt;
    // With exceptions turned off, bad JSON comes back as a discarded value, which the next line
    // checks.
    auto j = nlohmann::json::parse(r.out, nullptr, false);
    if (j.is_discarded()) return std::nullopt;
    PythonWaveInfo info{j["channels"], j["width"], j["rate"], j["frames"]};
    // The frames it could actually read must match what the header announces.
    if (j["bytes"].get<std::uint64_t>() != info.frames * info.channels * info.sample_width) return std::nullopt;
    return info;
}

std::optional<std::vector<std::int16_t>> sox_decode_s16(const std::filesystem::path& path) {
    // `-D` turns off dithering, which would add noise to the samples when sox reduces the bit
    // depth. The raw output is signed, 16-bit and little-endian, just what `pcm16_samples`
    // expects.
    auto r = run_program(
        {"sox", "-V1", "-D", path.string(), "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", "-"});
    if (r.exit_code != 0) return std::nullopt;
    return pcm16_samples({reinterpret_cast<const std::uint8_t*>(r.out.data()), r.out.size()});
}

}  // namespace vantrel::testing
