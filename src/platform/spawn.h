#pragma once
// Starting another program and leaving it to run on its own.

#include <sys/types.h>

#include <expected>
#include <string>
#include <vector>

namespace vantrel::platform {

// Starts `argv` (the program, looked up in PATH, then its arguments) as it
// is, without a shell, and does not wait for it; the child is reaped by the
// system. The system's description of the fault when it cannot start.
std::expected<void, std::string> spawn_detached(const std::vector<std::string>& argv);

// Starts the running program's executable again (/proc/self/exe, so the
// file it was started from, even when another has taken its name; or, once
// an update has moved the installed program's `current` link, the version
// it names) with
// `argv` as its arguments, the program's own name first, and this process's
// environment. Its identifier, or the system's text.
std::expected<pid_t, std::string> spawn_own_program(const std::vector<std::string>& argv);

// Runs `program` in this process's place with `argv` as its arguments (the
// program's own name first) and this process's environment. Returns only
// when it cannot, with the system's text.
std::string replace_process(const std::string& program, const std::vector<std::string>& argv);

}  // namespace vantrel::platform
