#pragma once
// "recording_session.json" in the data folder: the mark on disk of a
// recording in progress, from its start until it is stopped or cancelled.
// Found at start-up, it means a recording was interrupted.
//
//   {
//     "started_at": "2025-03-14T09:26:53.589+00:00",
//     "title": "Réunion 1"
//   }
//
// Two-space indentation, keys in alphabetical order; `title` is null when
// the recording has none. A stop that could not merge the two tracks adds
// what a later merge needs to align them, "pending_merge":
//
//     "pending_merge": {"mic_offset": 0.0, "recording": "20250314_102653_1a2b3c4d",
//                       "system_offset": 0.412},
//
// (the recording's name in its tracks' file names, each track's start offset
// in seconds). The file is private (0600) and replaced through a
// temporary sibling, so a reader sees the old or the new file whole. It never
// holds a token; files of older versions may, and the token is taken out at
// the first read.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/data_paths.h"

namespace vantrel::recording {

inline constexpr std::string_view kRecordingSessionFileName = "recording_session.json";
std::filesystem::path recording_session_path(const app::AppDataPaths& paths);

// The file's text for `title` and `started_at` (RFC 3339).
std::string serialize_recording_session(const std::optional<std::string>& title, std::string_view started_at);
// The current UTC time as the file writes it: RFC 3339 with "+00:00".
std::string session_time_now();

// Writes the file for a recording starting now, replacing any earlier one.
// A failure is printed on the standard error and otherwise dropped.
void write_recording_session(const app::AppDataPaths& paths, const std::optional<std::string>& title);
// Gives the recording of the file its title, the rest kept: a stop names
// the recording before it ends it, so a recording the program's end
// interrupts keeps the name. False without a file, or when it was not
// written.
bool write_session_title(const app::AppDataPaths& paths, const std::string& title);
// Deletes the file; every failure (a missing file too) is dropped.
void clear_recording_session(const app::AppDataPaths& paths);
// The file's text; nothing when it is missing or cannot be read.
std::optional<std::string> read_recording_session(const app::AppDataPaths& paths);

struct RecordingSessionFields {
    std::optional<std::string> token;  // only in files of older versions
    std::optional<std::string> title;
    friend bool operator==(const RecordingSessionFields&, const RecordingSessionFields&) = default;
};
// Each field is taken when its key holds a text; nothing when the text is
// not a JSON object.
std::optional<RecordingSessionFields> parse_recording_session(std::string_view text);

// `started_at` as milliseconds since the Unix epoch; nothing when the text is
// not JSON, the key is missing or not a text, or the date does not parse.
std::optional<std::uint64_t> session_started_at_ms(std::string_view text);

// A merge of a recording's two tracks that is still to be done.
struct PendingMerge {
    std::string recording;  // "mic-{recording}.wav", "system-{recording}.wav"
    double mic_offset = 0.0;
    double system_offset = 0.0;
    friend bool operator==(const PendingMerge&, const PendingMerge&) = default;
};
// Adds the pending merge to the file as it stands (a missing or unreadable
// file: one started now, without a title). False when it was not written.
bool write_pending_merge(const app::AppDataPaths& paths, const PendingMerge& merge);
// The file's pending merge; nothing when there is none, or it is not whole
// (a recording name that is not a plain file-name part, an offset that is
// not a finite number of 0 or more).
std::optional<PendingMerge> parse_pending_merge(std::string_view text);

struct StrippedSession {
    std::string text;                  // the file's new text, without the token
    std::optional<std::string> token;  // the token, when it was a text
};
// Nothing when the text is not a JSON object with a key `token`. Otherwise
// the text without it: the file's own form when `started_at` is a text,
// else the object's other keys as they were (same layout).
std::optional<StrippedSession> strip_session_token(std::string_view text);

}  // namespace vantrel::recording
