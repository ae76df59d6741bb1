#pragma once
// Where the running program lives.

#include <string>

#include "platform/files.h"

namespace vantrel::platform {

// The full path of the running executable (the target of /proc/self/exe).
// A program replaced on disk while it runs (an update) reads as the path it
// was started from, without the system's " (deleted)" mark.
FileResult<std::string> own_executable_path();

}  // namespace vantrel::platform
