#pragma once
// Reading a command's arguments out of the page's JSON object.
//
// Each parameter has a camelCase key and a type; optional parameters are
// std::optional<T>, where a missing key and null both give std::nullopt.
// The first parameter that cannot be read stops the call with
// "invalid args `{key}` for command `{command}`: {reason}".

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vantrel::commands {

// Arguments and replies keep their members in the order they were written:
// a record reaches the page with its fields in declaration order, the same
// order as in the program's files.
using Json = nlohmann::ordered_json;

// The parameter types of the page's commands.
enum class ArgType { Text, Boolean, Number, Integer, Preferences, AnyJson, Other };

// One page-supplied parameter: its key, its type, and whether it may be left
// out or null. Keys are the commands' literal key names.
struct ArgSpec {
    std::string_view key;
    ArgType type = ArgType::Other;
    bool optional = false;
    friend bool operator==(const ArgSpec&, const ArgSpec&) = default;
};

// "jobId text", "minutes integer optional".
std::string describe(const ArgSpec& arg);

// How one parameter type is read from a present, non-null JSON value.
// Specialise for a record type to make it a parameter; a specialisation's
// `type` names it in the command table.
template <typename T>
struct ArgDecoder;

template <>
struct ArgDecoder<std::string> {
    static constexpr ArgType type = ArgType::Text;
    static std::expected<std::string, std::string> decode(const Json& value);
};
template <>
struct ArgDecoder<bool> {
    static constexpr ArgType type = ArgType::Boolean;
    static std::expected<bool, std::string> decode(const Json& value);
};
template <>
struct ArgDecoder<double> {
    static constexpr ArgType type = ArgType::Number;
    static std::expected<double, std::string> decode(const Json& value);
};
template <>
struct ArgDecoder<std::int64_t> {
    static constexpr ArgType type = ArgType::Integer;
    static std::expected<std::int64_t, std::string> decode(const Json& value);
};
// Any JSON value, taken as it is.
template <>
struct ArgDecoder<Json> {
    static constexpr ArgType type = ArgType::AnyJson;
    static std::expected<Json, std::string> decode(const Json& value) { return value; }
};

template <typename T>
struct ArgTraits {
    static constexpr bool optional = false;
    using Value = T;
};
template <typename T>
struct ArgTraits<std::optional<T>> {
    static constexpr bool optional = true;
    using Value = T;
};

// The parameter a C++ type declares: std::optional<T> is optional T.
template <typename T>
constexpr ArgSpec arg_spec(std::string_view key) {
    using Value = typename ArgTraits<T>::Value;
    if constexpr (requires { ArgDecoder<Value>::type; }) {
        return ArgSpec{key, ArgDecoder<Value>::type, ArgTraits<T>::optional};
    } else {
        return ArgSpec{key, ArgType::Other, ArgTraits<T>::optional};
    }
}

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason);

// Refuses a request ({"cmd": ..., "args": ...}, a harness line or a message
// of the page) from its raw text when its arguments nest deeper than the
// program's own files may (app::kMaxJsonDepth levels inside the request's
// object). Run before the request is parsed: copying, writing and comparing
// JSON values recurse, and must never meet more levels than that.
std::expected<void, std::string> check_request_nesting(std::string_view request_text);

// Reads parameter `key` of type T (or std::optional<T>) for `command`.
template <typename T>
std::expected<T, std::string> read_arg(std::string_view command, const Json& args, std::string_view key) {
    using Traits = ArgTraits<T>;
    const Json* value = nullptr;
    if (args.is_object()) {
        auto it = args.find(key);
        if (it != args.end()) value = &*it;
    }
    if (value == nullptr || (Traits::optional && value->is_null())) {
        if constexpr (Traits::optional) {
            return T{};
        } else {
            return std::unexpected(invalid_args(
                key, command, "command " + std::string(command) + " missing required key " + std::string(key)));
        }
    }
    auto decoded = ArgDecoder<typename Traits::Value>::decode(*value);
    if (!decoded) return std::unexpected(invalid_args(key, command, decoded.error()));
    return T(std::move(*decoded));  // not T{...}: for JSON that makes a one-element array
}

}  // namespace vantrel::commands
