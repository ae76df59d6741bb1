/*
 * Records the microphone on a thread of its own into a mono 16-bit WAV file, and feeds the same
 * samples to a live buffer and a level reading. The starting call hands back the thread with a
 * future; the thread opens the device, the file and the stream, answers through that future, and
 * only then enters the capture loop. The loop drains the stream's ring until the recording flag
 * drops or stop is requested, writing silence where samples were lost. Stream and file are closed
 * on the same thread afterwards. The device listings at the end are independent of a running
 * capture.
 */
#include "recording/mic_capture.h"

#include <algorithm>
#include <variant>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app/console.h"
#include "app/panic.h"
#include "audio/sample_conversion.h"
#include "audio/wav_file.h"
#include "platform/capture_stream.h"
#include "platform/pulse_devices.h"
#include "recording/capture_state.h"
#include "recording/chunk_buffer.h"
#include "recording/disk_stall.h"
#include "recording/recording_events.h"
#include "recording/track_file.h"

namespace vantrel::recording {
namespace {

constexpr std::uint64_t kDropWarningStep = 4800;
// Upper bound of one wait for data, and so of how late the loop notices a dropped flag when no
// samples arrive.
constexpr std::chrono::milliseconds kMicPollPeriod = kCaptureLoopMaxWait;

void mic_say(const std::string& line) { app::print_out("[RECORDER-MIC] " + line); }

// What a successful set-up hands to the capture loop.
struct OpenMicrophone {
    // Declared first so that it is destroyed last: members go in reverse order, and the stream was
    // opened on this connection.
    std::shared_ptr<platform::PulseConnection> connection;  // shared with the system audio's capture
    std::unique_ptr<platform::CaptureStream> stream;
    std::optional<audio::WavWriter> writer;
};

// Goes from connection to device, then file, then stream. A failure before the file is created
// leaves nothing behind; a failure of the stream has to discard the file.
std::expected<OpenMicrophone, std::string> open_microphone(const MicThreadContext& context) {
    OpenMicrophone mic;
    auto connection = platform::PulseConnection::shared_for_capture();
    if (!connection) return std::unexpected("sound server unavailable: " + connection.error());
    mic.connection = std::move(*connection);

    // Lives until the function returns because the chosen device is kept as a pointer, and its
    // format as a reference, into this vector.
    std::vector<platform::InputDevice> devices;
    {
        // Held across both `_locked` queries and released at the closing brace, before the file
        // and the stream are opened.
        platform::PulseLock lock(*mic.connection);
        auto server = platform::query_server_locked(*mic.connection);
        if (server) mic_say(fmt::format("Host: PulseAudio ({} {})", server->server_name, server->server_version));
        auto listed = platform::list_input_devices_locked(*mic.connection);
        if (listed) {
            devices = std::move(*listed);
            std::vector<std::string> names;
            for (const auto& d : devices) names.push_back(d.name);
            mic_say(fmt::format("Available input devices: {}", names));
        } else {
            // Not fatal here: the list stays empty, so the selection below ends in one of the "No
            // input device found" errors.
            mic_say("WARNING: Cannot enumerate input devices");
        }
    }
    auto default_device = std::find_if(devices.begin(), devices.end(), [](const auto& d) { return d.is_default; });

    const platform::InputDevice* device = nullptr;
    // Without a preference only the default device will do. A preferred name that is missing from
    // the list falls back to the default instead of failing the start.
    if (!context.preferred_mic) {
        if (default_device == devices.end())
            return std::unexpected(std::string("No input device found (no preferred, default is None)"));
        device = &*default_device;
    } else {
        // The name must match exactly; among devices of the same name the first one listed wins.
        auto preferred = std::find_if(devices.begin(), devices.end(),
                                      [&](const auto& d) { return d.name == *context.preferred_mic; });
        if (preferred != devices.end()) {
            mic_say(fmt::format("Using preferred: {}", preferred->name));
            device = &*preferred;
        } else {
            mic_say(fmt::format("Preferred \"{}\" not found, trying default", *context.preferred_mic));
            if (default_device == devices.end())
                return std::unexpected(std::string("No input device found (default_input_device returned None)"));
            device = &*default_device;
        }
    }
    mic_say(fmt::format("Selected device: {}", device->name));
    set_mic_device_name(device->name);

    const pa_sample_spec& native = device->sample_spec;
    // The file is mono: the server mixes the channels down (the same mean
    // of each frame) before they travel, so half a stereo stream's bytes or
    // less reach this process.
    platform::CaptureFormat format = platform::capture_format_for(native);
    format.channels = 1;
    mic_say(fmt::format("Config: channels={}, rate={}, format={} (read as {} mono)", native.channels, native.rate,
                        platform::sample_format_label(native.format), format.label()));

    mic_say(fmt::format("Creating WAV at: \"{}\"", context.path.string()));
    // One channel and the stream's own rate: these must agree with the format requested from the
    // server below, or the file would play at the wrong speed.
    auto writer = audio::WavWriter::create(context.path, 1, format.rate);
    if (!writer)
        return std::unexpected(
            fmt::format("WAV create error: {} (path: \"{}\")", writer.error(), context.path.string()));
    mic.writer.emplace(std::move(*writer));

    mic_say(fmt::format("Building stream for format {}...", format.label()));
    set_stream_sample_rate(format.rate);
    set_mic_stream_sample_rate(format.rate);
    platform::CaptureStreamOptions options;
    options.source_name = device->source_name;
    options.format = format;
    options.stream_name = "Vantrel microphone";
    options.keep = context.recording_flag;
    options.frames_received = &stream_frames_received(Track::Mic);
    // Reset through the pointer before the options are moved into open(), so that frames of an
    // earlier recording are not counted in this one.
    options.frames_received->store(0);
    auto stream = platform::CaptureStream::open(*mic.connection, std::move(options));
    if (!stream) {
        mic.writer->discard();
        if (stream.error().stage == platform::StreamOpenError::Stage::Start)
            return std::unexpected("stream.play() error: " + stream.error().text);
        return std::unexpected("build_input_stream error: " + stream.error().text);
    }
    mic.stream = std::move(*stream);
    mic_say("✅ Stream playing successfully");
    return mic;
}

// The capture loop: from the stream's ring to the file, the live buffer and
// the level, until the recording flag drops.
class MicLoop {
public:
    MicLoop(platform::CaptureSource& source, audio::WavWriter& writer, const std::atomic<bool>& recording,
            const std::atomic<bool>& paused, DiskStalls& stalls)
        : source_(source),
          recording_(recording),
          paused_(paused),
          stalls_(stalls),
          reader_(source),
          file_(writer, stalls, Track::Mic, std::chrono::steady_clock::now()) {}

