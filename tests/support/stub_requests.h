#pragma once
// Reading the stand-in backend's request log in tests: a header's value, a
// multipart part, the SHA-256 a part should carry, and waiting for the log
// (or anything else) to show something.

#include <openssl/sha.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace vantrel::testing {

// The value of the first header `name` of a logged request.
inline std::optional<std::string> header(const nlohmann::json& entry, const std::string& name) {
    for (const auto& h : entry["headers"])
        if (h[0] == name) return h[1].get<std::string>();
    return std::nullopt;
}

// The multipart part `name` of a logged request.
inline std::optional<nlohmann::json> part(const nlohmann::json& entry, const std::string& name) {
    if (!entry.contains("parts") || !entry["parts"].is_array()) return std::nullopt;
    for (const auto& p : entry["parts"])
        if (p["name"] == name) return p;
    return std::nullopt;
}

// Lower-case hexadecimal SHA-256, as the log writes it.
inline std::string sha256_hex(std::span<const std::uint8_t> bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(bytes.data(), bytes.size(), digest);
    std::string hex;
    for (unsigned char byte : digest) hex += fmt::format("{:02x}", byte);
    return hex;
}
inline std::string sha256_hex(std::string_view bytes) {
    return sha256_hex(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// Polls `done` until it holds or `timeout` passes; its last answer.
template <typename Done>
bool eventually(Done done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

}  // namespace vantrel::testing
