#pragma once
// Starting another program and leaving it to run on its own.

#include <expected>
#include <string>
#include <vector>

namespace vantrel::platform {

// Starts `argv` (the program, looked up in PATH, then its arguments) as it
// is, without a shell, and does not wait for it; the child is reaped by the
// system. The system's description of the fault when it cannot start.
std::expected<void, std::string> spawn_detached(const std::vector<std::string>& argv);

}  // namespace vantrel::platform