    // Each pass waits, drains, checks the stream and lets the file keep up. A failed stream does
    // not end the loop: it goes on until the flag drops or stop is requested, so the file is still
    // served meanwhile.
    void run(std::stop_token stop) {
        while (recording() && !stop.stop_requested()) {
            source_.wait_for_data(kMicPollPeriod);
            if (!recording()) break;
            drain();
            check_failure();
            // A writer that failed before keeps failing: that is not a new failure.
            if (!file_.keep_up(std::chrono::steady_clock::now()) && !file_failed_) file_failed();
        }
        // What arrived before the flag dropped belongs to the recording,
        // however far behind the thread was.
        drain();
        // A recording stopped while paused ends where its pause began.
        if (auto ended = file_.end(); !ended && !file_failed_) file_failed();
    }

private:
    bool recording() const { return recording_.load(); }

    // Empties the reader until it has nothing more to give. Gaps come in sequence with the
    // samples, so filling one on the spot puts the silence exactly where the audio is missing.
    void drain() {
        const unsigned channels = source_.format().channels;
        while (true) {
            auto block = reader_.read();
            if (!block) return;
            if (const auto* gap = std::get_if<platform::CaptureGap>(&*block)) {
                fill_gap(gap->frames);
                continue;
            }
            audio::LevelSum level;
            // Read once per block, so that the downmix and the file write agree even if the flag
            // changes in between.
            const bool paused = paused_.load();
            std::visit([&](auto samples) { audio::downmix_to_mono(samples, channels, paused, mono_, level); },
                       std::get<platform::CaptureSamples>(*block));
            write_block(paused);
            // A block that yields no level leaves the previous one standing.
            if (auto value = level.level()) set_mic_level(*value);
        }
    }

