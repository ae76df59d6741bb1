#pragma once
// Text helpers. Letter case of user-visible names (meeting applications, file
// extensions): full Unicode lower-casing, so that "ZOOM", "Zoom" and "zoom"
// are one application and "ÉQUIPE" matches "équipe". And bytes from outside
// (server replies, host names, file names) made into valid UTF-8 text.

#include <string>
#include <string_view>

namespace vantrel::app {

// The Unicode lower-case form of UTF-8 text (one character may become
// several). Text that is not valid UTF-8 is returned unchanged.
std::string unicode_lowercase(std::string_view text);

// `bytes` with every invalid UTF-8 sequence replaced by U+FFFD; the text
// ends at the first NUL byte.
std::string lossy_utf8(std::string_view bytes);

}  // namespace vantrel::app
