#pragma once
// The compact JSON text of replies and events, as they reach the page.

#include <string>

#include <nlohmann/json.hpp>

namespace vantrel::app {

// As nlohmann's compact dump() with invalid UTF-8 replaced, except for
// floating-point numbers: each is written as the shortest decimal that reads
// back as the same value (nlohmann's writer sometimes gives 17 digits where
// fewer do: 0.0010037329000000001 for 0.0010037329), with ".0" after a whole
// number, as nlohmann writes it.
std::string compact_json_text(const nlohmann::ordered_json& value);

}  // namespace vantrel::app
