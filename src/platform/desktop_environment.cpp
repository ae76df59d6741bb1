/*
 * Copies the variable's value at each call, with null replaced before the string is built.
 */
#include "platform/desktop_environment.h"

#include <cstdlib>

namespace vantrel::platform {

std::string current_desktop_names() {
    const char* names = std::getenv("XDG_CURRENT_DESKTOP");
    return names != nullptr ? names : "";
}

}  // namespace vantrel::platform
