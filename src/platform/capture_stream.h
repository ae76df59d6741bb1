#pragma once
// A record stream on one source of the sound server, read by a capture
// thread of ours.
//
// - The stream never moves to another device: when its source goes away
//   (a microphone unplugged, an output removed) the server ends it and the
//   stream reports the device as gone, instead of silently recording
//   something else.
// - It asks for small fragments (20 ms by default) so that levels and the
//   watchers follow the sound closely; without that the server delivers
//   record streams in blocks of about two seconds.
// - The server's callback does nothing but copy what arrives into a lock-free
//   ring (holes in the stream become zeros, so the stream keeps real time)
//   and wake the capture thread once enough has gathered. A block that finds
//   the ring full is dropped and noted as lost at its place in the stream;
//   the capture thread's reader hands it over there as a gap, which the
//   capture counts and writes as silence, so that its file keeps real time.
//   The capture thread does everything else (conversion, file, levels,
//   reports).

#include <pulse/channelmap.h>
#include <pulse/stream.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "platform/byte_ring.h"
#include "platform/pulse_connection.h"

namespace vantrel::platform {

enum class CaptureSampleFormat { Float32, Int16 };

struct CaptureFormat {
    CaptureSampleFormat sample = CaptureSampleFormat::Int16;
    std::uint32_t rate = 48000;
    std::uint8_t channels = 1;

    std::size_t sample_bytes() const { return sample == CaptureSampleFormat::Float32 ? 4 : 2; }
    std::size_t frame_bytes() const { return sample_bytes() * channels; }
    // "F32" or "I16".
    const char* label() const { return sample == CaptureSampleFormat::Float32 ? "F32" : "I16"; }
};

// How a device with this native spec is read: float devices as floats,
// everything else converted by the server to 16-bit; its own rate and
// channel count.
CaptureFormat capture_format_for(const pa_sample_spec& native);

struct StreamOpenError {
    enum class Stage {
        Create,  // the stream could not be made or connected
        Start,   // it was connected but never started delivering
    };
    Stage stage = Stage::Create;
    std::string text;
};

struct StreamFailure {
    enum class Kind {
        DeviceGone,   // the source was removed or disabled
        ServerError,  // anything else (the server went away, ...)
    };
    Kind kind = Kind::ServerError;
    std::string text;  // the client library's text
};

struct CaptureStreamOptions {
    std::string source_name;                    // the server's name of the source
    CaptureFormat format;                       // what we ask for; the server converts
    std::optional<pa_channel_map> channel_map;  // the source's own, to avoid a remix
    std::string stream_name = "capture";
    std::chrono::milliseconds fragment{20};
    // The capture thread is woken once this much has arrived: each wake-up
    // is a context switch, and the thread's work (conversion, file, level)
    // costs about the same for a larger block. The level follows the sound
    // within that time.
    std::chrono::milliseconds wake_after{80};
    // While set (or when absent), what arrives is kept; once it drops, what
    // arrives afterwards is discarded, so that the capture thread's last read
    // ends exactly where the recording ended, however late it looks.
    std::shared_ptr<const std::atomic<bool>> keep;
    std::chrono::milliseconds ring{2000};  // how much the capture thread may fall behind
    // When set, counts the frames the server handed over while kept (holes,
    // and what a full ring lost, included): what a check from outside the
    // capture holds the track's file against. It must outlive the stream.
    std::atomic<std::uint64_t>* frames_received = nullptr;
};

// What a capture loop reads: a CaptureStream, or a stand-in in the tests.
// Everything here is called from the capture thread.
class CaptureSource {
public:
    virtual ~CaptureSource() = default;

