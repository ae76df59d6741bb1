/*
 * Turns two recorded tracks into one output file, in two passes over the sources. The first pass,
 * in merge(), measures each track's level and decides whether there is anything to mix; a track
 * without sound leads to a plain copy of the other file. Otherwise mix() reads both tracks again
 * from the start, places them on a common time line and sends the result through a MixOutput,
 * which owns the merged file and the optional 16 kHz copy until they are finished or discarded.
 * The public functions differ only in the offsets and the copy flag they hand to merge().
 */
#include "audio/merge.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <vector>

#include "app/app_error.h"
#include "app/console.h"
#include "audio/merge_mix.h"
#include "audio/merge_tracks.h"
#include "audio/recorder_log.h"
#include "audio/wav_file.h"
#include "platform/files.h"

namespace vantrel::audio {
namespace {

using namespace merging;

constexpr const char* kSeparator = "[MERGE] ==========================================";

std::string failed_to_create_output(const std::string& e) { return fmt::format("Failed to create output file: {}", e); }
std::string failed_to_copy_mic(const std::string& e) { return fmt::format("Failed to copy mic file: {}", e); }
std::string failed_to_copy_system(const std::string& e) { return fmt::format("Failed to copy system file: {}", e); }

// NaN, infinities and negative values all become 0, so the placement arithmetic further on only
// meets finite, non-negative offsets.
double sanitized_offset(double seconds) { return std::isfinite(seconds) && seconds > 0.0 ? seconds : 0.0; }

// An output of no samples gives 0 instead of a division of zero by zero.
double percent(std::uint64_t count, std::uint64_t total) {
    return total == 0 ? 0.0 : static_cast<double>(count) / static_cast<double>(total) * 100.0;
}

// Second pass. Expects both tracks with their levels already filled in, and returns the prepared
// 16 kHz copy, or an empty optional when none was asked for or its writing failed; only trouble
// with the merged file or the sources is an error.
std::expected<std::optional<PreparedSixteenKCopy>, std::string> mix(const Track& mic, double mic_offset,
                                                                    const Track& system, double system_offset,
                                                                    const std::filesystem::path& output_path,
                                                                    bool with_copy) {
    const std::filesystem::path partial = platform::partial_name(output_path);
    auto writer = WavWriter::create(partial, 1, kMergedSampleRate);
    if (!writer) {
        // The file may exist already: a full disk refuses its header.
        platform::remove_quietly(partial);
        return std::unexpected(failed_to_create_output(writer.error()));
    }
    std::optional<SixteenKCopyWriter> copy;
    if (with_copy) {
        // A copy that cannot be created is no failure: `copy` stays empty and the merge goes on
        // without it.
        if (auto created = SixteenKCopyWriter::create(output_path, kMergedSampleRate))
            copy.emplace(std::move(*created));
    }
    // From here the output object owns both writers, so a single discard() drops the merged file
    // and the copy together.
    MixOutput output(std::move(*writer), std::move(copy));
    // Every failure from here on removes the partial outputs.
    auto fail = [&](std::string text) -> std::expected<std::optional<PreparedSixteenKCopy>, std::string> {
        output.discard();
        return std::unexpected(std::move(text));
    };

    // The measuring pass has used up the first readers, so each source is opened anew to be read
    // from its first sample.
    auto mic_samples = reopen(mic);
    if (!mic_samples) return fail(mic_samples.error());
    auto system_samples = reopen(system);
    if (!system_samples) return fail(system_samples.error());

    recorder_log(
        fmt::format("[MERGE] Mic mono frames: {}, System mono frames: {}", mic.mono_frames(), system.mono_frames()));
    const double mic_duration = mic.duration();
    const double system_duration = system.duration();
    recorder_log(fmt::format("[MERGE] Mic duration: {:.2f}s, System duration: {:.2f}s", mic_duration, system_duration));
    // Serves the log line only; the length really written is counted in samples from the
    // placements below. Mic 10 s at offset 0.5 and system 10.2 s at offset 0 give max(10.5, 10.2)
    // = 10.5 s.
    const double total = std::max(mic_duration + mic_offset, system_duration + system_offset);
    const TrackPlacement mic_place(mic, mic_offset);
    const TrackPlacement system_place(system, system_offset);
    // The track that ends last sets the length; where the other has no frame it adds 0 to the sum.
    const std::uint64_t output_samples = std::max(mic_place.output_end(), system_place.output_end());
    recorder_log(
        fmt::format("[MERGE] Output: {} samples at {} Hz ({:.2f}s)", output_samples, kMergedSampleRate, total));

    // Both tracks must qualify, because the integer mix holds them over one shared power of two. A
    // mono track paired with a 6-channel one is mixed in floating point, since a sixth is no
    // binary fraction.
    auto stats = mixes_exactly(mic) && mixes_exactly(system)
                     ? mix_exactly(std::move(*mic_samples), mic, mic_place, std::move(*system_samples), system,
                                   system_place, output_samples, output)
                     : mix_in_floating_point(std::move(*mic_samples), mic, mic_place, std::move(*system_samples),
                                             system, system_place, output_samples, output);
    if (!stats) return fail(stats.error());

    recorder_log(fmt::format("[MERGE] Successfully mixed {} samples", output_samples));
    // Shares are taken of the whole output, not of each track's own length: 120,000 nonzero mic
    // samples in an output of 480,000 show as 25.0%.
    recorder_log(fmt::format(
        "[MERGE] Stats - Mic nonzero: {} ({:.1f}%), System nonzero: {} ({:.1f}%), Mixed nonzero: {} ({:.1f}%)",
        stats->mic_nonzero, percent(stats->mic_nonzero, output_samples), stats->system_nonzero,
        percent(stats->system_nonzero, output_samples), stats->mixed_nonzero,
        percent(stats->mixed_nonzero, output_samples)));
    // The integer mix takes the mixed maximum before clipping, so coinciding peaks of 0.8 and 0.7
    // show as 1.5000 although the written sample is limited to full scale.
    recorder_log(fmt::format("[MERGE] Max levels - Mic: {:.4f}, System: {:.4f}, Mixed: {:.4f}", stats->mic_max,
                             stats->system_max, stats->mixed_max));

    return output.finish(output_path);
}

// First pass and choice of path. Both files are opened before either is measured, so a system file
// that cannot be opened is reported without first reading through the whole mic track.
std::expected<MergedWithCopy, std::string> merge(const std::filesystem::path& mic_path,
                                                 const std::filesystem::path& system_path,
                                                 const std::filesystem::path& output_path, double mic_offset_secs,
                                                 double system_offset_secs, bool with_copy) {
    const double mic_offset = sanitized_offset(mic_offset_secs);
    const double system_offset = sanitized_offset(system_offset_secs);
    recorder_log(kSeparator);
    recorder_log("[MERGE] STARTING AUDIO MERGE");
    recorder_log(kSeparator);

    recorder_log(fmt::format("[MERGE] Reading mic file: {}", app::debug_quoted(mic_path.string())));
    auto mic_reader = WavReader::open(mic_path);
    if (!mic_reader) return std::unexpected(fmt::format("Failed to open mic file: {}", mic_reader.error()));
    recorder_log(fmt::format("[MERGE] Reading system file: {}", app::debug_quoted(system_path.string())));
    auto system_reader = WavReader::open(system_path);
    if (!system_reader) return std::unexpected(fmt::format("Failed to open system file: {}", system_reader.error()));

    // The spec is taken here because the reader is moved away below; the level stays empty until
    // measure() has run.
    Track mic{"mic", mic_path, mic_reader->spec(), {}};
    Track system{"system", system_path, system_reader->spec(), {}};
    recorder_log(fmt::format("[MERGE] Mic spec: {} Hz, {} ch, {} bits", mic.spec.sample_rate, mic.spec.channels,
                             mic.spec.bits_per_sample));
    recorder_log(fmt::format("[MERGE] System spec: {} Hz, {} ch, {} bits", system.spec.sample_rate,
                             system.spec.channels, system.spec.bits_per_sample));

    TrackSamples mic_samples(std::move(*mic_reader));
    auto mic_level = measure(mic_samples);
    if (!mic_level) return std::unexpected(fmt::format("Failed to read mic file: {}", mic_level.error()));
    mic.level = *mic_level;
    TrackSamples system_samples(std::move(*system_reader));
    auto system_level = measure(system_samples);
    if (!system_level) return std::unexpected(fmt::format("Failed to read system file: {}", system_level.error()));
    system.level = *system_level;

    recorder_log(fmt::format("[MERGE] Mic samples: {}, System samples: {}", mic.level.samples, system.level.samples));
    const double mic_rms = mic.level.rms();
    const double system_rms = system.level.rms();
    recorder_log(fmt::format("[MERGE] Mic RMS: {:.6f}, System RMS: {:.6f}", mic_rms, system_rms));

    // Has to come before the single-track cases: with both empty, the mic case would copy an empty
    // system file and report success.
    if (mic.level.samples == 0 && system.level.samples == 0)
        return std::unexpected(std::string("Both audio files are empty"));
    // Two tracks that hold samples but are both silent end here too, so the system file is the one
    // copied.
    if (mic.level.samples == 0 || mic_rms < kSilenceRms) {
        recorder_log("[MERGE] WARNING: Mic audio is empty/silent - using system only");
        // The copy takes no account of the offsets and keeps the source's own sample rate and
        // channel count, so the output need not be 48,000 Hz mono on this path.
        if (auto copied = platform::copy_file_durably(system_path, output_path); !copied)
            return std::unexpected(failed_to_copy_system(copied.error()));
        // Success without a prepared 16 kHz copy, even when the caller asked for one.
        return MergedWithCopy{};
    }
    if (system.level.samples == 0 || system_rms < kSilenceRms) {
        recorder_log("[MERGE] WARNING: System audio is empty/silent - using mic only");
        if (auto copied = platform::copy_file_durably(mic_path, output_path); !copied)
            return std::unexpected(failed_to_copy_mic(copied.error()));
        return MergedWithCopy{};
    }

    auto mixed = mix(mic, mic_offset, system, system_offset, output_path, with_copy);
    if (!mixed) return std::unexpected(mixed.error());

    recorder_log(kSeparator);
    recorder_log("[MERGE] Audio merge complete");
    recorder_log(kSeparator);
    // The inner optional may still be empty here, as a failed 16 kHz copy does not fail the merge.
    return MergedWithCopy{std::move(*mixed)};
}

}  // namespace

std::expected<void, std::string> merge_audio(const std::filesystem::path& mic_path,
                                             const std::filesystem::path& system_path,
                                             const std::filesystem::path& output_path, double mic_offset_secs,
                                             double system_offset_secs) {
    // With the flag false no copy is started, so dropping the result's value loses nothing and
    // leaves no partial copy behind.
    auto merged = merge(mic_path, system_path, output_path, mic_offset_secs, system_offset_secs, false);
    if (!merged) return std::unexpected(merged.error());
    return {};
}

std::expected<void, std::string> merge_audio_unaligned(const std::filesystem::path& mic_path,
                                                       const std::filesystem::path& system_path,
                                                       const std::filesystem::path& output_path) {
    return merge_audio(mic_path, system_path, output_path, 0.0, 0.0);
}

std::expected<MergedWithCopy, std::string> merge_audio_with_16k_copy(const std::filesystem::path& mic_path,
                                                                     const std::filesystem::path& system_path,
                                                                     const std::filesystem::path& output_path,
                                                                     double mic_offset_secs,
                                                                     double system_offset_secs) {
    return merge(mic_path, system_path, output_path, mic_offset_secs, system_offset_secs, true);
}

}  // namespace vantrel::audio
