#pragma once
// The process's standard output, taken over by a front end that speaks a
// protocol on it.

#include "platform/files.h"

namespace vantrel::platform {

// Returns a descriptor of the current standard output and points the standard
// output at the standard error, so that nothing else the process prints can
// mix with what the caller writes to the descriptor.
FileResult<UniqueFd> take_standard_output();

}  // namespace vantrel::platform