    virtual const CaptureFormat& format() const = 0;
    // Waits until something arrived (data, a failure, a suspension change)
    // or `timeout` passed; true when woken.
    virtual bool wait_for_data(std::chrono::milliseconds timeout) = 0;
    // Moves whole frames into `out`, up to the next loss; returns the byte count.
    virtual std::size_t read(std::span<std::uint8_t> out) = 0;
    // The frames lost at the current read position (they arrived while the
    // capture thread was too far behind), each given once; 0 when none.
    virtual std::uint64_t take_lost_frames() = 0;
    // Fragments the server delivered.
    virtual std::uint64_t fragments_received() const = 0;
    // The stream's end, once the server ended it.
    virtual std::optional<StreamFailure> failure() const = 0;
    // The source is suspended (its device sleeps): no data flows meanwhile.
    virtual bool suspended() const = 0;
};

class CaptureStream final : public CaptureSource {
public:
    // Connects the stream and waits until it runs (at most the query time-out).
    static std::expected<std::unique_ptr<CaptureStream>, StreamOpenError> open(PulseConnection& connection,
                                                                               CaptureStreamOptions options);
    // Disconnects the stream; no callback runs afterwards.
    ~CaptureStream();
    CaptureStream(const CaptureStream&) = delete;
    CaptureStream& operator=(const CaptureStream&) = delete;

    const CaptureFormat& format() const override { return options_.format; }

    // Capture-thread side (CaptureSource).
    bool wait_for_data(std::chrono::milliseconds timeout) override;
    std::size_t read(std::span<std::uint8_t> out) override { return ring_.read(out, options_.format.frame_bytes()); }
    std::uint64_t take_lost_frames() override;
    std::uint64_t fragments_received() const override { return fragments_received_.load(std::memory_order_relaxed); }
    std::optional<StreamFailure> failure() const override;
    bool suspended() const override { return suspended_.load(std::memory_order_relaxed); }

private:
    CaptureStream(PulseConnection& connection, CaptureStreamOptions options);
    static void on_state(pa_stream* stream, void* userdata);
    static void on_read(pa_stream* stream, std::size_t length, void* userdata);
    static void on_suspended(pa_stream* stream, void* userdata);
    void deliver(const void* data, std::size_t length);
    void record_failure();
    void wake();

    PulseConnection& connection_;
    CaptureStreamOptions options_;
    pa_stream* stream_ = nullptr;
    ByteRing ring_;
    std::size_t wake_bytes_ = 0;
    // The capture thread's wake-up. A condition variable rather than a
    // semaphore: libstdc++'s semaphore spins through sched_yield calls before
    // it sleeps, a system call each, many times a second.
    std::mutex wakeup_mutex_;
    std::condition_variable wakeup_;
    bool woken_ = false;  // under wakeup_mutex_
    std::atomic<std::uint64_t> fragments_received_{0};
    std::uint64_t bytes_delivered_ = 0;   // main loop thread only
    std::size_t lost_bytes_carried_ = 0;  // capture thread: lost bytes short of a frame
    std::atomic<bool> suspended_{false};
    bool running_ = false;  // main loop thread only
    // Written once by the main loop thread before `failed_` is raised.
    std::atomic<bool> failed_{false};
    StreamFailure failure_;
};

// Interleaved samples in the stream's own sample format.
using CaptureSamples = std::variant<std::span<const float>, std::span<const std::int16_t>>;
// Frames the stream lost at this point: the capture writes that many frames
// of silence in their place.
struct CaptureGap {
    std::uint64_t frames = 0;
};
using CaptureBlock = std::variant<CaptureSamples, CaptureGap>;

// Reads a stream's samples in blocks of up to 100 ms, into a buffer of its
// sample format that the reader keeps from one read to the next, and its
// losses as gaps, in stream order.
class CaptureReader {
public:
    explicit CaptureReader(CaptureSource& stream);
    // The next whole frames, or the gap at this point; nothing when the
    // stream holds neither. Samples stay valid until the next read.
    std::optional<CaptureBlock> read();

private:
    CaptureSource& stream_;
    std::vector<float> floats_;
    std::vector<std::int16_t> ints_;
};

}  // namespace vantrel::platform
