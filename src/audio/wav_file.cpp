/*
 * Reads WAV files as a stream of integer samples and writes 16-bit PCM ones. Opening a reader
 * walks the chunk list once, settles format and data length, and leaves the file position on the
 * first sample, from where the read calls go on in order. A writer starts with a header whose
 * sizes are zero, gathers samples in a buffer and fills in the sizes when it is synced to the
 * device or finalised. It keeps two counts: the bytes accepted, and the bytes already in the file,
 * which another thread may read. Its first write failure is kept and blocks further samples.
 */
#include "audio/wav_file.h"

#include <fcntl.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>

namespace vantrel::audio {
namespace {

// A four-byte id followed by a four-byte little-endian body size.
constexpr std::size_t kChunkHeaderSize = 8;
// "RIFF", a four-byte size and "WAVE". The chunks begin right after it.
constexpr std::size_t kRiffPreambleSize = 12;

// Subformat code of WAVE_FORMAT_EXTENSIBLE: the first two bytes of its GUID,
// which sit 24 bytes into the format chunk.
constexpr std::size_t kExtensibleSubformatOffset = 24;
// The most that is read of a fmt chunk. It reaches past the subformat code, and the rest of a
// longer chunk is ignored.
constexpr std::size_t kExtensibleFmtSize = 40;

// Builds a signed value from 1 to 4 little-endian bytes. open() refuses samples of 0 or more than
// 32 bits, so no other width gets here.
std::int32_t decode_sample(const std::uint8_t* p, unsigned bytes_per_sample) {
    switch (bytes_per_sample) {
        // Eight-bit WAV samples are unsigned with silence at 128: 0 becomes -128, 128 becomes 0
        // and 255 becomes 127.
        case 1: return static_cast<std::int32_t>(p[0]) - 128;
        // The cast to a signed 16-bit type brings in the sign: bytes FE FF give 0xFFFE, which is
        // -2.
        case 2: return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
        case 3: {
            std::uint32_t v = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                              (static_cast<std::uint32_t>(p[2]) << 16);
            // Bit 23 is the sign of a 24-bit sample and is copied into the top byte: bytes 00 00
            // 80 give 0x800000, then 0xFF800000, which is -8388608. Without this step negative
            // samples would come out as large positive ones.
            if (v & 0x800000u) v |= 0xFF000000u;
            return static_cast<std::int32_t>(v);
        }
        default:
            return static_cast<std::int32_t>(
                static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24));
    }
}

// The fmt values that open() needs. After parse_fmt the tag is the real sample format and no
// longer the extensible marker, unless the subformat itself holds that value.
struct FmtFields {
    std::uint16_t format_tag = 0;
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    std::uint16_t bits_per_sample = 0;
};

// Picks the fields by their fixed offsets and skips bytes 8 to 13, the byte rate and block size,
// which are not checked against the others. A body shorter than 16 bytes leaves the last read
// empty and is refused.
std::expected<FmtFields, std::string> parse_fmt(std::span<const std::uint8_t> body) {
    auto tag = read_u16_le(body, 0);
    auto channels = read_u16_le(body, 2);
    auto rate = read_u32_le(body, 4);
    auto bits = read_u16_le(body, 14);
    if (!tag || !channels || !rate || !bits) return std::unexpected(std::string("truncated fmt chunk"));
    FmtFields f{*tag, *channels, *rate, *bits};
    // An extensible chunk keeps its real format in the subformat code, so that code replaces the
    // tag and open() has to tell only PCM and float apart. This needs a body of at least 26 bytes.
    if (f.format_tag == kFormatTagExtensible) {
        auto sub = read_u16_le(body, kExtensibleSubformatOffset);
        if (!sub) return std::unexpected(std::string("truncated extensible fmt chunk"));
        f.format_tag = *sub;
    }
    return f;
}

}  // namespace

