#pragma once
// Reading the program's JSON records by one set of rules:
//
// - the text is well-formed UTF-8 JSON, without a byte-order mark, with only
//   white space after the value and at most 127 nested levels (the bound of
//   every JSON the program reads, whatever the reader);
// - a key given twice in one object is an error;
// - keys a record does not define are skipped; a missing key takes the
//   field's declared value (or is an error for a required field);
// - an array of the field values in declaration order is accepted in place
//   of an object (fields after the last element count as missing; more
//   elements than fields is an error).
//
// Every failure is one text naming the first problem and, for a document
// read from text, where it lies ("... at line 3, column 17").

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/utc_time.h"

namespace vantrel::app {

using OrderedJson = nlohmann::ordered_json;

// The deepest nesting of arrays and objects the readers accept.
inline constexpr std::size_t kMaxJsonDepth = 127;

// How deeply arrays and objects nest in `text`: the brackets outside strings,
// counted in one pass without recursion. Meant for text not parsed yet, JSON
// or not; the parser never nests deeper than this count.
std::size_t json_nesting_depth(std::string_view text);

// Parses a whole document by the text rules above.
std::expected<OrderedJson, std::string> parse_json_document(std::string_view text);

// Parses a document by the parser's own rules and the nesting bound only (a
// server's answer, the release document); the failure is the parser's
// message without its "[json.exception.parse_error.101] " tag, or
// "recursion limit exceeded".
std::expected<nlohmann::json, std::string> parse_json_any(std::string_view text);

// The same in key order, nothing on any failure: for the files and messages
// whose readers look at a few keys only (the wake file, a second launch's
// message, the deep-link payload).
std::optional<OrderedJson> parse_json_value(std::string_view text);

// A problem found in a parsed document: what, and the path from the record
// read down to the value concerned (object keys, array indexes as digits).
struct JsonReadError {
    std::string message;
    std::vector<std::string> path;

    // The same error seen from the record that holds this one at `step`.
    JsonReadError within(std::string step) && {
        path.insert(path.begin(), std::move(step));
        return std::move(*this);
    }
};

// The error's message followed by where the value at its path ends in
// `text`, the document it was read from: "{message} at line L, column C".
std::string describe_read_error(std::string_view text, const JsonReadError& error);

// `message` (a located read or parse error) without any text of the document
// it came from: the parser's "; last read: '…'" excerpt is dropped, and string
// values and variant names are shown as "…". What is wrong and where it lies
// stay. For files that can hold secrets, whose errors are shown or printed.
std::string without_document_text(std::string message);

// A value as type errors name it: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe_json_value(const OrderedJson& value);
// "invalid type: {described value}, expected {expected}".
std::string invalid_type(const OrderedJson& value, std::string_view expected);

// Typed readers of one value; the failure is a message. Integers are read
// only as written without fraction or exponent, within the type.
std::expected<std::string, std::string> read_text(const OrderedJson& value);
std::expected<bool, std::string> read_bool(const OrderedJson& value);
std::expected<std::uint8_t, std::string> read_u8(const OrderedJson& value);
std::expected<std::uint32_t, std::string> read_u32(const OrderedJson& value);
std::expected<std::uint64_t, std::string> read_u64(const OrderedJson& value);
std::expected<std::int64_t, std::string> read_i64(const OrderedJson& value);
std::expected<double, std::string> read_f64(const OrderedJson& value);         // any JSON number
std::expected<UtcTime, std::string> read_date_time(const OrderedJson& value);  // RFC 3339 text

// The text at `key` of an object, for the replies read leniently: nothing
// when `value` is no object, or the member is missing or not a text.
template <typename Json>
std::optional<std::string> text_member(const Json& value, std::string_view key) {
    if (!value.is_object()) return std::nullopt;
    auto it = value.find(key);
    if (it == value.end() || !it->is_string()) return std::nullopt;
    return it->template get<std::string>();
}

// What a typed reader yields on success.
template <typename Read>
using ReadResult = std::invoke_result_t<Read&, const OrderedJson&>;
template <typename Read>
using ReadValue = typename ReadResult<Read>::value_type;

// The fields of one record, in object or in array form.
class RecordFields {
public:
    // `record` names the record in errors ("struct QueueJob").
    static std::expected<RecordFields, JsonReadError> open(const OrderedJson& value, std::string_view record,
                                                           std::initializer_list<std::string_view> fields);

