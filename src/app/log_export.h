#pragma once
// The diagnostic export: one text with a header, every daily log file, the
// end of the recorder's log, the job queue file with its tokens masked and
// the microphones the sound server offers. It reads and writes nothing else.

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::app {

// The files the export reads in the data folder (the recorder's log and
// the job queue keep theirs under these names).
inline constexpr std::string_view kExportedRecorderLogName = "vantrel_recorder.log";
inline constexpr std::string_view kExportedQueueFileName = "queue.json";
// What is kept of a longer recorder log: its last decimal megabyte.
inline constexpr std::size_t kRecorderLogTailBytes = 1'000'000;

// The microphones as the sound server lists them.
struct AudioInputsReport {
    std::optional<std::string> default_input;                     // its name
    std::expected<std::vector<std::string>, std::string> inputs;  // their names, or why not
};

// The export of the logs folder `logs_dir` (its parent is the data folder),
// made at `now`. Fails only when the folder cannot be listed:
// "read_dir logs/ failed: {system text}".
std::expected<std::string, std::string> build_log_export(const std::filesystem::path& logs_dir,
                                                         const AudioInputsReport& audio,
                                                         std::chrono::system_clock::time_point now);

// The body of the command: the export of the logs folder logging was
// started with ("logging non initialisé" before), with `audio`.
std::expected<std::string, std::string> log_export(const AudioInputsReport& audio);

// A daily log file's name: "vantrel-…" ending in ".log" (letter case counts).
bool is_frontend_log_name(std::string_view file_name);

// The daily log entries of `logs_dir` in name order (bytes compared); an
// entry that cannot be read is left out.
std::expected<std::vector<std::filesystem::path>, std::string> list_frontend_logs(
    const std::filesystem::path& logs_dir);

// Appends `text` with the string value of every "token" key replaced by
// "<redacted>"; every other byte is copied as it is. Strings are read with
// their escapes, so an escaped quote does not end a value, and a key whose
// value is not a string (null, a number) is left alone.
void append_masking_tokens(std::string& out, std::string_view text);

}  // namespace vantrel::app