// Checks the preamble, then goes from chunk to chunk until it meets "data", which ends the walk
// with either a reader or an error. Chunks after "data" are not looked at.
std::expected<WavReader, std::string> WavReader::open(const std::filesystem::path& path) {
    auto fd = platform::open_existing(path, O_RDONLY);
    if (!fd) return std::unexpected(fd.error());
    auto info = platform::file_status(fd->get());
    if (!info) return std::unexpected(info.error().text());
    if (!info->is_regular) return std::unexpected(std::string("not a regular file"));
    const std::uint64_t size = info->size;

    std::array<std::uint8_t, kRiffPreambleSize> preamble{};
    auto got = platform::pread_up_to(fd->get(), preamble, 0);
    if (!got) return std::unexpected(got.error());
    if (*got < preamble.size()) return std::unexpected(fmt::format("not a WAV file ({} bytes)", size));
    // The size field between the two tags is not examined, so a recording whose header sizes were
    // never filled in still opens.
    if (!tag_is(std::span<const std::uint8_t, 4>(preamble.data(), 4), "RIFF") ||
        !tag_is(std::span<const std::uint8_t, 4>(preamble.data() + 8, 4), "WAVE"))
        return std::unexpected(std::string("not a WAV file (no RIFF/WAVE signature)"));

    std::optional<FmtFields> fmt_fields;
    std::uint64_t offset = kRiffPreambleSize;
    // The first test keeps the unsigned subtraction from wrapping on a tiny file. The second makes
    // sure a whole chunk header fits, so the available byte count computed below cannot wrap
    // either.
    while (size >= kChunkHeaderSize && offset <= size - kChunkHeaderSize) {
        std::array<std::uint8_t, kChunkHeaderSize> chunk{};
        auto read = platform::pread_up_to(fd->get(), chunk, offset);
        if (!read) return std::unexpected(read.error());
        if (*read < chunk.size()) break;
        // The dereference cannot fail: the array holds eight bytes and the size takes the last
        // four.
        const std::uint32_t chunk_size = *read_u32_le(chunk, 4);
        const std::uint64_t body_offset = offset + kChunkHeaderSize;
        const std::uint64_t available = size - body_offset;
        std::span<const std::uint8_t, 4> id(chunk.data(), 4);

        if (tag_is(id, "fmt ")) {
            std::array<std::uint8_t, kExtensibleFmtSize> body{};
            // Bounded by the chunk's claim, by the file's end and by the buffer, so a wrong chunk
            // size cannot make the read overrun the array. A plain 16-byte chunk gives 16, a
            // 60-byte one gives 40.
            const std::size_t want = static_cast<std::size_t>(
                std::min<std::uint64_t>({chunk_size, available, body.size()}));
            auto body_read = platform::pread_up_to(fd->get(), std::span(body.data(), want), body_offset);
            if (!body_read) return std::unexpected(body_read.error());
            auto parsed = parse_fmt(std::span<const std::uint8_t>(body.data(), std::min(*body_read, want)));
            if (!parsed) return std::unexpected(parsed.error());
            fmt_fields = *parsed;
        } else if (tag_is(id, "data")) {
            // Without the format the sample width is unknown, so the order of the two chunks
            // matters.
            if (!fmt_fields) return std::unexpected(std::string("data chunk before the fmt chunk"));
            WavReader reader;
            reader.data_offset_ = body_offset;
            // With the body at offset 44 of a 1044-byte file, a stored size of 0 or 5000 gives
            // 1000 bytes, while 600 gives 600 and the bytes after them are left alone.
            reader.data_bytes_ = (chunk_size == 0 || chunk_size > available) ? available : chunk_size;
            const FmtFields& f = *fmt_fields;
            // Zero bits would make the sample width zero and the division below impossible; more
            // than 32 would not fit decode_sample.
            if (f.channels == 0 || f.sample_rate == 0 || f.bits_per_sample == 0 || f.bits_per_sample > 32)
                return std::unexpected(fmt::format("invalid WAV params (channels={}, sr={}, bps={})", f.channels,
                                                   f.sample_rate, f.bits_per_sample));
            if (f.channels > kMaxWavChannels)
                return std::unexpected(
                    fmt::format("unsupported WAV channel count ({}, at most {})", f.channels, kMaxWavChannels));
            if (f.format_tag == kFormatTagPcm) {
                reader.spec_.sample_format = SampleFormat::Int;
            } else if (f.format_tag == kFormatTagFloat && f.bits_per_sample == 32) {
                // Float files open so that their spec and data range can be asked for, but
                // read_i16 and read_i32 both refuse them.
                reader.spec_.sample_format = SampleFormat::Float;
            } else {
                return std::unexpected(
                    fmt::format("unsupported WAV format (tag {}, {} bits)", f.format_tag, f.bits_per_sample));
            }
            reader.spec_.channels = f.channels;
            reader.spec_.sample_rate = f.sample_rate;
            reader.spec_.bits_per_sample = f.bits_per_sample;
            // Rounds up to whole bytes: 12 bits take 2 bytes, 20 bits take 3.
            reader.bytes_per_sample_ = (f.bits_per_sample + 7u) / 8u;
            // The division drops a trailing partial sample: 1001 bytes of 16-bit data count as 500
            // samples. Channels are not considered, so the data may end inside a frame.
            reader.total_samples_ = reader.data_bytes_ / reader.bytes_per_sample_;
            reader.samples_left_ = reader.total_samples_;
            // The reads above give their own offsets, whereas the sample reads continue from the
            // file position, so it has to be put on the first sample here.
            if (auto moved = platform::seek_to(fd->get(), body_offset); !moved)
                return std::unexpected(moved.error().text());
            reader.fd_ = std::move(*fd);
            return reader;
        }
        // Chunks are padded to an even length.
        offset = body_offset + chunk_size + (chunk_size & 1u);
    }
    // Reached when the chunks run out before "data"; the text tells whether a format had been
    // found by then.
    return std::unexpected(std::string(fmt_fields ? "no data chunk" : "no fmt chunk"));
}

