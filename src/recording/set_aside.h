#pragma once
// Recordings that must not be uploaded are moved out of the audio folder
// into folders of the data folder, where nothing deletes them and the user
// (or support) can still find them:
//   "broken_recordings"     a file that stays invalid after its repair;
//   "too_large_recordings"  a file above the upload's size limit.
// Each folder is created on first use. A file is never moved over another
// of the same name: the move fails instead and the file stays where it is.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "app/data_paths.h"

namespace vantrel::recording {

// The largest recording that may be queued: 950 MiB (a file of exactly this
// size is still queued).
inline constexpr std::uint64_t kMaxQueuedRecordingBytes = 996'147'200;

inline constexpr const char* kBrokenRecordingsFolder = "broken_recordings";
inline constexpr const char* kTooLargeRecordingsFolder = "too_large_recordings";

struct SetAside {
    std::filesystem::path destination;      // where the file went, or was to go
    std::optional<std::string> move_error;  // the move failed: the file stays in place
};

// Moves a broken recording into "broken_recordings" (as "broken.wav" when
// the path has no file name) and prints the outcome to the standard error:
//   "[STATE] 📦 WAV broken déplacé : {} (debug)"
//   "[STATE] ⚠️ Rename broken échoué : {} (fichier reste à {})"
SetAside set_aside_broken_wav(const app::AppDataPaths& paths, const std::filesystem::path& file);

struct OversizedWav {
    std::uint64_t size = 0;
    SetAside set_aside;
};
// The size guard: nothing when the file may be queued (its size cannot be
// read, or it is at most kMaxQueuedRecordingBytes); otherwise the file was
// moved into "too_large_recordings" (as "recording.wav" when the path has no
// file name), or the move failed, with one line on the standard error:
//   "🔴 [GUARD] WAV trop volumineux ({} Mo) isolé pour récupération : {}"
//   "⚠️ [GUARD] isolation WAV trop volumineux échouée : {}"
std::optional<OversizedWav> set_aside_oversized_wav(const app::AppDataPaths& paths, const std::filesystem::path& file);

// set_aside_oversized_wav as its other callers (the background sync, the
// start-up recovery) use it: true when the file may go on.
bool quarantine_oversized_wav(const app::AppDataPaths& paths, const std::filesystem::path& file);

}  // namespace vantrel::recording
