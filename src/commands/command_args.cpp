/*
 * Words the errors and descriptions of command arguments, limits how deeply a request may nest,
 * and decodes single values through the shared JSON readers.
 */
#include "commands/command_args.h"

#include <fmt/format.h>

#include "app/json_reading.h"

namespace vantrel::commands {

// Key "token", command "set_active_user_token" and reason "not text" give: invalid args `token`
// for command `set_active_user_token`: not text.
std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

// An optional Text argument with key "token" reads "token text optional"; a required one reads
// "token text". ArgType::Other keeps the initial wording, "an undeclared type".
std::string describe(const ArgSpec& arg) {
    const char* type = "an undeclared type";
    switch (arg.type) {
        case ArgType::Text: type = "text"; break;
        case ArgType::Boolean: type = "boolean"; break;
        case ArgType::Number: type = "number"; break;
        case ArgType::Integer: type = "integer"; break;
        case ArgType::Preferences: type = "DesktopPreferences"; break;
        case ArgType::AnyJson: type = "any JSON"; break;
        case ArgType::Other: break;
    }
    return fmt::format("{} {}{}", arg.key, type, arg.optional ? " optional" : "");
}

// Works on the raw text, so it needs no parsed value. If the limit were 10, a request 11 levels
// deep would pass and one of 12 would be refused.
std::expected<void, std::string> check_request_nesting(std::string_view request_text) {
    // One level for the request's own object.
    if (app::json_nesting_depth(request_text) <= app::kMaxJsonDepth + 1) return {};
    // The message names the limit without the extra level, because it speaks of the arguments and
    // not of the object around them.
    return std::unexpected(fmt::format("invalid request: arguments nested deeper than {} levels", app::kMaxJsonDepth));
}

// Each argument is read by the shared readers, so that commands and stored
// records follow one set of rules and texts.
std::expected<std::string, std::string> ArgDecoder<std::string>::decode(const Json& value) {
    return app::read_text(value);
}

std::expected<bool, std::string> ArgDecoder<bool>::decode(const Json& value) { return app::read_bool(value); }

std::expected<double, std::string> ArgDecoder<double>::decode(const Json& value) { return app::read_f64(value); }

std::expected<std::int64_t, std::string> ArgDecoder<std::int64_t>::decode(const Json& value) {
    return app::read_i64(value);
}

}  // namespace vantrel::commands
