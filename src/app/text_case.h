#pragma once
// Letter case of user-visible names (meeting applications, file extensions):
// full Unicode lower-casing, so that "ZOOM", "Zoom" and "zoom" are one
// application and "ÉQUIPE" matches "équipe".

#include <string>
#include <string_view>

namespace vantrel::app {

// The Unicode lower-case form of UTF-8 text (one character may become
// several). Text that is not valid UTF-8 is returned unchanged.
std::string unicode_lowercase(std::string_view text);

}  // namespace vantrel::app
