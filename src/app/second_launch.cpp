/*
 * Encodes a launch's arguments and folder as one line of JSON and decodes such a text again; both
 * functions must agree on the keys.
 */
#include "app/second_launch.h"

#include <nlohmann/json.hpp>

#include "app/json_reading.h"

namespace vantrel::app {

std::string second_launch_message(const SecondLaunch& launch) {
    // nlohmann takes a list of pairs that each start with a text as an object.
    nlohmann::ordered_json message{
        {"args", launch.args}, {"cwd", launch.cwd ? nlohmann::ordered_json(*launch.cwd) : nlohmann::ordered_json()}};
    return message.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<SecondLaunch> read_second_launch_message(std::string_view text) {
    auto parsed = parse_json_value(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const OrderedJson& message = *parsed;
    auto args = message.find("args");
    if (args == message.end() || !args->is_array()) return std::nullopt;
    SecondLaunch launch;
    for (const auto& argument : *args) {
        // One argument that is not text refuses the whole message, whereas a missing or non-text
        // cwd just stays empty.
        if (!argument.is_string()) return std::nullopt;
        launch.args.push_back(argument.get<std::string>());
    }
    if (auto cwd = message.find("cwd"); cwd != message.end() && cwd->is_string()) launch.cwd = cwd->get<std::string>();
    return launch;
}

}  // namespace vantrel::app