// Sample widths are compared in bits, so 12-bit integer data passes and is read from its two-byte
// containers.
bool WavReader::can_read_i16() const { return spec_.sample_format == SampleFormat::Int && spec_.bits_per_sample <= 16; }

bool WavReader::can_read_i32() const { return spec_.sample_format == SampleFormat::Int && spec_.bits_per_sample <= 32; }

// Loads the next raw bytes for decoding and returns how many samples they hold, 0 once the data is
// used up. The count was fixed from the file's size at opening, so a short read means the file has
// shrunk since and is an error, not an end.
std::expected<std::size_t, std::string> WavReader::fill(std::size_t samples) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(samples, samples_left_));
    bytes_.resize(want * bytes_per_sample_);
    auto got = platform::read_up_to(fd_.get(), bytes_);
    if (!got) return std::unexpected(got.error());
    if (*got < bytes_.size()) return std::unexpected(std::string("unexpected end of file in the sample data"));
    samples_left_ -= want;
    return want;
}

std::expected<std::size_t, std::string> WavReader::read_i16(std::span<std::int16_t> out) {
    if (!can_read_i16())
        return std::unexpected(fmt::format("{}-bit samples cannot be read as 16-bit", spec_.bits_per_sample));
    // Any width from 9 to 16 bits takes two bytes and qualifies. On a big-endian machine the bytes
    // would be swapped, so those go through decode_sample.
    if (bytes_per_sample_ == 2 && std::endian::native == std::endian::little) {
        // The file's bytes are the samples already: read them in place.
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), samples_left_));
        auto got = platform::read_up_to(fd_.get(), std::span(reinterpret_cast<std::uint8_t*>(out.data()), want * 2));
        if (!got) return std::unexpected(got.error());
        if (*got < want * 2) return std::unexpected(std::string("unexpected end of file in the sample data"));
        samples_left_ -= want;
        return want;
    }
    auto n = fill(out.size());
    if (!n) return n;
    // Narrowing loses nothing, since can_read_i16 has limited the samples to two bytes.
    for (std::size_t i = 0; i < *n; ++i)
        out[i] = static_cast<std::int16_t>(decode_sample(bytes_.data() + i * bytes_per_sample_, bytes_per_sample_));
    return *n;
}

