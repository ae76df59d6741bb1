/*
 * Repairs, checks and times WAV files using their first 44 bytes and their size on disk. Each
 * public function opens the path itself, takes the header through read_header and compares
 * signatures before it uses other fields, returning the first failure as text. Only
 * repair_wav_header opens the file for writing. The other two never look at the stored size
 * fields, so an unrepaired header does not change their answers and they need not run after a
 * repair.
 */
#include "audio/wav_tools.h"

#include <fcntl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdio>

#include "app/console.h"
#include "audio/wav_format.h"
#include "platform/files.h"

namespace vantrel::audio {
namespace {

constexpr std::uint64_t kMinValidFileBytes = 1024;
// About half a second at 48 kHz, 16-bit, mono.
constexpr std::uint64_t kMinValidDataBytes = 24000;

// Reads exactly the first 44 bytes of an open file.
std::expected<WavHeaderBytes, std::string> read_header(int fd) {
    // The descriptor must still be at the start of the file, since the read takes whatever comes
    // next; the callers here pass one they have just opened.
    WavHeaderBytes header{};
    auto got = platform::read_up_to(fd, header);
    if (!got) return std::unexpected(got.error());
    // A short read is not an error for read_up_to, so it is turned into one here; otherwise the
    // zeros left in the array would pass for header fields.
    if (*got < header.size())
        return std::unexpected(fmt::format("unexpected end of file ({} of {} header bytes)", *got, header.size()));
    return header;
}

// Shows a signature as decimal byte values, so that unprintable bytes stay readable in an error
// message.
std::string tag_text(const WavHeaderBytes& h, std::size_t offset) {
    return byte_list_text(std::span<const std::uint8_t>(h.data() + offset, 4));
}

}  // namespace

// Compares the stored sizes with those the file's length implies and writes only when one differs,
// so a second call on an unchanged file returns false. The length is taken once at the start;
// bytes appended after that are not counted.
std::expected<bool, std::string> repair_wav_header(const std::filesystem::path& path) {
    auto size = platform::stat_file_size(path);
    if (!size) return std::unexpected(size.error());
    // Besides rejecting a truncated header, this keeps the subtractions of 8 and 44 below from
    // wrapping around.
    if (*size < kWavHeaderSize) return std::unexpected(fmt::format("fichier trop petit ({} bytes)", *size));

    auto fd = platform::open_existing(path, O_RDWR);
    if (!fd) return std::unexpected(fd.error());
    auto header = read_header(fd->get());
    if (!header) return std::unexpected(header.error());
    const WavHeaderBytes& h = *header;

    if (!tag_is(header_tag<wav_offset::kRiffId>(h), "RIFF") || !tag_is(header_tag<wav_offset::kWaveId>(h), "WAVE") ||
        !tag_is(header_tag<wav_offset::kDataId>(h), "data")) {
        return std::unexpected(fmt::format("header WAV non standard (sigs: {} {} {}) — pas de réparation tentée",
                                           tag_text(h, wav_offset::kRiffId), tag_text(h, wav_offset::kWaveId),
                                           tag_text(h, wav_offset::kDataId)));
    }

    // A file of 96,044 bytes should store 96,036 here and 96,000 as its data size. Sizes beyond 32
    // bits are capped at 0xFFFFFFFF, because a plain cast would keep only the low bits and store a
    // small, misleading number.
    const auto expected_riff = static_cast<std::uint32_t>(std::min(*size - 8, kMaxWavSizeField));
    const auto expected_data = static_cast<std::uint32_t>(std::min(*size - kWavHeaderSize, kMaxWavSizeField));
    const std::uint32_t stored_riff = header_u32<wav_offset::kRiffSize>(h);
    const std::uint32_t stored_data = header_u32<wav_offset::kDataSize>(h);
    if (stored_riff == expected_riff && stored_data == expected_data) return false;

    app::print_out(fmt::format("[REPAIR] {} : RIFF size {} → {}, data size {} → {}", path.string(), stored_riff,
                               expected_riff, stored_data, expected_data));
    // Only the four bytes at offset 4 and the four at offset 40 are replaced; format fields and
    // samples stay as they are. If the second write fails, its field still differs from the
    // expected value, so calling the function again resumes the repair.
    if (auto w = platform::pwrite_all(fd->get(), u32_le_bytes(expected_riff), wav_offset::kRiffSize); !w)
        return std::unexpected(w.error());
    if (auto w = platform::pwrite_all(fd->get(), u32_le_bytes(expected_data), wav_offset::kDataSize); !w)
        return std::unexpected(w.error());
    // Sync and close errors also count as failures, because either can reveal that written data
    // did not reach the disk. The result is true only after both succeed.
    if (auto s = platform::sync_data(fd->get()); !s) return std::unexpected(s.error());
    if (auto c = platform::close_reporting(*fd); !c) return std::unexpected(c.error());
    return true;
}

// Runs its checks from cheapest to most specific, so the reason returned is that of the first one
// to fail. The size check comes before the file is opened.
std::expected<std::uint64_t, std::string> validate_wav(const std::filesystem::path& path) {
    auto size = platform::stat_file_size(path);
    if (!size) return std::unexpected(fmt::format("stat échec ({})", size.error()));
    if (*size < kMinValidFileBytes)
        return std::unexpected(fmt::format("fichier trop petit ({} bytes, < {} attendus)", *size, kMinValidFileBytes));

    auto fd = platform::open_existing(path, O_RDONLY);
    if (!fd) return std::unexpected(fmt::format("open échec ({})", fd.error()));
    auto header = read_header(fd->get());
    if (!header) return std::unexpected(fmt::format("read header échec ({})", header.error()));
    const WavHeaderBytes& h = *header;

    if (!tag_is(header_tag<wav_offset::kRiffId>(h), "RIFF"))
        return std::unexpected(fmt::format("signature RIFF manquante ({})", tag_text(h, wav_offset::kRiffId)));
    if (!tag_is(header_tag<wav_offset::kWaveId>(h), "WAVE"))
        return std::unexpected(fmt::format("signature WAVE manquante ({})", tag_text(h, wav_offset::kWaveId)));
    if (!tag_is(header_tag<wav_offset::kDataId>(h), "data"))
        return std::unexpected(
            fmt::format("chunk data manquant ({}) — header non-standard ?", tag_text(h, wav_offset::kDataId)));

    const std::uint16_t channels = header_u16<wav_offset::kChannels>(h);
    const std::uint32_t rate = header_u32<wav_offset::kSampleRate>(h);
    const std::uint16_t bits = header_u16<wav_offset::kBitsPerSample>(h);
    // A zero in any of these fields describes no playable audio, and wav_duration_secs would
    // otherwise divide by zero on the same values.
    if (channels == 0 || rate == 0 || bits == 0)
        return std::unexpected(fmt::format("params WAV invalides (channels={}, sr={}, bps={})", channels, rate, bits));

    // Cannot wrap, since the size is already known to be at least 1,024. A file needs 24,044 bytes
    // to pass the next check; one of 24,043 has 23,999 data bytes and is refused.
    const std::uint64_t data_bytes = *size - kWavHeaderSize;
    if (data_bytes < kMinValidDataBytes)
        return std::unexpected(fmt::format("audio trop court ({} bytes data, < {} = ~0.5s à 48k/16/mono)", data_bytes,
                                           kMinValidDataBytes));
    return data_bytes;
}

std::expected<std::uint64_t, std::string> wav_duration_secs(const std::filesystem::path& path) {
    auto fd = platform::open_existing(path, O_RDONLY);
    if (!fd) return std::unexpected(fd.error());
    auto header = read_header(fd->get());
    if (!header) return std::unexpected(header.error());
    const WavHeaderBytes& h = *header;

    if (!tag_is(header_tag<wav_offset::kRiffId>(h), "RIFF") || !tag_is(header_tag<wav_offset::kWaveId>(h), "WAVE"))
        return std::unexpected(std::string("not a WAV file"));
    // The fields are widened to 64 bits so that their product below cannot overflow, even at the
    // largest values the header can hold.
    const std::uint64_t channels = header_u16<wav_offset::kChannels>(h);
    const std::uint64_t rate = header_u32<wav_offset::kSampleRate>(h);
    const std::uint64_t bits = header_u16<wav_offset::kBitsPerSample>(h);
    if (channels == 0 || rate == 0 || bits == 0) return std::unexpected(std::string("invalid WAV params"));

    auto size = platform::stat_file_size(path);
    if (!size) return std::unexpected(size.error());
    // The integer division makes fewer than 8 bits count as zero bytes, which the next check
    // catches before the division by this rate.
    const std::uint64_t bytes_per_sec = channels * rate * (bits / 8);
    if (bytes_per_sec == 0) return std::unexpected(std::string("bytes_per_sec = 0"));
    // The size is read separately from the header, so the file may have shrunk in between; a size
    // under 44 then counts as no audio rather than wrapping.
    const std::uint64_t data_bytes = *size >= kWavHeaderSize ? *size - kWavHeaderSize : 0;
    // The remainder is dropped: at 96,000 bytes per second, 960,000 data bytes give 10 and 959,999
    // give 9.
    return data_bytes / bytes_per_sec;
}

}  // namespace vantrel::audio
