#include "recording/loopback_capture.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "app/console.h"
#include "app/panic.h"
#include "audio/sample_conversion.h"
#include "audio/wav_file.h"
#include "platform/capture_stream.h"
#include "platform/pulse_devices.h"
#include "recording/capture_state.h"
#include "recording/disk_stall.h"
#include "recording/recording_events.h"
#include "recording/track_file.h"

namespace vantrel::recording {
namespace {

using Clock = std::chrono::steady_clock;

// The stream wakes the loop with about 80 ms of audio; the poll only matters
// while the output is suspended (real-time silence) or the stream is quiet.
constexpr std::chrono::milliseconds kPollPeriod = kCaptureLoopMaxWait;
constexpr std::chrono::seconds kDeviceCheckPeriod{3};

void say(const std::string& line) { app::print_out("[LOOPBACK] " + line); }

std::uint64_t unix_seconds_now() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    return since.count() < 0
               ? 0
               : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

// The sound server's default output, on the connection the capture goes on
// to use.
struct DefaultOutput {
    std::shared_ptr<platform::PulseConnection> connection;  // shared with the microphone's capture
    platform::PulseSinkInfo sink;
};

std::expected<DefaultOutput, std::string> find_default_output() {
    auto connection = platform::PulseConnection::shared_for_capture();
    if (!connection) return std::unexpected("cannot reach the sound server: " + connection.error());
    platform::PulseLock lock(**connection);
    auto server = platform::query_server_locked(**connection);
    if (!server) return std::unexpected(server.error());
    if (server->default_sink.empty()) return std::unexpected(std::string("the sound server has no default output"));
    auto sink = platform::find_sink_locked(**connection, server->default_sink);
    if (!sink) return std::unexpected(sink.error());
    return DefaultOutput{std::move(*connection), std::move(*sink)};
}

std::expected<platform::PulseSourceInfo, std::string> find_monitor(platform::PulseConnection& connection,
                                                                   const platform::PulseSinkInfo& sink) {
    platform::PulseLock lock(connection);
    const std::string monitor_name = sink.monitor_source.empty() ? sink.name + ".monitor" : sink.monitor_source;
    auto monitor = platform::find_source_locked(connection, monitor_name);
    if (!monitor) return std::unexpected("Get monitor failed: " + monitor.error());
    // A source that merely carries the monitor's name would record something else.
    if (!monitor->is_monitor)
        return std::unexpected(fmt::format("Source '{}' is not the monitor of an output", monitor_name));
    return monitor;
}

// From the stream's ring to the file, with the level, the health counters,
// silence for what the stream lost, and real-time silence while the output
// is suspended.
class LoopbackLoop {
public:
    LoopbackLoop(platform::CaptureSource& stream, audio::WavWriter& writer, const std::atomic<bool>& paused,
                 DiskStalls& stalls)
        : stream_(stream),
          paused_(paused),
          stalls_(stalls),
          reader_(stream),
          file_(writer, stalls, Track::System, Clock::now()) {}

    std::expected<void, std::string> run(const std::atomic<bool>& running, std::stop_token stop) {
        while (running.load() && !stop.stop_requested()) {
            stream_.wait_for_data(kPollPeriod);
            count_buffers();
            drain();
            keep_real_time();
            if (auto failure = stream_.failure()) return std::unexpected("Stream ended: " + failure->text);
            if (auto kept = file_.keep_up(Clock::now()); !kept) file_failed(kept.error());
        }
        // What arrived before the stop belongs to the recording.
        count_buffers();
        drain();
        // A recording stopped while paused ends where its pause began.
        if (auto ended = file_.end(); !ended) file_failed(ended.error());
        return {};
    }

private:
    void count_buffers() {
        const std::uint64_t received = stream_.fragments_received();
        add_loopback_buffers(static_cast<std::int64_t>(received - buffers_counted_));
        buffers_counted_ = received;
    }

    void drain() {
        while (auto block = reader_.read()) {
            if (const auto* gap = std::get_if<platform::CaptureGap>(&*block)) {
                fill_gap(gap->frames);
                continue;
            }
            const auto& samples = std::get<platform::CaptureSamples>(*block);
            audio::LevelSum level;
            if (const auto* floats = std::get_if<std::span<const float>>(&samples)) {
                audio::float_to_pcm16(*floats, converted_, level);
                write(converted_);
            } else {
                const auto ints = std::get<std::span<const std::int16_t>>(samples);
                audio::measure_pcm16(ints, level);
                write(ints);
            }
            if (auto value = level.level()) set_system_level(*value);
        }
    }

