#include "desktop/desktop_entry_exec.h"

namespace vantrel::desktop {
namespace {

// Characters that make a word of Exec need quoting.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

}  // namespace

std::string exec_program_value(std::string_view program, ExecQuoting quoting) {
    // First the word, quoted as the Exec rules want...
    const bool quoted = quoting == ExecQuoting::Always || program.find_first_of(kReserved) != std::string_view::npos;
    std::string word;
    if (quoted) word += '"';
    for (const char c : program) {
        if (quoted && (c == '"' || c == '`' || c == '$' || c == '\\')) word += '\\';
        if (c == '%') word += '%';  // "%%" is a literal percent sign, not a field code
        word += c;
    }
    if (quoted) word += '"';
    // ...then the whole as a string value of the key file.
    std::string value;
    for (const char c : word) {
        switch (c) {
            case '\\': value += "\\\\"; break;
            case '\n': value += "\\n"; break;
            case '\t': value += "\\t"; break;
            case '\r': value += "\\r"; break;
            default: value += c;
        }
    }
    return value;
}

}  // namespace vantrel::desktop
