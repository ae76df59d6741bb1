/*
 * Walks a JSON tree recursively and appends its text to one string shared by all the steps.
 * Containers get their brackets and commas here, floating-point numbers are formatted with fmt,
 * and keys and the remaining scalars go through nlohmann's own writer, which does the quoting and
 * escaping.
 */
#include "app/json_text.h"

#include <cmath>

#include <fmt/format.h>

namespace vantrel::app {
namespace {

using Json = nlohmann::ordered_json;

// The indent of -1 selects the compact form. With the replace handler, invalid UTF-8 becomes
// U+FFFD, where the default handler would throw.
void write_leaf(const Json& value, std::string& out) {
    out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void write_float(double value, std::string& out) {
    // nlohmann writes the numbers that JSON cannot carry as null.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    // fmt gives the shortest text that reads back as the same double.
    const std::string text = fmt::format("{}", value);
    out += text;
    // Only digits and a sign means a whole number: 3.0 formats as "3" and becomes "3.0", while
    // "1e+20" is left alone.
    if (text.find_first_not_of("-0123456789") == std::string::npos) out += ".0";
}

void write(const Json& value, std::string& out) {
    switch (value.type()) {
        case Json::value_t::object: {
            out += '{';
            bool first = true;
            for (const auto& [key, member] : value.items()) {
                if (!first) out += ',';
                first = false;
                write_leaf(Json(key), out);
                out += ':';
                write(member, out);
            }
            out += '}';
            return;
        }
        case Json::value_t::array: {
            out += '[';
            bool first = true;
            for (const Json& element : value) {
                if (!first) out += ',';
                first = false;
                write(element, out);
            }
            out += ']';
            return;
        }
        case Json::value_t::number_float: write_float(value.get<double>(), out); return;
        default: write_leaf(value, out); return;
    }
}

}  // namespace

std::string compact_json_text(const nlohmann::ordered_json& value) {
    std::string out;
    write(value, out);
    return out;
}

}  // namespace vantrel::app