    // While paused the other side is not recorded: the track gets silence
    // of the same length.
    void write(std::span<const std::int16_t> samples) {
        if (auto written = file_.write(samples, paused_.load()); !written) {
            file_failed(written.error());
            return;
        }
        add_loopback_bytes(static_cast<std::int64_t>(samples.size() * 2));
    }

    void file_failed(const std::string& error) {
        if (!write_failed_) {
            say(fmt::format("⚠️ write error: {}", error));
            // The user hears of a failing disk once a recording, whichever
            // track noticed it first.
            if (add_disk_write_error() == 0) report_mic_error(kDiskWriteErrorText, false);
        }
        write_failed_ = true;
    }

    // What the thread fell too far behind to read (a disk that stalled for
    // longer than the ring holds) is written as silence at its place: the
    // track keeps the recording's length and the merge keeps the other
    // participants in step. The user hears once of each stall of the disk,
    // whichever track or watcher noticed it first.
    void fill_gap(std::uint64_t frames) {
        add_dropped_samples(frames);
        const platform::CaptureFormat& format = stream_.format();
        say(fmt::format("⚠️ {} frames lost (the file writes fell behind): written as silence", frames));
        if (stalls_.note()) report_mic_error(slow_write_text(frames * 1000 / format.rate), true);
        const std::uint64_t block = std::max<std::uint32_t>(format.rate / 10, 1);
        for (std::uint64_t left = frames; left > 0;) {
            const std::uint64_t now = std::min(left, block);
            silence_.assign(static_cast<std::size_t>(now * format.channels), 0);
            write(silence_);
            left -= now;
        }
    }

    // While the output sleeps the server sends nothing; the track must keep
    // the recording's length all the same.
    void keep_real_time() {
        if (!stream_.suspended()) {
            suspended_since_.reset();
            return;
        }
        const auto now = Clock::now();
        if (!suspended_since_) {
            suspended_since_ = now;
            silent_frames_written_ = 0;
            say("output suspended: writing silence");
            return;
        }
        const double elapsed = std::chrono::duration<double>(now - *suspended_since_).count();
        const auto due = static_cast<std::uint64_t>(std::floor(elapsed * stream_.format().rate));
        if (due <= silent_frames_written_) return;
        silence_.assign((due - silent_frames_written_) * stream_.format().channels, 0);
        silent_frames_written_ = due;
        write(silence_);
        set_system_level(0.0f);
    }

