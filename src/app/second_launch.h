#pragma once
// What a second launch hands to the running instance: its arguments (the
// program path first) and its current folder, as one JSON text
// {"args": [...], "cwd": text or null}.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::app {

struct SecondLaunch {
    std::vector<std::string> args;
    std::optional<std::string> cwd;
    friend bool operator==(const SecondLaunch&, const SecondLaunch&) = default;
};

// Texts that are not valid UTF-8 are repaired.
std::string second_launch_message(const SecondLaunch& launch);

// Nothing for a text that is not such an object.
std::optional<SecondLaunch> read_second_launch_message(std::string_view text);

}  // namespace vantrel::app
