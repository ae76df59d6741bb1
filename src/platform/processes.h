#pragma once
// What the system tells about processes, read from /proc: whether one runs,
// the name of its program, and this process's own identifier, arguments and
// current folder.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::platform {

// True when /proc/<pid>/stat is there and the process is neither a zombie
// nor dead. False for identifiers below 1.
bool process_exists(pid_t pid);

// The base name of the process's program (the target of /proc/<pid>/exe,
// without the " (deleted)" that follows a program replaced on disk), else
// its short name (/proc/<pid>/comm) when the link cannot be read (another
// user's process). Nothing when the process is not there or has no name.
std::optional<std::string> process_program_name(pid_t pid);
// The same under another /proc tree laid out like the system's.
std::optional<std::string> process_program_name(const std::filesystem::path& proc_root, pid_t pid);

pid_t own_process_id();

// This process's arguments, its program first, as it was started
// (/proc/self/cmdline); empty when they cannot be read.
std::vector<std::string> own_arguments();

// The current folder; nothing when it cannot be obtained.
std::optional<std::string> current_folder();

}  // namespace vantrel::platform
