/*
 * Records from a PulseAudio source and hands the sound to a consuming thread through a ByteRing.
 * The library's callbacks fill the ring, note what did not fit, and set a wake-up flag; the
 * consumer waits on that flag, then drains samples and losses through CaptureReader. Failures and
 * suspension travel beside the data in atomics, and each of them wakes the consumer too. Calls on
 * the stream from open and the destructor are made under PulseLock.
 */
#include "platform/capture_stream.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include <pulse/error.h>
#include <pulse/timeval.h>

#include "app/panic.h"

namespace vantrel::platform {
namespace {

std::size_t ring_bytes(const CaptureStreamOptions& options) {
    const auto& f = options.format;
    // Multiplies before dividing so that no fraction is cut early: 48000 Hz, 8-byte frames and
    // 2000 ms give 768000 bytes, which the ring rounds up to 1048576.
    return static_cast<std::size_t>(f.rate) * f.frame_bytes() * static_cast<std::size_t>(options.ring.count()) / 1000;
}

pa_sample_spec sample_spec_of(const CaptureFormat& format) {
    pa_sample_spec spec{};
    // The NE formats ask for this machine's byte order, so the bytes in the ring can be read
    // directly as float or int16 values.
    spec.format = format.sample == CaptureSampleFormat::Float32 ? PA_SAMPLE_FLOAT32NE : PA_SAMPLE_S16NE;
    spec.rate = format.rate;
    spec.channels = format.channels;
    return spec;
}

}  // namespace

// ring_ is sized from options_ and not from the parameter, which has been moved from. options_
// must therefore stay declared before ring_.
CaptureStream::CaptureStream(PulseConnection& connection, CaptureStreamOptions options)
    : connection_(connection), options_(std::move(options)), ring_(ring_bytes(options_)) {
    const auto& f = options_.format;
    wake_bytes_ = static_cast<std::size_t>(f.rate) * f.frame_bytes() *
                  static_cast<std::size_t>(options_.wake_after.count()) / 1000;
}

std::expected<std::unique_ptr<CaptureStream>, StreamOpenError> CaptureStream::open(PulseConnection& connection,
                                                                                   CaptureStreamOptions options) {
    using Stage = StreamOpenError::Stage;
    // Zero channels must not get as far as an object, because frame sizes serve as divisors later
    // on.
    if (options.format.channels == 0 || options.format.rate == 0)
        return std::unexpected(StreamOpenError{Stage::Create, "invalid stream format"});
    std::unique_ptr<CaptureStream> self(new CaptureStream(connection, std::move(options)));
    const CaptureStreamOptions& o = self->options_;
    const pa_sample_spec spec = sample_spec_of(o.format);
    if (!pa_sample_spec_valid(&spec))
        return std::unexpected(StreamOpenError{Stage::Create, "invalid sample specification"});

    // Declared after self, so an early return gives up the lock first, and self's destructor can
    // then take it for its own clean-up.
    PulseLock lock(connection);
    // A map that does not match the channel count is ignored; with null the library picks its
    // default map.
    const pa_channel_map* map = nullptr;
    if (o.channel_map && o.channel_map->channels == o.format.channels && pa_channel_map_valid(&*o.channel_map))
        map = &*o.channel_map;
    self->stream_ = pa_stream_new(connection.context(), o.stream_name.c_str(), &spec, map);
    if (self->stream_ == nullptr)
        return std::unexpected(StreamOpenError{Stage::Create, connection.last_error_locked()});
    // The callbacks are set before connecting, so no state change is missed. They keep a raw
    // pointer to the object, which stays valid when the unique_ptr is returned.
    pa_stream_set_state_callback(self->stream_, on_state, self.get());
    pa_stream_set_read_callback(self->stream_, on_read, self.get());
    pa_stream_set_suspended_callback(self->stream_, on_suspended, self.get());

    pa_buffer_attr attr;
    // The value -1 leaves a field to the server. Of these fields only maxlength and fragsize
    // matter for recording; 20 ms of 8-byte frames at 48000 Hz make a fragsize of 7680.
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(-1);
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(
        pa_usec_to_bytes(static_cast<pa_usec_t>(o.fragment.count()) * PA_USEC_PER_MSEC, &spec));
    // DONT_MOVE ties the stream to the chosen source, so the server does not quietly carry it over
    // to another one. ADJUST_LATENCY lets the server tune the device's latency to the fragment
    // size.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_record(self->stream_, o.source_name.c_str(), &attr, flags) < 0)
        return std::unexpected(StreamOpenError{Stage::Create, connection.last_error_locked()});

    pa_stream* stream = self->stream_;
    // on_state signals the connection at each state change, which is what gets this condition
    // looked at again before the timeout.
    bool settled = connection.wait_locked(
        [&] {
            pa_stream_state_t state = pa_stream_get_state(stream);
            return state == PA_STREAM_READY || state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED;
        },
        kPulseQueryTimeout);
    pa_stream_state_t state = pa_stream_get_state(stream);
    if (!settled)
        return std::unexpected(StreamOpenError{Stage::Start, "the sound server did not start the stream in time"});
    if (state != PA_STREAM_READY)
        return std::unexpected(StreamOpenError{Stage::Create, connection.last_error_locked()});
    // The callback reports only changes, so the starting value has to be asked for once.
    self->suspended_.store(pa_stream_is_suspended(stream) == 1);
    return self;
}

CaptureStream::~CaptureStream() {
    if (stream_ == nullptr) return;
    PulseLock lock(connection_);
    // The callbacks go first, so the disconnect below is neither recorded as a failure nor
    // delivered to an object that is being destroyed.
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_set_suspended_callback(stream_, nullptr, nullptr);
    // A stream still connecting (an open that timed out) is disconnected too,
    // or the server keeps it until the connection closes.
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
}

bool CaptureStream::wait_for_data(std::chrono::milliseconds timeout) {
    std::unique_lock lock(wakeup_mutex_);
    // One wake-up is enough for everything that arrived meanwhile.
    return wakeup_.wait_for(lock, timeout, [this] { return std::exchange(woken_, false); });
}

void CaptureStream::wake() {
    {
        std::lock_guard lock(wakeup_mutex_);
        woken_ = true;
    }
    wakeup_.notify_one();
}

std::uint64_t CaptureStream::take_lost_frames() {
    const std::size_t frame = options_.format.frame_bytes();
    // Losses are counted in bytes and may end inside a frame, so the rest is carried over: with
    // 8-byte frames, 20 lost bytes give 2 frames and carry 4, and 4 more then give the third.
    const std::size_t lost = ring_.take_lost() + lost_bytes_carried_;
    lost_bytes_carried_ = lost % frame;
    return lost / frame;
}

std::optional<StreamFailure> CaptureStream::failure() const {
    // The acquire load pairs with the release store in record_failure, so failure_ is complete
    // once the flag is seen; it is not written again after that.
    if (!failed_.load(std::memory_order_acquire)) return std::nullopt;
    return failure_;
}

void CaptureStream::on_state(pa_stream* stream, void* userdata) {
    (void)app::catch_panic([&] {
        auto* self = static_cast<CaptureStream*>(userdata);
        pa_stream_state_t state = pa_stream_get_state(stream);
        // Until the stream has been ready once, a failure is left for open to report from the
        // state, and is not stored here.
        if (state == PA_STREAM_READY) self->running_ = true;
        if ((state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) && self->running_) self->record_failure();
        self->connection_.signal();
    });
}

void CaptureStream::record_failure() {
    // The first failure is kept. A later one would also overwrite failure_ while the consumer may
    // be reading it.
    if (failed_.load(std::memory_order_relaxed)) return;
    const int error = pa_context_errno(connection_.context());
    failure_.kind = (error == PA_ERR_KILLED || error == PA_ERR_NOENTITY) ? StreamFailure::Kind::DeviceGone
                                                                         : StreamFailure::Kind::ServerError;
    failure_.text = pa_strerror(error);
    failed_.store(true, std::memory_order_release);
    wake();
}

void CaptureStream::on_read(pa_stream* stream, std::size_t readable, void* userdata) {
    (void)app::catch_panic([&] {
        auto* self = static_cast<CaptureStream*>(userdata);
        // Takes what the call announces and no more: whatever arrives later
        // comes with a call of its own. Each call into the client library
        // costs a system call (its fork check), many times a second, so the
        // readable size is not asked again.
        for (std::size_t taken = 0; taken < readable;) {
            const void* data = nullptr;
            std::size_t length = 0;
            if (pa_stream_peek(stream, &data, &length) < 0) break;
            if (length == 0) break;       // nothing buffered: nothing to drop
            self->deliver(data, length);  // data is null for a hole
            // Comes after deliver because `data` points into the library's buffer. Without the
            // drop, the next peek would return the same fragment.
            pa_stream_drop(stream);
            taken += length;
        }
        // Waking only from this level on spares the consumer a wake-up for every small fragment;
        // less data stays in the ring until more arrives or its wait times out.
        if (self->ring_.readable() >= self->wake_bytes_) self->wake();
    });
}

void CaptureStream::deliver(const void* data, std::size_t length) {
    // While `keep` is off, the sound is discarded before any counting, so it shows up neither as
    // received nor as lost.
    if (options_.keep && !options_.keep->load()) return;
    fragments_received_.fetch_add(1, std::memory_order_relaxed);
    // Counts what arrived, including fragments the ring refuses below, so the published frame
    // count keeps in step with the stream's time.
    bytes_delivered_ += length;
    if (options_.frames_received)
        options_.frames_received->store(bytes_delivered_ / options_.format.frame_bytes(), std::memory_order_relaxed);
    if (!ring_.write(data, length)) ring_.mark_lost(length);
}

void CaptureStream::on_suspended(pa_stream* stream, void* userdata) {
    (void)app::catch_panic([&] {
        auto* self = static_cast<CaptureStream*>(userdata);
        self->suspended_.store(pa_stream_is_suspended(stream) == 1, std::memory_order_relaxed);
        self->wake();
    });
}

CaptureReader::CaptureReader(CaptureSource& stream) : stream_(stream) {
    const CaptureFormat& format = stream_.format();
    // Dividing before multiplying by the channels keeps whole frames: 11025 Hz stereo gives 1102
    // frames, or 2204 samples. Only the buffer of the chosen sample type is allocated.
    const std::size_t samples = format.rate / 10 * format.channels;  // up to 100 ms a block
    if (format.sample == CaptureSampleFormat::Float32) floats_.resize(samples);
    else ints_.resize(samples);
}

// Gives one gap or one block per call, and nothing when no data is ready at the moment, which does
// not mean the stream has ended. A block points into this reader's buffer and is overwritten by a
// later read.
std::optional<CaptureBlock> CaptureReader::read() {
    // A loss at the read position comes before the frames that follow it.
    if (const std::uint64_t lost = stream_.take_lost_frames(); lost > 0) return CaptureGap{lost};
    if (stream_.format().sample == CaptureSampleFormat::Float32) {
        const std::size_t bytes = stream_.read({reinterpret_cast<std::uint8_t*>(floats_.data()), floats_.size() * 4});
        if (bytes == 0) return std::nullopt;
        return CaptureSamples(std::span<const float>(floats_.data(), bytes / 4));
    }
    const std::size_t bytes = stream_.read({reinterpret_cast<std::uint8_t*>(ints_.data()), ints_.size() * 2});
    if (bytes == 0) return std::nullopt;
    return CaptureSamples(std::span<const std::int16_t>(ints_.data(), bytes / 2));
}

CaptureFormat capture_format_for(const pa_sample_spec& native) {
    CaptureFormat format;
    // Float sources of either byte order stay float; every other format, 24-bit and 32-bit
    // integers included, is requested as 16-bit. Rate and channel count follow the source, with a
    // count of 0 raised to 1.
    format.sample = (native.format == PA_SAMPLE_FLOAT32LE || native.format == PA_SAMPLE_FLOAT32BE)
                        ? CaptureSampleFormat::Float32
                        : CaptureSampleFormat::Int16;
    format.rate = native.rate;
    format.channels = std::max<std::uint8_t>(native.channels, 1);
    return format;
}

}  // namespace vantrel::platform
