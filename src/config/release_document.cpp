/*
 * Turns the text of a release document into a checked version, a download address and a signature
 * for one platform, and puts versions in order. The document's parser hands the version text to
 * the version parser, so an invalid version fails the whole document. The comparison relies on a
 * rule that parsing enforces: numeric pre-release identifiers are kept as text, but only without
 * leading zeros. Failures come back as texts, and no partly filled result leaves a parser.
 */
#include "config/release_document.h"

#include <charconv>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/json_reading.h"

namespace vantrel::config {
namespace {

bool is_digits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The hyphen is in the set, so "x-y" is one identifier. An empty text is refused, which is what
// makes "1.0.0-" and "1.0.0-a..b" invalid.
bool is_identifier(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-") ==
                                std::string_view::npos;
}

// Refuses a leading zero ("01") but takes "0" itself. A number above 18446744073709551615 makes
// from_chars report an error, so it yields nothing instead of a wrapped value.
std::optional<std::uint64_t> number_of(std::string_view text) {
    if (!is_digits(text) || (text.size() > 1 && text.front() == '0')) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Gives at least one part and keeps empty ones: "1..2" becomes "1", "" and "2", and an empty text
// gives one empty part. The parts are views into the caller's text, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

std::strong_ordering compare_identifiers(const std::string& a, const std::string& b) {
    const bool a_number = is_digits(a), b_number = is_digits(b);
    if (a_number && b_number) {
        if (a.size() != b.size()) return a.size() <=> b.size();  // no leading zeros: longer is larger
        // At equal length the digits' character order is their numeric order, so even identifiers
        // too large for an integer would compare correctly.
        return a.compare(b) <=> 0;
    }
    // A numeric identifier ranks below one with other characters: 1.0.0-1 comes before
    // 1.0.0-alpha.
    if (a_number != b_number) return a_number ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

// A member of another type, null included, counts as absent and does not fail the document.
std::optional<std::string> optional_text(const nlohmann::json& document, const char* key) {
    auto it = document.find(key);
    if (it == document.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::unexpected<std::string> bad_document(std::string_view what) {
    return std::unexpected(fmt::format("the release document is invalid: {}", what));
}

}  // namespace

std::string ReleaseVersion::text() const {
    std::string text = fmt::format("{}.{}.{}", major, minor, patch);
    for (std::size_t i = 0; i < prerelease.size(); ++i) text += (i == 0 ? "-" : ".") + prerelease[i];
    if (!build.empty()) text += "+" + build;
    return text;
}

std::strong_ordering ReleaseVersion::operator<=>(const ReleaseVersion& other) const {
    if (auto c = major <=> other.major; c != 0) return c;
    if (auto c = minor <=> other.minor; c != 0) return c;
    if (auto c = patch <=> other.patch; c != 0) return c;
    // At least one side is a full release here. The sizes are equal only when both lists are
    // empty; otherwise the side with the empty list is higher, so 1.9.0 is above 1.9.0-rc.1.
    if (prerelease.empty() || other.prerelease.empty())
        return other.prerelease.size() == prerelease.size() ? std::strong_ordering::equal
               : prerelease.empty()                         ? std::strong_ordering::greater
                                                            : std::strong_ordering::less;
    for (std::size_t i = 0; i < prerelease.size() && i < other.prerelease.size(); ++i)
        if (auto c = compare_identifiers(prerelease[i], other.prerelease[i]); c != 0) return c;
    // All shared identifiers were equal, so the longer list is higher: 1.0.0-rc is below
    // 1.0.0-rc.1.
    return prerelease.size() <=> other.prerelease.size();
}

std::expected<ReleaseVersion, std::string> parse_release_version(std::string_view text) {
    // Kept because `text` is cut down step by step below, while the error shows the version as it
    // was given.
    const std::string original(text);
    auto invalid = [&] { return std::unexpected(fmt::format("invalid version \"{}\"", original)); };
    if (text.starts_with('v')) text.remove_prefix(1);
    ReleaseVersion version;
    // Build data is cut off first because it may hold hyphens: in "1.0.0+a-b", looking for "-"
    // before this would take "b" for a pre-release.
    if (const auto plus = text.find('+'); plus != std::string_view::npos) {
        version.build = std::string(text.substr(plus + 1));
        for (auto part : split(version.build, '.'))
            if (!is_identifier(part)) return invalid();
        text = text.substr(0, plus);
    }
    // The first hyphen ends the numbers and later ones belong to the identifiers, so "1.0.0-a-b"
    // has the single identifier "a-b".
    if (const auto dash = text.find('-'); dash != std::string_view::npos) {
        for (auto part : split(text.substr(dash + 1), '.')) {
            if (!is_identifier(part) || (is_digits(part) && !number_of(part))) return invalid();
            version.prerelease.emplace_back(part);
        }
        text = text.substr(0, dash);
    }
    const auto numbers = split(text, '.');
    if (numbers.size() != 3) return invalid();
    auto major = number_of(numbers[0]), minor = number_of(numbers[1]), patch = number_of(numbers[2]);
    if (!major || !minor || !patch) return invalid();
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

std::expected<ReleaseDocument, std::string> parse_release_document(std::string_view text,
                                                                   std::string_view platform_key) {
    const auto parsed = app::parse_json_any(text);
    if (!parsed || !parsed->is_object()) return bad_document("it is not a JSON object");
    const nlohmann::json& document = *parsed;
    const auto version_text = document.find("version");
    if (version_text == document.end() || !version_text->is_string()) return bad_document("no \"version\" text");
    auto version = parse_release_version(version_text->get_ref<const std::string&>());
    if (!version) return bad_document(version.error());
    ReleaseDocument release;
    release.version = std::move(*version);
    release.notes = optional_text(document, "notes");
    release.pub_date = optional_text(document, "pub_date");
    const auto platforms = document.find("platforms");
    if (platforms == document.end() || !platforms->is_object()) return bad_document("no \"platforms\" object");
    const auto entry = platforms->find(std::string(platform_key));
    if (entry == platforms->end() || !entry->is_object())
        return bad_document(fmt::format("no download for the platform \"{}\"", platform_key));
    const auto url = entry->find("url");
    const auto signature = entry->find("signature");
    if (url == entry->end() || !url->is_string() || url->get_ref<const std::string&>().empty())
        return bad_document("the platform's \"url\" is missing");
    if (signature == entry->end() || !signature->is_string())
        return bad_document("the platform's \"signature\" is missing");
    release.url = url->get<std::string>();
    release.signature = signature->get<std::string>();
    return release;
}

}  // namespace vantrel::config
