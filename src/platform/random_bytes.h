#pragma once
// Random bytes from the kernel's generator (getrandom), fit for secrets.

#include <cstdint>
#include <expected>
#include <span>

#include "platform/os_error.h"

namespace vantrel::platform {

// Fills `bytes`, waiting for the generator to be seeded at boot if need be.
// Fails only where the kernel has no getrandom.
std::expected<void, std::error_code> fill_random(std::span<std::uint8_t> bytes);

}  // namespace vantrel::platform
