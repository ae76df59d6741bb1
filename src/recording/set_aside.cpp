/*
 * Moves recordings unfit for upload into a folder of their own and prints what happened. Both
 * public paths go through move_into, which hands a failure back as text in the result, so callers
 * must look at move_error before relying on the destination.
 */
#include "recording/set_aside.h"

#include <fmt/format.h>

#include "app/console.h"
#include "platform/files.h"

namespace vantrel::recording {
namespace {

namespace fs = std::filesystem;

SetAside move_into(const fs::path& folder, const fs::path& file, const char* fallback_name) {
    (void)platform::create_private_dirs(folder);
    const fs::path name = file.has_filename() ? file.filename() : fs::path(fallback_name);
    SetAside outcome{folder / name, std::nullopt};
    if (auto moved = platform::rename_no_replace(file, outcome.destination); !moved)
        outcome.move_error = moved.error().text();
    return outcome;
}

}  // namespace

SetAside set_aside_broken_wav(const app::AppDataPaths& paths, const fs::path& file) {
    SetAside outcome = move_into(paths.data_dir / kBrokenRecordingsFolder, file, "broken.wav");
    if (outcome.move_error)
        app::print_err(fmt::format("[STATE] ⚠️ Rename broken échoué : {} (fichier reste à {})",
                                   *outcome.move_error, file.string()));
    else app::print_err(fmt::format("[STATE] 📦 WAV broken déplacé : {} (debug)", outcome.destination.string()));
    return outcome;
}

std::optional<OversizedWav> set_aside_oversized_wav(const app::AppDataPaths& paths, const fs::path& file) {
    auto size = platform::stat_file_size(file);
    // 996,147,200 bytes pass and one more is set aside, printed as 950 Mo by the whole division
    // below.
    if (!size || *size <= kMaxQueuedRecordingBytes) return std::nullopt;
    OversizedWav oversized{*size, move_into(paths.data_dir / kTooLargeRecordingsFolder, file, "recording.wav")};
    if (oversized.set_aside.move_error)
        app::print_err(fmt::format("⚠️ [GUARD] isolation WAV trop volumineux échouée : {}",
                                   *oversized.set_aside.move_error));
    else
        app::print_err(fmt::format("🔴 [GUARD] WAV trop volumineux ({} Mo) isolé pour récupération : {}",
                                   *size / 1'048'576, oversized.set_aside.destination.string()));
    return oversized;
}

// False even when the move failed: the file is still too large, though it remains in place. An
// unreadable size gives true.
bool quarantine_oversized_wav(const app::AppDataPaths& paths, const fs::path& file) {
    return !set_aside_oversized_wav(paths, file).has_value();
}

}  // namespace vantrel::recording
