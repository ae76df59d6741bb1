// A recording's WAV files: the header repair, the check, and the merge of a
// microphone and a system track (the input is split between the two).

#include <system_error>

#include "audio/merge.h"
#include "audio/wav_tools.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vantrel;
    const auto& folder = fuzz::scratch_folder();
    const std::string_view text = fuzz::as_text(data, size);
    // The first byte says where the microphone's file ends.
    const std::size_t split = size == 0 ? 0 : std::min<std::size_t>(size - 1, data[0] * (size / 256 + 1));
    const auto mic = folder / "mic-k.wav";
    const auto system = folder / "system-k.wav";
    const auto merged = folder / "merged-k.wav";
    fuzz::write_bytes(mic, text.substr(size == 0 ? 0 : 1, split));
    fuzz::write_bytes(system, text.substr(size == 0 ? 0 : 1 + split));
    (void)audio::merge_audio(mic, system, merged, 0.0, 0.25);
    (void)audio::repair_wav_header(mic);
    (void)audio::validate_wav(mic);
    (void)audio::wav_duration_secs(system);
    (void)audio::merge_audio(mic, system, merged, 0.5, 0.0);
    std::error_code ignored;
    std::filesystem::remove(merged, ignored);
    return 0;
}
