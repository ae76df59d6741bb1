/*
 * Turns JSON text into values and values into typed fields, wording failures so that they can be
 * located in the text. Parsing goes through nlohmann's callback, which throws to enforce rules the
 * library lacks: a nesting limit in the three parse functions, and unique keys in
 * parse_json_document alone. The readers then give a typed value or a message, while RecordFields
 * maps field names onto an object or a positional array. Parsed values carry no positions, so a
 * JsonReadError holds a path, and describe_read_error parses the text a second time to turn that
 * path into a line and column.
 */
#include "app/json_reading.h"

#include <glib.h>

#include <algorithm>
#include <iterator>
#include <limits>
#include <set>

#include <fmt/format.h>

namespace vantrel::app {
namespace {

// Walks the text for the JSON parser and remembers the last byte it read,
// which is where the parser stands when it calls back.
class TrackingIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    // Copies share the address of the mark, so the parser's own copy of the iterator still reports
    // to the variable that the callback reads.
    TrackingIterator(const char* at, const char** last_read) : at_(at), last_read_(last_read) {}
    // Reading moves the mark, incrementing does not: the parser steps past a byte once it has read
    // it, and the callback needs the byte just consumed rather than the next one.
    reference operator*() const {
        *last_read_ = at_;
        return *at_;
    }
    TrackingIterator& operator++() {
        ++at_;
        return *this;
    }
    TrackingIterator operator++(int) {
        TrackingIterator before = *this;
        ++at_;
        return before;
    }
    friend bool operator==(const TrackingIterator& a, const TrackingIterator& b) { return a.at_ == b.at_; }
    friend bool operator!=(const TrackingIterator& a, const TrackingIterator& b) { return a.at_ != b.at_; }

private:
    const char* at_;
    const char** last_read_;
};

struct Position {
    std::size_t line = 1;
    std::size_t column = 1;
};

Position position_of(std::string_view text, std::size_t offset) {
    Position at;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++at.line;
            at.column = 1;
        } else {
            ++at.column;
        }
    }
    return at;
}

std::string located(std::string message, std::string_view text, std::size_t offset) {
    Position at = position_of(text, offset);
    return fmt::format("{} at line {}, column {}", message, at.line, at.column);
}

// Thrown from the parser's callback to stop it with a rule's failure.
struct RuleBroken {
    std::string message;
    std::size_t offset;
};

// Offset of the first byte that is not valid UTF-8, or nothing. In the bytes 'a', NUL, 'b', 0xFF
// the first round stops at 1 and resumes at 2, the second stops at 3 and returns it.
std::optional<std::size_t> first_invalid_utf8(std::string_view text) {
    // g_utf8_validate stops at NUL bytes, which are valid UTF-8: step over them.
    std::size_t at = 0;
    while (at < text.size()) {
        const gchar* end = nullptr;
        if (g_utf8_validate(text.data() + at, static_cast<gssize>(text.size() - at), &end)) return std::nullopt;
        std::size_t stop = static_cast<std::size_t>(end - text.data());
        if (text[stop] != '\0') return stop;
        at = stop + 1;
    }
    return std::nullopt;
}

// The parser's own message without its "[json.exception.parse_error.101] " prefix.
std::string parser_message(const nlohmann::json::exception& error) {
    std::string_view text = error.what();
    if (!text.empty() && text.front() == '[') {
        auto close = text.find("] ");
        if (close != std::string_view::npos) text.remove_prefix(close + 2);
    }
    return std::string(text);
}

// The one nesting rule of every JSON the program reads: an array or object
// that opens at depth kMaxJsonDepth (the 128th level) stops the parser.
bool opens_too_deep(int depth, nlohmann::json::parse_event_t event) {
    using Event = nlohmann::json::parse_event_t;
    // The callback's depth is the number of containers already open, 0 for the outermost, which is
    // why the 128th level arrives as 127.
    return (event == Event::object_start || event == Event::array_start) &&
           static_cast<std::size_t>(depth) >= kMaxJsonDepth;
}

// Carries nothing, as its message is fixed and parse_within_depth reports no position; RuleBroken
// is the form with an offset.
struct TooDeep {};

template <typename Json>
std::expected<Json, std::string> parse_within_depth(std::string_view text) {
    typename Json::parser_callback_t depth_rule = [](int depth, nlohmann::json::parse_event_t event, Json&) {
        // Returning false would merely drop the element and let parsing go on, so stopping takes
        // an exception, which passes through the library to the catch below.
        if (opens_too_deep(depth, event)) throw TooDeep{};
        return true;
    };
    try {
        return Json::parse(text, depth_rule);
    } catch (const TooDeep&) {
        return std::unexpected(std::string("recursion limit exceeded"));
    } catch (const nlohmann::json::exception& error) {
        return std::unexpected(parser_message(error));
    }
}