    // The live buffer gets the block even when the file write failed, so a full disk does not cut
    // off its readers.
    void write_block(bool paused) {
        if (!file_.write(mono_, paused)) file_failed();
        push_to_stream_buffer(mono_);
    }

    // Reached for each failed block write, but from run() only while no failure has been seen. The
    // user is told only when the error counter answers 0; later failures are just counted.
    void file_failed() {
        file_failed_ = true;
        if (add_disk_write_error() == 0) report_mic_error(kDiskWriteErrorText, false);
    }

    // Samples the thread fell too far behind to read: counted, reported, and
    // written as silence at their place, so that the file keeps the
    // recording's length and stays in step with the system track. The user
    // hears once of each stall of the disk, whichever track or watcher
    // noticed it first.
    void fill_gap(std::uint64_t frames) {
        add_dropped_samples(frames);
        // The total before and after this gap decides whether a warning is due, so `lost_` is
        // raised only afterwards. The stall is noted only if a warning is due.
        if (auto warning = slow_write_warning(lost_, lost_ + frames); warning && stalls_.note())
            report_mic_error(*warning, true);
        lost_ += frames;
        // A tenth of a second per block, so a long gap needs no huge buffer: at 48000 Hz, 10000
        // lost frames go out as 4800, 4800 and 400. The minimum of 1 keeps the loop from running
        // forever on a rate below 10.
        const std::uint64_t block = std::max<std::uint32_t>(source_.format().rate / 10, 1);
        for (std::uint64_t left = frames; left > 0;) {
            const std::uint64_t now = std::min(left, block);
            mono_.assign(static_cast<std::size_t>(now), 0);
            write_block(paused_.load());
            left -= now;
        }
    }

    // Called on every pass, but a failure is reported once; the flag is never cleared within a
    // recording.
    void check_failure() {
        if (failure_reported_) return;
        auto failure = source_.failure();
        if (!failure) return;
        failure_reported_ = true;
        mic_say(fmt::format("⚠️ stream ended by the server: {}", failure->text));
        if (failure->kind == platform::StreamFailure::Kind::DeviceGone) report_mic_error(kMicDisconnectedText, true);
        else report_mic_error(fmt::format("Erreur audio système : {}", failure->text), false);
    }

