#pragma once
// The release document the update endpoint serves, and the versions in it.
//
//   {"version": "1.9.0", "notes": "...", "pub_date": "2026-12-01T10:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "..."}}}
//
// `version` is a semantic version (a leading "v" is accepted), `notes` and
// `pub_date` are optional texts, and each platform names the download's URL
// and its minisign signature (Base64 of the signature file). This program
// reads the entry of its own platform only.

#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::config {

// The platform key of this build's releases.
inline constexpr std::string_view kUpdatePlatformKey = "linux-x86_64";

// A semantic version: MAJOR.MINOR.PATCH, an optional pre-release after "-"
// and optional build data after "+" (ignored when comparing).
struct ReleaseVersion {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::vector<std::string> prerelease;  // dot-separated identifiers
    std::string build;

    std::string text() const;
    // Precedence: numbers first, then a release above its pre-releases,
    // then the pre-release identifiers one by one.
    std::strong_ordering operator<=>(const ReleaseVersion& other) const;
    bool operator==(const ReleaseVersion& other) const { return (*this <=> other) == 0; }
};

std::expected<ReleaseVersion, std::string> parse_release_version(std::string_view text);

struct ReleaseDocument {
    ReleaseVersion version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    std::string url;        // of this platform's download
    std::string signature;  // Base64 of its minisign signature file
};

// Reads the document's text. Fails with a text when it is not JSON, misses a
// member, or has no entry for `platform_key`.
std::expected<ReleaseDocument, std::string> parse_release_document(std::string_view text,
                                                                   std::string_view platform_key = kUpdatePlatformKey);

}  // namespace vantrel::config
