#pragma once
// Bytes from the kernel's secure random source (getrandom).

#include <cstddef>
#include <expected>
#include <span>
#include <string>

namespace vantrel::platform {

// Fills `out` completely, or says why it could not.
std::expected<void, std::string> fill_random(std::span<std::byte> out);

}  // namespace vantrel::platform