// Tells a value's own bytes from the blank, comma or closing bracket after it. The parser knows a
// number is over only after reading one byte more: for 12 in "[12, 3]" the mark stands on the
// comma.
bool ends_a_value(char c) {
    return !(c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == ']' || c == '}');
}

}  // namespace

// Counts brackets outside strings without checking that the text is valid JSON. {"a":[1,"]["]}
// gives 2, since the brackets inside the string are skipped; a bare number gives 0.
std::size_t json_nesting_depth(std::string_view text) {
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool in_string = false;
    bool escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_string = false;
            continue;
        }
        switch (c) {
            case '"': in_string = true; break;
            case '[':
            case '{': deepest = std::max(deepest, ++depth); break;
            case ']':
            case '}':
                // A closing bracket without an opener is ignored; the unsigned depth would
                // otherwise wrap to a huge value.
                if (depth > 0) --depth;
                break;
            default: break;
        }
    }
    return deepest;
}

std::expected<OrderedJson, std::string> parse_json_document(std::string_view text) {
    if (auto bad = first_invalid_utf8(text)) return std::unexpected(located("invalid UTF-8", text, *bad));
    // The mark is valid UTF-8 and passes the check above, and the library would skip it silently,
    // so it has to be refused here before parsing.
    if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected(located("expected value (byte-order mark)", text, 0));

    const char* last_read = text.data();
    // One set per open container, innermost last. Arrays get one too, though they have no keys, so
    // that each end event can pop without knowing what it closes. The same key is therefore fine
    // at different levels, as in {"a":{"a":1}}.
    std::vector<std::set<std::string>> keys_seen;
    auto offset = [&] { return static_cast<std::size_t>(last_read - text.data()); };
    OrderedJson::parser_callback_t rules = [&](int depth, nlohmann::json::parse_event_t event, OrderedJson& parsed) {
        using Event = nlohmann::json::parse_event_t;
        switch (event) {
            case Event::object_start:
            case Event::array_start:
                if (opens_too_deep(depth, event)) throw RuleBroken{"recursion limit exceeded", offset()};
                keys_seen.emplace_back();
                break;
            case Event::object_end:
            case Event::array_end: keys_seen.pop_back(); break;
            case Event::key: {
                std::string key = parsed.get<std::string>();
                if (!keys_seen.back().insert(key).second)
                    throw RuleBroken{fmt::format("duplicate field `{}`", key), offset()};
                break;
            }
            case Event::value: break;
        }
        return true;
    };
    try {
        TrackingIterator first(text.data(), &last_read);
        TrackingIterator last(text.data() + text.size(), &last_read);
        return OrderedJson::parse(first, last, rules);
    } catch (const RuleBroken& broken) {
        return std::unexpected(located(broken.message, text, broken.offset));
    } catch (const nlohmann::json::exception& error) {
        // The library's syntax errors already state line and column, so none are added.
        return std::unexpected(parser_message(error));
    }
}

// Lighter than parse_json_document: repeated keys are not refused, and members come out in
// nlohmann::json's sorted order instead of the written one.
std::expected<nlohmann::json, std::string> parse_json_any(std::string_view text) {
    return parse_within_depth<nlohmann::json>(text);
}

// Drops the reason for a failure. The text "null" is a success: the optional then holds a JSON
// null, which differs from an empty optional.
std::optional<OrderedJson> parse_json_value(std::string_view text) {
    auto value = parse_within_depth<OrderedJson>(text);
    if (!value) return std::nullopt;
    return std::move(*value);
}

// The parser's excerpt goes first because it may contain a lone quote, which the last step would
// pair with whatever follows, swallowing the "; expected" part.
std::string without_document_text(std::string message) {
    constexpr std::string_view kLastRead = "; last read: '";
    if (auto excerpt = message.find(kLastRead); excerpt != std::string::npos) {
        // Searched from the end, since the excerpt itself may contain "; expected ". What the
        // parser expected stays in the message; without such a tail, everything from the excerpt
        // on is erased.
        auto expected = message.rfind("; expected ");
        message.erase(excerpt,
                      expected != std::string::npos && expected > excerpt ? expected - excerpt : std::string::npos);
    }
    constexpr std::string_view kVariant = "unknown variant `";
    if (auto start = message.find(kVariant); start != std::string::npos) {
        start += kVariant.size();
        // The last match is taken so that a backtick inside the variant's own text does not end
        // the cut early.
        auto end = message.rfind("`, expected ");
        if (end != std::string::npos && end >= start) message.replace(start, end - start, "…");
    }
    // String values appear as JSON literals; nothing else in our messages is
    // between double quotes.
    std::string out;
    out.reserve(message.size());
    for (std::size_t i = 0; i < message.size(); ++i) {
        if (message[i] != '"') {
            out += message[i];
            continue;
        }
        // Finds the closing quote, stepping over escaped characters in pairs: string "a\"b",
        // expected u8 becomes string "…", expected u8. With no closing quote, the rest of the
        // message is replaced.
        std::size_t close = i + 1;
        while (close < message.size() && message[close] != '"') close += message[close] == '\\' ? 2 : 1;
        out += "\"…\"";
        i = close;
    }
    return out;
}

