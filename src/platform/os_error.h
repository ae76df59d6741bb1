#pragma once
// Operating-system errors as the program shows them: the system's own text,
// then " (os error N)" — for example "File exists (os error 17)".

#include <cerrno>
#include <string>
#include <system_error>

namespace vantrel::platform {

std::string os_error_text(int error_number);
std::string os_error_text(const std::error_code& error);

// The current errno as an error code of the system category.
inline std::error_code last_os_error() { return {errno, std::system_category()}; }

}  // namespace vantrel::platform
