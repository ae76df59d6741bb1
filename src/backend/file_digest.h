#pragma once
// The SHA-256 of a file's bytes, streamed in blocks (OpenSSL EVP).

#include <expected>
#include <string>

#include "platform/files.h"

namespace vantrel::backend {

// The digest of the file's first size() bytes (its size when opened), as 64
// lower-case hexadecimal digits. Fails with the system's error text, or when
// the file ended sooner.
std::expected<std::string, std::string> sha256_hex(const platform::InputFile& file);

}  // namespace vantrel::backend
