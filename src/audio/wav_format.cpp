/*
 * Encodes and decodes the little-endian fields of a WAV header. canonical_header derives the
 * sample layout from a WavSpec and fills a 44-byte array through the put_ helpers, which place
 * each value at its wav_offset position. The read functions go the other way, on byte spans whose
 * length is not known in advance, and give nullopt instead of reading past the end. Nothing here
 * touches a file or keeps state between calls.
 */
#include "audio/wav_format.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cstring>

namespace vantrel::audio {
namespace {

// Array access goes through at(), so an offset that leaves the 44 bytes throws std::out_of_range
// instead of writing elsewhere.
void put_u16(WavHeaderBytes& h, std::size_t offset, std::uint16_t value) {
    h.at(offset) = static_cast<std::uint8_t>(value & 0xFF);
    h.at(offset + 1) = static_cast<std::uint8_t>(value >> 8);
}

void put_u32(WavHeaderBytes& h, std::size_t offset, std::uint32_t value) {
    auto bytes = u32_le_bytes(value);
    for (std::size_t i = 0; i < 4; ++i) h.at(offset + i) = bytes[i];
}

// The array type admits only four-character literals; the fifth element is the terminating NUL,
// which is not copied.
void put_tag(WavHeaderBytes& h, std::size_t offset, const char (&tag)[5]) {
    for (std::size_t i = 0; i < 4; ++i) h.at(offset + i) = static_cast<std::uint8_t>(tag[i]);
}

}  // namespace

std::optional<std::uint16_t> read_u16_le(std::span<const std::uint8_t> bytes, std::size_t offset) {
    // Comparing the offset first keeps the unsigned subtraction from wrapping. With 44 bytes,
    // offset 42 still fits, while offset 43 leaves one byte and gives nullopt.
    if (offset > bytes.size() || bytes.size() - offset < 2) return std::nullopt;
    return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

std::optional<std::uint32_t> read_u32_le(std::span<const std::uint8_t> bytes, std::size_t offset) {
    if (offset > bytes.size() || bytes.size() - offset < 4) return std::nullopt;
    // Each byte is widened before its shift: as a promoted int, a top byte of 0x80 or more would
    // be shifted into the sign bit.
    return static_cast<std::uint32_t>(bytes[offset]) | (static_cast<std::uint32_t>(bytes[offset + 1]) << 8) |
           (static_cast<std::uint32_t>(bytes[offset + 2]) << 16) |
           (static_cast<std::uint32_t>(bytes[offset + 3]) << 24);
}

bool tag_is(std::span<const std::uint8_t, 4> bytes, const char (&tag)[5]) {
    return std::memcmp(bytes.data(), tag, 4) == 0;
}

std::array<std::uint8_t, 4> u32_le_bytes(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value & 0xFF), static_cast<std::uint8_t>((value >> 8) & 0xFF),
            static_cast<std::uint8_t>((value >> 16) & 0xFF), static_cast<std::uint8_t>((value >> 24) & 0xFF)};
}

// Both sizes are stored as given, so the caller must keep them consistent: in this layout the RIFF
// size is the data size plus 36.
WavHeaderBytes canonical_header(const WavSpec& spec, std::uint32_t riff_size, std::uint32_t data_size) {
    WavHeaderBytes h{};
    // Rounds up to whole bytes: 12 bits take 2 bytes, 24 bits take 3. For 16-bit stereo at 48,000
    // Hz this gives a block align of 4 and a byte rate of 192,000.
    const std::uint16_t bytes_per_sample = static_cast<std::uint16_t>((spec.bits_per_sample + 7) / 8);
    const std::uint16_t block_align = static_cast<std::uint16_t>(spec.channels * bytes_per_sample);
    put_tag(h, wav_offset::kRiffId, "RIFF");
    put_u32(h, wav_offset::kRiffSize, riff_size);
    put_tag(h, wav_offset::kWaveId, "WAVE");
    put_tag(h, wav_offset::kFmtId, "fmt ");
    put_u32(h, wav_offset::kFmtSize, 16);
    put_u16(h, wav_offset::kFormatTag, spec.sample_format == SampleFormat::Float ? kFormatTagFloat : kFormatTagPcm);
    put_u16(h, wav_offset::kChannels, spec.channels);
    put_u32(h, wav_offset::kSampleRate, spec.sample_rate);
    put_u32(h, wav_offset::kByteRate, spec.sample_rate * block_align);
    put_u16(h, wav_offset::kBlockAlign, block_align);
    put_u16(h, wav_offset::kBitsPerSample, spec.bits_per_sample);
    put_tag(h, wav_offset::kDataId, "data");
    put_u32(h, wav_offset::kDataSize, data_size);
    return h;
}

std::string byte_list_text(std::span<const std::uint8_t> bytes) { return fmt::format("[{}]", fmt::join(bytes, ", ")); }

}  // namespace vantrel::audio