    platform::CaptureSource& source_;
    const std::atomic<bool>& recording_;
    const std::atomic<bool>& paused_;
    DiskStalls& stalls_;
    platform::CaptureReader reader_;
    TrackFile file_;
    // The current mono block, shared by drain() and fill_gap() and handed on by write_block(); it
    // is refilled for each block.
    std::vector<std::int16_t> mono_;
    std::uint64_t lost_ = 0;  // samples lost in this recording
    bool failure_reported_ = false;
    bool file_failed_ = false;
};

}  // namespace

// Warns each time the running total of lost samples enters a new multiple of the step. From 0 to
// 5000 warns, with 5000 / 48 = 104 passed to the text; from 5000 to 9000 stays silent, as both lie
// in step 1; from 9000 to 9600 warns again with 200.
std::optional<std::string> slow_write_warning(std::uint64_t before, std::uint64_t after) {
    if (after < kDropWarningStep) return std::nullopt;
    if (before >= kDropWarningStep && after / kDropWarningStep <= before / kDropWarningStep) return std::nullopt;
    return slow_write_text(after / 48);
}

void run_mic_loop(platform::CaptureSource& source, audio::WavWriter& writer, const std::atomic<bool>& recording,
                  const std::atomic<bool>& paused, DiskStalls& stalls, std::stop_token stop) {
    MicLoop(source, writer, recording, paused, stalls).run(stop);
}

// Answers the init promise exactly once on each path through the set-up: panic, ordinary error or
// success. The context is held by value, which keeps the flags alive that the loop uses by
// reference.
void run_mic_thread(MicThreadContext context, std::stop_token stop) {
    mic_say("Dedicated mic thread started");
    std::optional<OpenMicrophone> mic;
    std::string failure;
    auto setup = app::catch_panic([&] {
        auto opened = open_microphone(context);
        if (opened) mic.emplace(std::move(*opened));
        else failure = std::move(opened.error());
    });
    if (!setup) {
        failure = "PANIC in mic thread: " + setup.error();
        mic_say("❌ " + failure);
        context.init_result.set_value(std::unexpected(failure));
        return;
    }
    if (!mic) {
        mic_say("❌ Error: " + failure);
        context.init_result.set_value(std::unexpected(failure));
        return;
    }
    // Must come before the loop, which blocks for the whole recording while the starter waits for
    // this answer.
    context.init_result.set_value({});

    run_mic_loop(*mic->stream, *mic->writer, *context.recording_flag, *context.paused_flag, *context.disk_stalls, stop);

    // Taken now because the stream is gone by the time the frame count is printed.
    const std::uint32_t rate = mic->stream->format().rate;
    mic->stream.reset();
    if (auto finished = mic->writer->finalize(); !finished) mic_say("⚠️ WAV finalize error: " + finished.error());
    // Otherwise the last level measured would remain after the recording.
    set_mic_level(0.0f);
    mic_say(frames_received_text(Track::Mic, rate));
    mic_say("Mic thread exiting normally");
}

MicThread start_mic_thread(std::filesystem::path path, std::optional<std::string> preferred_mic,
                           std::shared_ptr<std::atomic<bool>> recording_flag,
                           std::shared_ptr<std::atomic<bool>> paused_flag, std::shared_ptr<DiskStalls> disk_stalls) {
    auto context = std::make_shared<MicThreadContext>();
    context->path = std::move(path);
    context->preferred_mic = std::move(preferred_mic);
    context->recording_flag = std::move(recording_flag);
    context->paused_flag = std::move(paused_flag);
    context->disk_stalls = std::move(disk_stalls);
    // Taken before the thread exists: its body moves the context away, promise included.
    std::future<MicInitResult> init = context->init_result.get_future();
    app::SupervisedThread thread("mic-capture",
                                 [context](std::stop_token stop) { run_mic_thread(std::move(*context), stop); });
    return MicThread{std::move(thread), std::move(init)};
}

// A time-out only gives up waiting; the thread keeps running and the future stays usable. Once an
// answer has been fetched, get() has emptied the future, so it must not be waited on again.
MicInitResult wait_for_mic_init(std::future<MicInitResult>& init, std::chrono::milliseconds timeout) {
    if (init.wait_for(timeout) != std::future_status::ready) return std::unexpected(std::string(kMicInitTimeoutText));
    try {
        return init.get();
    } catch (const std::future_error&) {
        // The thread ended without a word (its body died outside the set-up).
        return std::unexpected(std::string("mic thread ended before its initialisation"));
    }
}

nlohmann::ordered_json to_json(const AudioDevice& device) {
    nlohmann::ordered_json json;
    json["name"] = device.name;
    json["is_default"] = device.is_default;
    return json;
}

nlohmann::ordered_json to_json(const std::vector<AudioDevice>& devices) {
    // Made an array explicitly so that an empty list becomes [] and not null.
    auto json = nlohmann::ordered_json::array();
    for (const auto& device : devices) json.push_back(to_json(device));
    return json;
}

// A failed query gives an empty list, which the caller cannot tell from a machine without inputs;
// list_input_device_names() keeps the two apart.
std::vector<AudioDevice> list_audio_devices() {
    std::vector<AudioDevice> devices;
    auto listed = platform::list_input_devices();
    if (!listed) return devices;
    for (const auto& device : *listed) devices.push_back({device.name, device.is_default});
    return devices;
}

std::optional<std::vector<std::string>> list_input_device_names() {
    auto listed = platform::list_input_devices();
    if (!listed) return std::nullopt;
    std::vector<std::string> names;
    for (const auto& device : *listed) names.push_back(device.name);
    return names;
}

}  // namespace vantrel::recording
