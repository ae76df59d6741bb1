#pragma once
// The desktop's settings pages that the page may open, by a short kind:
// "screen" (privacy), "notif" (notifications) and "mic" (sound input).
// Kinds are compared exactly.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::desktop {

// The argument vector that opens `kind`'s page on the desktop(s) named by
// `desktop_names` (the colon-separated list of $XDG_CURRENT_DESKTOP):
// GNOME's settings panel or KDE's system settings. Refused with "unknown
// settings kind: {}", or "start failed: {}" when the desktop has no such page.
std::expected<std::vector<std::string>, std::string> settings_page_command(std::string_view kind,
                                                                           std::string_view desktop_names);

// Opens the page on this session's desktop without waiting for it.
std::expected<void, std::string> open_system_settings(std::string_view kind);

}  // namespace vantrel::desktop
