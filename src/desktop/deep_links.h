#pragma once
// Links of the program's own scheme ("vantrel://…") from outside: the
// desktop opens them by starting the program with the link as an argument;
// a second launch hands its arguments to the running instance. Only what
// reads as such a link is passed on to the page, as "deep-link" events.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::desktop {

inline constexpr std::string_view kDeepLinkScheme = "vantrel";
inline constexpr const char* kDeepLinkEvent = "deep-link";
// What one launch may pass on: a longer argument, or any after the first
// eight links, is dropped.
inline constexpr std::size_t kMaxDeepLinkBytes = 2048;
inline constexpr std::size_t kMaxDeepLinksPerLaunch = 8;

// The text of `text` in the URL parser's normal form when it is an absolute
// URL (nothing otherwise, also for a text with blanks or control characters).
std::optional<std::string> normal_url(std::string_view text);

// The links among a launch's arguments, in order and in their normal form:
// those that parse as absolute URLs of the program's scheme and are at most
// 2,048 bytes long, the first eight of them.
std::vector<std::string> deep_links_in_arguments(std::span<const std::string> arguments);

// The deep-link handler: `payload_text` is a JSON array of URLs. Each is
// printed ("[DEEP-LINK] URL reçue: {}", query values masked) and sent to the
// page as "deep-link" with its normal form, in order. Anything but an array
// of absolute URLs is ignored as a whole.
void forward_deep_link(std::string_view payload_text);

// The payload the handler reads, for a list of links.
std::string deep_link_payload(const std::vector<std::string>& links);

}  // namespace vantrel::desktop