std::expected<std::size_t, std::string> WavReader::read_i32(std::span<std::int32_t> out) {
    if (!can_read_i32())
        return std::unexpected(fmt::format("{}-bit samples cannot be read as 32-bit", spec_.bits_per_sample));
    auto n = fill(out.size());
    if (!n) return n;
    // Values are not scaled up to the 32-bit range: a 16-bit sample of 1 stays 1.
    for (std::size_t i = 0; i < *n; ++i)
        out[i] = decode_sample(bytes_.data() + i * bytes_per_sample_, bytes_per_sample_);
    return *n;
}

// ---------------------------------------------------------------------------

std::expected<WavWriter, std::string> WavWriter::create(const std::filesystem::path& path, std::uint16_t channels,
                                                        std::uint32_t sample_rate) {
    if (channels == 0 || sample_rate == 0)
        return std::unexpected(fmt::format("invalid WAV params (channels={}, sr={})", channels, sample_rate));
    auto fd = platform::create_owner_only(path);
    if (!fd) return std::unexpected(fd.error());
    WavSpec spec{channels, sample_rate, 16, SampleFormat::Int};
    // The sizes start at zero, which the reader takes as "up to the end of the file". Writing the
    // header first also leaves the file position where the samples belong.
    WavHeaderBytes header = canonical_header(spec, 0, 0);
    if (auto written = platform::write_all(fd->get(), header); !written) return std::unexpected(written.error());
    WavWriter writer;
    writer.fd_ = std::move(*fd);
    writer.path_ = path;
    writer.buffer_.reserve(kBufferBytes);
    // Kept on the heap because an atomic cannot be moved, while the writer itself must be movable.
    writer.bytes_in_file_ = std::make_unique<std::atomic<std::uint64_t>>(0);
    return writer;
}

WavWriter& WavWriter::operator=(WavWriter&& other) noexcept {
    if (this != &other) {
        // The file held so far is finished before its descriptor is replaced; otherwise its
        // buffered samples and header sizes would be lost.
        if (static_cast<bool>(fd_) && !finished_) (void)finalize();
        fd_ = std::move(other.fd_);
        path_ = std::move(other.path_);
        buffer_ = std::move(other.buffer_);
        data_bytes_ = other.data_bytes_;
        bytes_in_file_ = std::move(other.bytes_in_file_);
        error_ = std::move(other.error_);
        finished_ = other.finished_;
    }
    return *this;
}

WavWriter::~WavWriter() {
    if (static_cast<bool>(fd_) && !finished_) (void)finalize();
}

// Adds one sample to the buffer without checking for room: write_sample flushes a full buffer
// before it calls this.
std::expected<void, std::string> WavWriter::append(std::int16_t sample) {
    if (!error_.empty()) return std::unexpected(error_);
    if (finished_) return std::unexpected(std::string("WAV writer already finalised"));
    // Both size fields must stay within 32 bits: RIFF size = 36 + data size.
    if (data_bytes_ + 2 > kMaxWavSizeField - 36) {
        error_ = "WAV file would exceed the 4 GiB limit of its header";
        return std::unexpected(error_);
    }
    const auto bits = static_cast<std::uint16_t>(sample);
    // Low byte first, whatever the machine's own order: -2 is 0xFFFE and is stored as FE FF.
    buffer_.push_back(static_cast<std::uint8_t>(bits & 0xFF));
    buffer_.push_back(static_cast<std::uint8_t>(bits >> 8));
    data_bytes_ += 2;
    return {};
}

