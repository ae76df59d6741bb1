#pragma once
// What the session says of the desktop it runs.

#include <string>

namespace vantrel::platform {

// $XDG_CURRENT_DESKTOP as it is: a colon-separated list of desktop names
// ("GNOME", "ubuntu:GNOME", "KDE"); empty when unset.
std::string current_desktop_names();

}  // namespace vantrel::platform