    // The field's value, or nullptr when it is missing.
    const OrderedJson* find(std::string_view field) const;

    // A required field. `read` returns std::expected<T, std::string> or, for
    // a nested record, std::expected<T, JsonReadError>.
    template <typename Read>
    std::expected<ReadValue<Read>, JsonReadError> required(std::string_view field, Read read) const;
    // A field that takes `fallback` when missing; null is read like any value.
    template <typename Read>
    std::expected<ReadValue<Read>, JsonReadError> or_default(std::string_view field, ReadValue<Read> fallback,
                                                             Read read) const;
    // A field that is absent when missing or null.
    template <typename Read>
    std::expected<std::optional<ReadValue<Read>>, JsonReadError> optional(std::string_view field, Read read) const;

private:
    RecordFields(const OrderedJson& value, std::string_view record, std::vector<std::string_view> fields)
        : value_(&value), record_(record), fields_(std::move(fields)) {}

    std::string step(std::string_view field) const;
    JsonReadError missing(std::string_view field) const;

    const OrderedJson* value_;
    std::string record_;
    std::vector<std::string_view> fields_;
};

// Collects the fields of a record: each reading is stored into its member,
// and the first failure is kept.
class FieldReads {
public:
    template <typename T, typename U>
    void take(T& member, std::expected<U, JsonReadError> reading) {
        if (error_) return;
        if (reading) member = std::move(*reading);
        else error_ = std::move(reading.error());
    }
    // The first failure, if any.
    std::optional<JsonReadError>& error() { return error_; }

private:
    std::optional<JsonReadError> error_;
};

// Reads `value`, found at `step` of the record being read, with `read`.
template <typename Read>
std::expected<ReadValue<Read>, JsonReadError> read_at(std::string step, const OrderedJson& value, Read& read) {
    auto result = read(value);
    if (result) return std::move(*result);
    if constexpr (std::is_same_v<typename ReadResult<Read>::error_type, JsonReadError>) {
        return std::unexpected(std::move(result.error()).within(std::move(step)));
    } else {
        return std::unexpected(JsonReadError{std::move(result.error()), {std::move(step)}});
    }
}

template <typename Read>
std::expected<ReadValue<Read>, JsonReadError> RecordFields::required(std::string_view field, Read read) const {
    const OrderedJson* value = find(field);
    if (value == nullptr) return std::unexpected(missing(field));
    return read_at(step(field), *value, read);
}

template <typename Read>
std::expected<ReadValue<Read>, JsonReadError> RecordFields::or_default(std::string_view field, ReadValue<Read> fallback,
                                                                       Read read) const {
    const OrderedJson* value = find(field);
    if (value == nullptr) return fallback;
    return read_at(step(field), *value, read);
}

template <typename Read>
std::expected<std::optional<ReadValue<Read>>, JsonReadError> RecordFields::optional(std::string_view field,
                                                                                    Read read) const {
    const OrderedJson* value = find(field);
    if (value == nullptr || value->is_null()) return std::optional<ReadValue<Read>>();
    auto result = read_at(step(field), *value, read);
    if (!result) return std::unexpected(std::move(result.error()));
    return std::optional<ReadValue<Read>>(std::move(*result));
}

// An array whose elements are each read with `read_one`.
template <typename Read>
std::expected<std::vector<ReadValue<Read>>, JsonReadError> read_sequence(const OrderedJson& value, Read read_one) {
    if (!value.is_array()) return std::unexpected(JsonReadError{invalid_type(value, "a sequence"), {}});
    std::vector<ReadValue<Read>> elements;
    elements.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        auto element = read_at(std::to_string(i), value[i], read_one);
        if (!element) return std::unexpected(std::move(element.error()));
        elements.push_back(std::move(*element));
    }
    return elements;
}

// Parses `text` by the document rules and reads the value with `read`
// (which fails with a JsonReadError); every failure is one located text.
template <typename Read>
std::expected<ReadValue<Read>, std::string> read_json_document(std::string_view text, Read read) {
    auto document = parse_json_document(text);
    if (!document) return std::unexpected(std::move(document.error()));
    auto value = read(*document);
    if (!value) return std::unexpected(describe_read_error(text, value.error()));
    return std::move(*value);
}

}  // namespace vantrel::app