std::string describe_read_error(std::string_view text, const JsonReadError& error) {
    // Parse again, following the path, until the value it names is complete.
    struct Frame {
        bool array = false;
        std::size_t index = 0;
        std::string key;
    };
    struct Found {
        std::size_t offset;
    };
    const char* last_read = text.data();
    std::vector<Frame> frames;
    // Sizes must be equal, so values nested inside the target do not match. Array indexes are
    // compared as decimal text, the form RecordFields::step gives them.
    auto at_target = [&] {
        if (frames.size() != error.path.size()) return false;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const Frame& frame = frames[i];
            if ((frame.array ? std::to_string(frame.index) : frame.key) != error.path[i]) return false;
        }
        return true;
    };
    auto value_done = [&](bool primitive) {
        if (at_target()) {
            const char* end = last_read;
            // Numbers leave the mark on the byte after them, so it walks back to the value's last
            // byte. Strings and containers end on a byte of their own and need no correction.
            if (primitive)
                while (end > text.data() && !ends_a_value(*end)) --end;
            throw Found{static_cast<std::size_t>(end - text.data())};
        }
        // Advances after the comparison, so the index names the element just finished while
        // at_target looks at it. For a nested container this counts in its parent, its own frame
        // being popped already.
        if (!frames.empty() && frames.back().array) ++frames.back().index;
    };
    OrderedJson::parser_callback_t follow = [&](int, nlohmann::json::parse_event_t event, OrderedJson& parsed) {
        using Event = nlohmann::json::parse_event_t;
        switch (event) {
            case Event::object_start: frames.push_back(Frame{false, 0, {}}); break;
            case Event::array_start: frames.push_back(Frame{true, 0, {}}); break;
            case Event::key: frames.back().key = parsed.get<std::string>(); break;
            case Event::object_end:
            case Event::array_end:
                // Popped before the check, because a container is named by its parent's key or
                // index, not by its own frame.
                frames.pop_back();
                value_done(false);
                break;
            case Event::value: value_done(true); break;
        }
        return true;
    };
    // The container frames hold the path of the value being read: the key
    // of an object frame and the index of an array frame name its child.
    try {
        TrackingIterator first(text.data(), &last_read);
        TrackingIterator last(text.data() + text.size(), &last_read);
        // The last argument turns off the library's exceptions: if the text breaks before the
        // target is found, the message is returned without a position. Found is our own exception
        // and still gets through.
        OrderedJson ignored = OrderedJson::parse(first, last, follow, false);
        (void)ignored;
    } catch (const Found& found) {
        return located(error.message, text, found.offset);
    }
    return error.message;
}

std::string describe_json_value(const OrderedJson& value) {
    switch (value.type()) {
        case OrderedJson::value_t::null: return "null";
        case OrderedJson::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
        case OrderedJson::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
        case OrderedJson::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
        // Uses the JSON form, which keeps a whole float recognisable: 1.0 shows as 1.0, not as 1.
        case OrderedJson::value_t::number_float: return fmt::format("floating point `{}`", value.dump());
        case OrderedJson::value_t::string:
            // The replace handler puts a substitute character for invalid UTF-8, where the default
            // one would throw while an error is being described. Quotes inside the text come out
            // escaped, which without_document_text relies on to find the end.
            return fmt::format("string {}", value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace));
        case OrderedJson::value_t::array: return "sequence";
        case OrderedJson::value_t::object: return "map";
        default: return value.type_name();
    }
}

std::string invalid_type(const OrderedJson& value, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", describe_json_value(value), expected);
}

namespace {

// Separates a wrong range from a wrong type. As u8, 255 is read, 256 is an "invalid value", and
// 1.0 is an "invalid type" because floats are not converted.
template <typename Unsigned>
std::expected<Unsigned, std::string> read_unsigned(const OrderedJson& value, std::string_view name) {
    if (value.is_number_unsigned()) {
        auto number = value.get<std::uint64_t>();
        if (number > std::numeric_limits<Unsigned>::max())
            return std::unexpected(fmt::format("invalid value: integer `{}`, expected {}", number, name));
        return static_cast<Unsigned>(number);
    }
    // The parser stores integers without a minus sign as unsigned, so a signed one from parsed
    // text was written with a minus.
    if (value.is_number_integer())
        return std::unexpected(
            fmt::format("invalid value: integer `{}`, expected {}", value.get<std::int64_t>(), name));
    return std::unexpected(invalid_type(value, name));
}

}  // namespace

