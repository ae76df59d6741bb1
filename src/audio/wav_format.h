#pragma once
// The canonical 44-byte PCM WAV header that the recorder writes and that the
// header repair relies on, with bounds-checked field access.
//
//   offset size content
//        0    4 "RIFF"
//        4    4 RIFF size = file size - 8
//        8    4 "WAVE"
//       12    4 "fmt "
//       16    4 16 (format chunk size)
//       20    2 format tag (1 = integer PCM)
//       22    2 channels
//       24    4 sample rate (Hz)
//       28    4 byte rate
//       32    2 block align
//       34    2 bits per sample
//       36    4 "data"
//       40    4 data size = file size - 44
// All integers are little-endian.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace vantrel::audio {

inline constexpr std::size_t kWavHeaderSize = 44;
using WavHeaderBytes = std::array<std::uint8_t, kWavHeaderSize>;

namespace wav_offset {
inline constexpr std::size_t kRiffId = 0;
inline constexpr std::size_t kRiffSize = 4;
inline constexpr std::size_t kWaveId = 8;
inline constexpr std::size_t kFmtId = 12;
inline constexpr std::size_t kFmtSize = 16;
inline constexpr std::size_t kFormatTag = 20;
inline constexpr std::size_t kChannels = 22;
inline constexpr std::size_t kSampleRate = 24;
inline constexpr std::size_t kByteRate = 28;
inline constexpr std::size_t kBlockAlign = 32;
inline constexpr std::size_t kBitsPerSample = 34;
inline constexpr std::size_t kDataId = 36;
inline constexpr std::size_t kDataSize = 40;
}  // namespace wav_offset

inline constexpr std::uint16_t kFormatTagPcm = 1;
inline constexpr std::uint16_t kFormatTagFloat = 3;
inline constexpr std::uint16_t kFormatTagExtensible = 0xFFFE;
// The largest value a 32-bit size field holds.
inline constexpr std::uint64_t kMaxWavSizeField = 0xFFFF'FFFFu;

// The most channels a file read for mixing may have. The recorder writes 1
// or 2; 8 covers 7.1, the widest layout a capture device gives. Reading
// sizes its buffers by the channel count, so a header's word alone must not
// size them (65,535 channels would be half a megabyte per frame).
inline constexpr std::uint16_t kMaxWavChannels = 8;

enum class SampleFormat { Int, Float };

struct WavSpec {
    std::uint16_t channels = 1;
    std::uint32_t sample_rate = 48000;
    std::uint16_t bits_per_sample = 16;
    SampleFormat sample_format = SampleFormat::Int;
};

// Field reads on the fixed 44-byte header: the offset is checked when the
// program is compiled.
template <std::size_t Offset>
std::uint16_t header_u16(const WavHeaderBytes& h) {
    static_assert(Offset + 2 <= kWavHeaderSize);
    return static_cast<std::uint16_t>(h[Offset] | (h[Offset + 1] << 8));
}

template <std::size_t Offset>
std::uint32_t header_u32(const WavHeaderBytes& h) {
    static_assert(Offset + 4 <= kWavHeaderSize);
    return static_cast<std::uint32_t>(h[Offset]) | (static_cast<std::uint32_t>(h[Offset + 1]) << 8) |
           (static_cast<std::uint32_t>(h[Offset + 2]) << 16) | (static_cast<std::uint32_t>(h[Offset + 3]) << 24);
}

template <std::size_t Offset>
std::span<const std::uint8_t, 4> header_tag(const WavHeaderBytes& h) {
    static_assert(Offset + 4 <= kWavHeaderSize);
    return std::span<const std::uint8_t, 4>(h.data() + Offset, 4);
}

// Field reads on bytes of any length: nothing when the field does not fit.
std::optional<std::uint16_t> read_u16_le(std::span<const std::uint8_t> bytes, std::size_t offset);
std::optional<std::uint32_t> read_u32_le(std::span<const std::uint8_t> bytes, std::size_t offset);

// Whether four bytes spell `tag` ("RIFF", "WAVE", "data", ...).
bool tag_is(std::span<const std::uint8_t, 4> bytes, const char (&tag)[5]);

// Four little-endian bytes of a 32-bit value.
std::array<std::uint8_t, 4> u32_le_bytes(std::uint32_t value);

// A canonical header for 16-bit-or-other integer PCM with the given sizes.
WavHeaderBytes canonical_header(const WavSpec& spec, std::uint32_t riff_size, std::uint32_t data_size);

// Bytes written as a list of decimal values: "[82, 73, 70, 70]".
std::string byte_list_text(std::span<const std::uint8_t> bytes);

}  // namespace vantrel::audio
