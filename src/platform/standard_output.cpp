/*
 * Hands the original standard output to the caller and redirects descriptor 1.
 */
#include "platform/standard_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace vantrel::platform {

FileResult<UniqueFd> take_standard_output() {
    // Buffered text must leave first, or it would come out on standard error.
    std::fflush(stdout);
    UniqueFd taken(::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3));
    if (!taken) return std::unexpected(FileError::last());
    if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) return std::unexpected(FileError::last());
    return taken;
}

}  // namespace vantrel::platform
