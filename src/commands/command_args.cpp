#include "commands/command_args.h"

#include <limits>

namespace vantrel::commands {

std::string describe_json_value(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return "boolean `" + value.dump() + "`";
        case Json::value_t::string: return "string " + value.dump();
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
        case Json::value_t::number_float: return "floating point `" + value.dump() + "`";
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        default: return "value";
    }
}

std::string type_mismatch(const Json& value, std::string_view expected) {
    return "invalid type: " + describe_json_value(value) + ", expected " + std::string(expected);
}

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " +
           std::string(reason);
}

std::expected<std::string, std::string> ArgDecoder<std::string>::decode(const Json& value) {
    if (!value.is_string()) return std::unexpected(type_mismatch(value, "a string"));
    return value.get<std::string>();
}

std::expected<bool, std::string> ArgDecoder<bool>::decode(const Json& value) {
    if (!value.is_boolean()) return std::unexpected(type_mismatch(value, "a boolean"));
    return value.get<bool>();
}

std::expected<double, std::string> ArgDecoder<double>::decode(const Json& value) {
    if (!value.is_number()) return std::unexpected(type_mismatch(value, "f64"));
    return value.get<double>();
}

std::expected<std::int64_t, std::string> ArgDecoder<std::int64_t>::decode(const Json& value) {
    if (value.is_number_unsigned()) {
        auto v = value.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::unexpected("invalid value: integer `" + value.dump() + "`, expected i64");
        return static_cast<std::int64_t>(v);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    return std::unexpected(type_mismatch(value, "i64"));
}

}  // namespace vantrel::commands
