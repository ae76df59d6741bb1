#pragma once
// The user's consent to the microphone, on the page's scale of permission
// states: 1 = denied, 3 = not denied.
//
// Debian keeps no per-user consent to the microphone (any program of the
// user may open the sound server's sources), so the answer is always 3.

#include <cstdint>

namespace vantrel::desktop {

inline constexpr std::uint8_t kPermissionDenied = 1;
inline constexpr std::uint8_t kPermissionNotDenied = 3;

std::uint8_t microphone_consent_status();

}  // namespace vantrel::desktop