std::expected<std::string, std::string> read_text(const OrderedJson& value) {
    if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
    return value.get<std::string>();
}

std::expected<bool, std::string> read_bool(const OrderedJson& value) {
    if (!value.is_boolean()) return std::unexpected(invalid_type(value, "a boolean"));
    return value.get<bool>();
}

std::expected<std::uint8_t, std::string> read_u8(const OrderedJson& value) {
    return read_unsigned<std::uint8_t>(value, "u8");
}

std::expected<std::uint32_t, std::string> read_u32(const OrderedJson& value) {
    return read_unsigned<std::uint32_t>(value, "u32");
}

std::expected<std::uint64_t, std::string> read_u64(const OrderedJson& value) {
    return read_unsigned<std::uint64_t>(value, "u64");
}

// The unsigned branch is the usual one for parsed positive numbers and must check the upper bound
// before the cast: 9223372036854775807 fits, one more is refused. Negative numbers come already
// stored as std::int64_t.
std::expected<std::int64_t, std::string> read_i64(const OrderedJson& value) {
    if (value.is_number_unsigned()) {
        auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::unexpected(fmt::format("invalid value: integer `{}`, expected i64", number));
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    return std::unexpected(invalid_type(value, "i64"));
}

// Integers are accepted too; above 2^53 the conversion to double may round them.
std::expected<double, std::string> read_f64(const OrderedJson& value) {
    if (!value.is_number()) return std::unexpected(invalid_type(value, "f64"));
    return value.get<double>();
}

std::expected<UtcTime, std::string> read_date_time(const OrderedJson& value) {
    if (!value.is_string()) return std::unexpected(invalid_type(value, "an RFC 3339 date-time"));
    auto at = parse_rfc3339(value.get_ref<const std::string&>());
    // A string that is no date-time is an invalid value, quoted in the message, unlike the invalid
    // type given for a non-string.
    if (!at)
        return std::unexpected(
            fmt::format("invalid value: {}, expected an RFC 3339 date-time", describe_json_value(value)));
    return *at;
}

// Accepts an object, or an array whose elements follow the order of `fields`. A longer array is
// refused here; a shorter one passes, and its absent fields show up when find returns null.
// Unknown object keys are not checked. The list is kept as views, so the names' text must outlive
// the RecordFields.
std::expected<RecordFields, JsonReadError> RecordFields::open(const OrderedJson& value, std::string_view record,
                                                              std::initializer_list<std::string_view> fields) {
    if (value.is_array() && value.size() > fields.size())
        return std::unexpected(JsonReadError{
            fmt::format("invalid length {}, expected {} with {} elements", value.size(), record, fields.size()), {}});
    if (!value.is_object() && !value.is_array()) return std::unexpected(JsonReadError{invalid_type(value, record), {}});
    return RecordFields(value, record, std::vector<std::string_view>(fields));
}

// Null means absent; a field written as JSON null gives a pointer to that null. The pointer leads
// into the parsed value and is good only while that value stays alive and unchanged.
const OrderedJson* RecordFields::find(std::string_view field) const {
    if (value_->is_object()) {
        auto it = value_->find(field);
        return it == value_->end() ? nullptr : &*it;
    }
    // With fields a, b, c and the array [1,2], "b" has position 1 and finds 2, while "c" has
    // position 2, past the end, and gives null.
    auto position = std::find(fields_.begin(), fields_.end(), field);
    auto index = static_cast<std::size_t>(position - fields_.begin());
    if (position == fields_.end() || index >= value_->size()) return nullptr;
    return &(*value_)[index];
}

// Names a field the way describe_read_error walks the text: by key in an object, by position in an
// array. For an array, `field` must be one of the listed names, or the result is the position
// after the last.
std::string RecordFields::step(std::string_view field) const {
    if (value_->is_object()) return std::string(field);
    auto position = std::find(fields_.begin(), fields_.end(), field);
    return std::to_string(position - fields_.begin());
}

// Worded by the record's shape: an object lacks a named field, an array is too short, as in
// "invalid length 2" where 3 elements are expected. The path is empty because the failure belongs
// to the record as a whole; an absent value has no place in the text.
JsonReadError RecordFields::missing(std::string_view field) const {
    if (value_->is_object()) return JsonReadError{fmt::format("missing field `{}`", field), {}};
    return JsonReadError{
        fmt::format("invalid length {}, expected {} with {} elements", value_->size(), record_, fields_.size()), {}};
}

}  // namespace vantrel::app
