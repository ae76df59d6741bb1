#pragma once
// The product's logo (a white PNG on transparency), embedded at build time
// from resources/signin-logo.png.

#include <cstdint>
#include <span>

namespace vantrel::desktop {

std::span<const std::uint8_t> signin_logo_png();

}  // namespace vantrel::desktop
