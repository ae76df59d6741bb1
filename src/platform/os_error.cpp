/*
 * Formats error numbers and codes for display; codes from categories other than system and generic
 * keep their own message, since their values are not errno numbers.
 */
#include "platform/os_error.h"

#include <fmt/format.h>

namespace vantrel::platform {

std::string os_error_text(int error_number) {
    return fmt::format("{} (os error {})", std::system_category().message(error_number), error_number);
}

std::string os_error_text(const std::error_code& error) {
    if (error.category() != std::system_category() && error.category() != std::generic_category())
        return error.message();
    return os_error_text(error.value());
}

}  // namespace vantrel::platform