std::expected<void, std::string> WavWriter::write_samples(std::span<const std::int16_t> samples) {
    // The paths below copy the samples' memory unchanged, which is right only where memory order
    // equals file order. Elsewhere each sample is split into bytes by append.
    if constexpr (std::endian::native != std::endian::little) {
        for (std::int16_t s : samples) {
            if (auto written = write_sample(s); !written) return written;
        }
        return {};
    }
    while (!samples.empty()) {
        if (!error_.empty()) return std::unexpected(error_);
        if (finished_) return std::unexpected(std::string("WAV writer already finalised"));
        // The samples that fill whole 64 KiB buffers, rounded down: 100,000 samples are 200,000
        // bytes, or three buffers, which gives 98,304 samples. The other 1,696 go through the
        // buffer.
        const std::size_t whole_buffers = samples.size() * 2 / kBufferBytes * kBufferBytes / 2;
        // The buffer must be empty, or the direct write would overtake samples still waiting in
        // it. A block that would pass the size limit takes the buffered path, which accepts what
        // still fits.
        if (buffer_.empty() && whole_buffers > 0 && data_bytes_ + whole_buffers * 2 <= kMaxWavSizeField - 36) {
            // Large blocks go to the file as they are, without the copy.
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(samples.data());
            if (auto written = platform::write_all(fd_.get(), std::span(bytes, whole_buffers * 2)); !written) {
                error_ = written.error();
                return std::unexpected(error_);
            }
            // A direct write bypasses both append and flush, so both counts are advanced here.
            data_bytes_ += whole_buffers * 2;
            bytes_in_file_->fetch_add(whole_buffers * 2, std::memory_order_release);
            samples = samples.subspan(whole_buffers);
            continue;
        }
        // After this there is room for at least one sample, so a zero count below can only come
        // from the size limit.
        if (buffer_.size() + 2 > kBufferBytes) {
            if (auto flushed = flush(); !flushed) return flushed;
        }
        const std::size_t room = (kBufferBytes - buffer_.size()) / 2;
        const std::size_t limit = static_cast<std::size_t>((kMaxWavSizeField - 36 - data_bytes_) / 2);
        std::size_t n = std::min({room, samples.size(), limit});
        if (n == 0) return append(samples.front());  // at the size limit: reports it
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(samples.data());
        buffer_.insert(buffer_.end(), bytes, bytes + n * 2);
        data_bytes_ += n * 2;
        samples = samples.subspan(n);
    }
    return {};
}

std::expected<void, std::string> WavWriter::flush() {
    if (!error_.empty()) return std::unexpected(error_);
    if (finished_ || !static_cast<bool>(fd_)) return std::unexpected(std::string("WAV writer already finalised"));
    if (buffer_.empty()) return {};
    auto written = platform::write_all(fd_.get(), buffer_);
    // Taken before the buffer is cleared, because the counter is advanced only after a successful
    // write.
    const std::size_t handed = buffer_.size();
    buffer_.clear();
    if (!written) {
        // Samples were lost: the file would have a hole, so the writer refuses
        // everything from here on.
        error_ = written.error();
        return std::unexpected(error_);
    }
    // Advanced after the write and with release order, so a thread in sync_to_device that loads
    // this count finds those bytes already handed over.
    bytes_in_file_->fetch_add(handed, std::memory_order_release);
    return {};
}

std::expected<void, std::string> WavWriter::sync() {
    if (auto flushed = flush(); !flushed) return flushed;
    // A failure here is returned but not stored in the error field, so writing can go on.
    return platform::sync_data(fd_.get());
}

// Uses the atomic count and not the count of accepted bytes, which belongs to the writing thread
// and includes samples still in the buffer.
std::expected<void, std::string> WavWriter::sync_to_device() const {
    if (!bytes_in_file_ || !static_cast<bool>(fd_)) return std::unexpected(std::string("WAV writer already finalised"));
    // The sizes claim only samples written before them; should the header
    // reach the device before those samples, the readers take a size past
    // the file's end as "up to the end".
    const auto data_size = static_cast<std::uint32_t>(bytes_in_file_->load(std::memory_order_acquire));
    // Written at a given offset, so the position at which the other thread appends samples does
    // not move. The RIFF size is the data size plus the 36 header bytes that follow that field:
    // 1000 bytes of data give 1036.
    if (auto w = platform::pwrite_all(fd_.get(), u32_le_bytes(data_size + 36), wav_offset::kRiffSize); !w) return w;
    if (auto w = platform::pwrite_all(fd_.get(), u32_le_bytes(data_size), wav_offset::kDataSize); !w) return w;
    return platform::sync_data(fd_.get());
}

