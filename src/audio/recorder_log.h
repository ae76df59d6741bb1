#pragma once
// The recorder's and the merge's diagnostic line: printed to the standard
// output and appended to "vantrel_recorder.log" in the data folder, so that
// the log export carries the recorder's history even without a console.
// The file has no time stamps and no rotation.

#include <filesystem>
#include <string_view>

namespace vantrel::audio {

inline constexpr const char* kRecorderLogFileName = "vantrel_recorder.log";

// The data folder's "vantrel_recorder.log", or the bare name (relative to the
// current folder) when the data folder cannot be determined.
std::filesystem::path recorder_log_path();

// Writes one line (the message and a newline). It never fails: a file that
// cannot be opened or written is ignored, the standard output line stays.
// Each call opens, appends and closes the file by itself.
void recorder_log(std::string_view message);

}  // namespace vantrel::audio
