#pragma once
// The program's path as the Exec key of a desktop entry holds it.

#include <string>
#include <string_view>

namespace vantrel::desktop {

enum class ExecQuoting { Always, WhenNeeded };

// `program` as one word of an Exec line (quoted always, or only when it
// holds a character that needs it; a literal % doubled), then escaped as
// a string value of the key file.
std::string exec_program_value(std::string_view program, ExecQuoting quoting);

}  // namespace vantrel::desktop
