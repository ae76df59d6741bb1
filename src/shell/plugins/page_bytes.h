#pragma once
// The bytes a page hands a plug-in (a request body, a file's content): a
// list of numbers 0 to 255, or their Base64 text. The text is what the
// page's bridge sends: a few megabytes as numbers take seconds to parse on
// the GTK thread, as one string they take milliseconds.

#include <expected>
#include <string>

#include "commands/command_args.h"

namespace vantrel::shell {

// The bytes, or why the value holds none ("a list of bytes or their Base64
// text", "invalid Base64: ...").
std::expected<std::string, std::string> read_page_bytes(const commands::Json& value);

}  // namespace vantrel::shell
