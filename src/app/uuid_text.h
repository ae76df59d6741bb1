#pragma once
// Random version-4 UUIDs in their lower-case hyphenated text form.

#include <string>

namespace vantrel::app {

// "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx", from the system's random source.
std::string new_uuid_v4();

}  // namespace vantrel::app