std::expected<void, std::string> WavWriter::finalize() {
    if (finished_ || !static_cast<bool>(fd_)) return std::unexpected(std::string("WAV writer already finalised"));
    // The steps sit in a lambda so that the first failure leaves them early while the closing and
    // bookkeeping below still run. Flushing comes first, so the sizes are written only if all
    // accepted samples reached the file; after an earlier write failure they are left as they
    // were.
    auto result = [&]() -> std::expected<void, std::string> {
        if (auto flushed = flush(); !flushed) return flushed;
        const auto data_size = static_cast<std::uint32_t>(data_bytes_);
        if (auto w = platform::pwrite_all(fd_.get(), u32_le_bytes(data_size + 36), wav_offset::kRiffSize); !w) return w;
        if (auto w = platform::pwrite_all(fd_.get(), u32_le_bytes(data_size), wav_offset::kDataSize); !w) return w;
        if (auto s = platform::sync_data(fd_.get()); !s) return s;
        return platform::close_reporting(fd_);
    }();
    // Set on failure too, so the destructor does not finalise a second time.
    finished_ = true;
    (void)platform::close_reporting(fd_);
    if (!result) error_ = result.error();
    return result;
}

std::expected<void, std::string> WavWriter::cut_to(std::uint64_t samples) {
    if (!error_.empty()) return std::unexpected(error_);
    if (finished_ || !static_cast<bool>(fd_)) return std::unexpected(std::string("WAV writer already finalised"));
    // Asking for the current length or more changes nothing and does not even flush.
    if (samples * 2 >= data_bytes_) return {};
    // The cut may fall in the buffer or in the file. Flushing first puts all samples in the file,
    // so one truncation covers both cases.
    if (auto flushed = flush(); !flushed) return flushed;
    const std::uint64_t kept = samples * 2;
    if (auto cut = platform::truncate_file(fd_.get(), kWavHeaderSize + kept); !cut) {
        error_ = cut.error().text();
        return std::unexpected(error_);
    }
    // Truncating does not move the file position. Left beyond the new end, the next write would
    // leave a gap of zeros. After cutting 1000 samples to 600, the data is 1200 bytes and the
    // position is the header size plus 1200.
    if (auto moved = platform::seek_to(fd_.get(), kWavHeaderSize + kept); !moved) {
        error_ = moved.error().text();
        return std::unexpected(error_);
    }
    // Both counts drop together, and only after the file was cut and the position moved, so the
    // size limit and the header sizes follow the shorter file.
    data_bytes_ = kept;
    bytes_in_file_->store(kept, std::memory_order_release);
    return {};
}

void WavWriter::discard() {
    // A finalised file is therefore kept, even if this is called afterwards.
    if (finished_) return;
    // Marks the writer done so that its destructor does not finalise the file given up here.
    finished_ = true;
    buffer_.clear();
    (void)platform::close_reporting(fd_);
    platform::remove_quietly(path_);
}

std::expected<void, std::string> finalize_and_publish(WavWriter& writer, const std::filesystem::path& final_path) {
    auto result = writer.finalize();
    // Published only after the sizes are written, the data is synced and the file is closed, so
    // the final name does not appear for an unfinished file.
    if (result) result = platform::publish_file(writer.path(), final_path);
    // Covers a failure of either step. The path is still known because finalize() leaves it in
    // place.
    if (!result) platform::remove_quietly(writer.path());
    return result;
}

}  // namespace vantrel::audio