    platform::CaptureSource& stream_;
    const std::atomic<bool>& paused_;
    DiskStalls& stalls_;
    platform::CaptureReader reader_;
    TrackFile file_;
    std::vector<std::int16_t> converted_;
    std::vector<std::int16_t> silence_;
    std::uint64_t buffers_counted_ = 0;
    bool write_failed_ = false;
    std::optional<Clock::time_point> suspended_since_;
    std::uint64_t silent_frames_written_ = 0;
};

// Every few seconds, asks the server for its default output; when it is no
// longer the one the capture is bound to, notes the change and tells the
// user, once. Runs on a thread of its own: the queries can take seconds
// when the server is slow, and the capture loop must not wait for them.
void watch_default_output(platform::PulseConnection& connection, const std::string& bound_sink, std::stop_token stop) {
    app::Interval every(kDeviceCheckPeriod, app::Interval::FirstTick::AfterOnePeriod);
    while (every.wait(stop)) {
        std::string current;
        {
            platform::PulseLock lock(connection);
            auto server = platform::query_server_locked(connection);
            if (!server) continue;
            current = server->default_sink;
        }
        if (current == bound_sink) continue;
        if (loopback_device_change_secs() == 0) set_loopback_device_change_secs(unix_seconds_now());
        app::print_err(
            fmt::format("[LOOPBACK] ⚠ Default output changed mid-recording (was '{}', now '{}'). Loopback "
                        "continues on the original output — system audio is likely silent until next "
                        "recording.",
                        bound_sink, current));
        report_mic_error(kOutputChangedText, true);
        return;
    }
}

// What the capture thread opens before it answers the start: the file, and
// the stream on the output's monitor.
struct OpenLoopback {
    std::optional<audio::WavWriter> writer;
    std::unique_ptr<platform::CaptureStream> stream;
};

std::expected<OpenLoopback, std::string> open_loopback(const std::filesystem::path& path, const DefaultOutput& output,
                                                       const std::shared_ptr<std::atomic<bool>>& running) {
    platform::PulseConnection& connection = *output.connection;
    auto monitor = find_monitor(connection, output.sink);
    if (!monitor) return std::unexpected(monitor.error());
    say(fmt::format("Bound to output device: {} ({})", output.sink.name, output.sink.description));

    const pa_sample_spec& spec = monitor->sample_spec;
    const platform::CaptureFormat format = platform::capture_format_for(spec);
    say(fmt::format("Loopback format: {}Hz, {} channels, {} (read as {})", format.rate, format.channels,
                    platform::sample_format_label(spec.format), format.label()));

    OpenLoopback open;
    auto writer = audio::WavWriter::create(path, format.channels, format.rate);
    if (!writer) return std::unexpected("Create WAV failed: " + writer.error());
    open.writer.emplace(std::move(*writer));

    platform::CaptureStreamOptions options;
    options.source_name = monitor->name;
    options.format = format;
    options.channel_map = monitor->channel_map;
    options.stream_name = "Vantrel system audio";
    options.keep = running;
    options.frames_received = &stream_frames_received(Track::System);
    options.frames_received->store(0);
    auto stream = platform::CaptureStream::open(connection, std::move(options));
    if (!stream) {
        // The start fails: no file is left behind.
        open.writer->discard();
        return std::unexpected("Start failed: " + stream.error().text);
    }
    open.stream = std::move(*stream);
    return open;
}

// The body of the capture thread: answers `init` once the file and the
// stream are open (or with the failure), then runs until `running` drops;
// the failure text when it ended early.
std::expected<void, std::string> run_loopback_thread(const std::filesystem::path& path, DefaultOutput output,
                                                     const std::shared_ptr<std::atomic<bool>>& running,
                                                     const std::atomic<bool>& paused, DiskStalls& stalls,
                                                     std::promise<LoopbackInitResult>& init, std::stop_token stop) {
    std::optional<OpenLoopback> open;
    std::string failure;
    auto setup = app::catch_panic([&] {
        auto opened = open_loopback(path, output, running);
        if (opened) open.emplace(std::move(*opened));
        else failure = std::move(opened.error());
    });
    if (!setup) failure = "PANIC in loopback thread: " + setup.error();
    if (!open) {
        init.set_value(std::unexpected(failure));
        return std::unexpected(failure);
    }
    init.set_value({});
    if (!running->load()) {
        // Given up by a start that no longer waited: nothing is recorded.
        open->stream.reset();
        open->writer->discard();
        return std::unexpected(std::string("given up before its initialisation ended"));
    }
    say("loopback capture started");

    app::SupervisedThread watcher("loopback-output",
                                  [&connection = *output.connection, sink = output.sink.name](std::stop_token s) {
                                      watch_default_output(connection, sink, s);
                                  });
    auto result = run_loopback_loop(*open->stream, *open->writer, *running, paused, stalls, stop);
    watcher.request_stop();
    (void)watcher.join();  // a fault was already reported by the thread's supervision
    set_system_level(0.0f);
    const std::uint32_t rate = open->stream->format().rate;
    open->stream.reset();
    auto finished = open->writer->finalize();
    say(frames_received_text(Track::System, rate));
    if (!result) return result;
    if (!finished) return std::unexpected("Finalize failed: " + finished.error());
    say("loopback capture stopped");
    return {};
}

LoopbackInitResult wait_for_loopback_init(std::future<LoopbackInitResult>& init, std::chrono::milliseconds timeout) {
    if (init.wait_for(timeout) != std::future_status::ready)
        return std::unexpected(std::string(kLoopbackInitTimeoutText));
    try {
        return init.get();
    } catch (const std::future_error&) {
        // The thread ended without a word (its body died outside the set-up).
        return std::unexpected(std::string("loopback thread ended before its initialisation"));
    }
}

}  // namespace

std::string SystemAudioError::text() const {
    switch (kind_) {
        case Kind::AlreadyRecording: return "Already recording";
        case Kind::NotRecording: return "Not recording";
        case Kind::InitError: return "Failed to initialize: " + detail_;
    }
    return {};
}

std::string SystemAudioError::diagnostic() const {
    switch (kind_) {
        case Kind::AlreadyRecording: return "AlreadyRecording";
        case Kind::NotRecording: return "NotRecording";
        case Kind::InitError: return "InitError(" + app::debug_quoted(detail_) + ")";
    }
    return {};
}

PulseLoopbackCapture::~PulseLoopbackCapture() {
    if (running_->load()) (void)stop();
}

std::expected<void, std::string> run_loopback_loop(platform::CaptureSource& source, audio::WavWriter& writer,
                                                   const std::atomic<bool>& running, const std::atomic<bool>& paused,
                                                   DiskStalls& stalls, std::stop_token stop) {
    return LoopbackLoop(source, writer, paused, stalls).run(running, stop);
}

std::expected<void, SystemAudioError> PulseLoopbackCapture::start(const std::filesystem::path& path) {
    if (running_->load()) return std::unexpected(SystemAudioError::already_recording());
    set_loopback_device_change_secs(0);
    auto output = find_default_output();
    if (!output) return std::unexpected(SystemAudioError::init_error("No default output: " + output.error()));
    reset_loopback_health();
    // A flag of this start's own: a thread given up below never records
    // into a later start.
    running_ = std::make_shared<std::atomic<bool>>(true);
    thread_failure_ = std::make_shared<std::optional<std::string>>();
    auto init = std::make_shared<std::promise<LoopbackInitResult>>();
    std::future<LoopbackInitResult> answer = init->get_future();
    // Moved into a shared holder (thread bodies must be copyable), then into
    // the thread, which closes the connection on its way out.
    auto held = std::make_shared<DefaultOutput>(std::move(*output));
    thread_.emplace("loopback-capture", [path, held, init, running = running_, paused = paused_, stalls = stalls_,
                                         failure = thread_failure_](std::stop_token stop) {
        auto result = run_loopback_thread(path, std::move(*held), running, *paused, *stalls, *init, stop);
        if (!result) *failure = result.error();
    });

    auto started = wait_for_loopback_init(answer, init_timeout_);
    if (started) {
        output_path_ = path;
        return {};
    }
    running_->store(false);
    thread_->request_stop();
    // A thread that answered has ended (or is about to); one still stuck in
    // its set-up is left to end on its own and joined when this object goes.
    if (started.error() != kLoopbackInitTimeoutText) {
        (void)thread_->join();
        thread_.reset();
    }
    return std::unexpected(SystemAudioError::init_error(started.error()));
}

std::expected<std::optional<std::filesystem::path>, SystemAudioError> PulseLoopbackCapture::stop() {
    if (!running_->load()) return std::unexpected(SystemAudioError::not_recording());
    running_->store(false);
    if (thread_) {
        if (auto joined = thread_->join(); !joined) app::print_err("Capture thread panicked");
        else if (thread_failure_ && *thread_failure_)
            app::print_err(fmt::format("Capture thread error: {}", **thread_failure_));
        thread_.reset();
    }
    auto path = std::move(output_path_);
    output_path_.reset();
    return path;
}

std::unique_ptr<SystemAudioCapture> create_system_audio_capture(std::shared_ptr<DiskStalls> stalls,
                                                                std::shared_ptr<const std::atomic<bool>> paused) {
    return std::make_unique<PulseLoopbackCapture>(std::move(stalls), std::move(paused));
}

bool SystemAudioAccess::has_system_audio_permission() {
    std::lock_guard lock(mutex_);
    if (!capture_) return false;
    const bool granted = capture_->has_permission();
    permission_.store(granted);
    return granted;
}

std::expected<bool, app::AppError> SystemAudioAccess::request_system_audio_access() {
    std::lock_guard lock(mutex_);
    if (!capture_) return std::unexpected(app::AppError::system_audio("System audio capture not available"));
    auto answer = capture_->request_permission();
    if (!answer) return std::unexpected(app::AppError::system_audio(answer.error().text()));
    permission_.store(*answer);
    return *answer;
}

}  // namespace vantrel::recording
