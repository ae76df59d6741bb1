#include "desktop/oauth_request.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

namespace vantrel::desktop {
namespace {

constexpr std::size_t kLoggedBytes = 200;
constexpr std::string_view kMaskedToken = "***";

// The length of the UTF-8 character that starts with `lead` (1 for a stray byte).
std::size_t char_length(unsigned char lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

// The characters of a text, one UTF-8 sequence each.
std::vector<std::string_view> characters(std::string_view text) {
    std::vector<std::string_view> chars;
    chars.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = std::min(char_length(static_cast<unsigned char>(text[at])), text.size() - at);
        chars.push_back(text.substr(at, length));
        at += length;
    }
    return chars;
}

// The UTF-8 form of a code point below U+0100.
std::string latin1_char(unsigned value) {
    if (value < 0x80) return std::string(1, static_cast<char>(value));
    return {static_cast<char>(0xC0 | (value >> 6)), static_cast<char>(0x80 | (value & 0x3F))};
}

int hex_digit(std::string_view c) {
    if (c.size() != 1) return -1;
    const char d = c[0];
    if (d >= '0' && d <= '9') return d - '0';
    if (d >= 'a' && d <= 'f') return d - 'a' + 10;
    if (d >= 'A' && d <= 'F') return d - 'A' + 10;
    return -1;
}

// Two characters read as an unsigned 8-bit hexadecimal number, a leading
// "+" allowed as in a standard unsigned parse.
std::optional<unsigned> parse_hex_byte(std::string_view high, std::string_view low) {
    const int l = hex_digit(low);
    if (l < 0) return std::nullopt;
    if (high == "+") return static_cast<unsigned>(l);
    const int h = hex_digit(high);
    if (h < 0) return std::nullopt;
    return static_cast<unsigned>(h * 16 + l);
}

// Unicode white space (the White_Space property).
bool is_white_space(std::string_view c) {
    if (c.size() == 1) {
        const char b = c[0];
        return b == ' ' || (b >= '\t' && b <= '\r');
    }
    static constexpr std::string_view kWide[] = {
        "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
        "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000",
    };
    return std::find(std::begin(kWide), std::end(kWide), c) != std::end(kWide);
}

std::vector<std::string_view> split_white_space(std::string_view line) {
    std::vector<std::string_view> pieces;
    std::size_t start = std::string_view::npos;
    std::size_t at = 0;
    for (std::string_view c : characters(line)) {
        if (is_white_space(c)) {
            if (start != std::string_view::npos) pieces.push_back(line.substr(start, at - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = at;
        }
        at += c.size();
    }
    if (start != std::string_view::npos) pieces.push_back(line.substr(start));
    return pieces;
}

std::string_view without_carriage_return(std::string_view line) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line;
}

std::string lower_ascii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The trimmed values of the headers named `name` (any case), in order;
// `headers` are the lines after the first, up to the blank line.
std::vector<std::string_view> header_values(std::string_view headers, std::string_view name) {
    std::vector<std::string_view> values;
    const std::string wanted = lower_ascii(name);
    while (!headers.empty()) {
        const auto end = headers.find('\n');
        const std::string_view line = without_carriage_return(headers.substr(0, end));
        headers = end == std::string_view::npos ? std::string_view() : headers.substr(end + 1);
        if (line.empty()) break;  // the end of the headers
        const auto colon = line.find(':');
        if (colon == std::string_view::npos || lower_ascii(line.substr(0, colon)) != wanted) continue;
        values.push_back(trim_blanks(line.substr(colon + 1)));
    }
    return values;
}

// True when the headers name this listener, and only it, as their one
// Host: a page elsewhere that a name resolving to the loop-back address led
// here names its own host.
bool names_this_listener(std::string_view headers, std::uint16_t port) {
    const auto hosts = header_values(headers, "host");
    if (hosts.size() != 1) return false;
    const std::string value = lower_ascii(hosts.front());
    return value == fmt::format("127.0.0.1:{}", port) || value == fmt::format("localhost:{}", port);
}

// The header that makes a callback something other than the browser's
// navigation from the sign-in pages; empty when none does.
std::string_view refusing_header(std::string_view headers, std::span<const std::string> sign_in_origins) {
    for (std::string_view dest : header_values(headers, "sec-fetch-dest"))
        if (lower_ascii(dest) != "document") return "Sec-Fetch-Dest";
    for (std::string_view mode : header_values(headers, "sec-fetch-mode"))
        if (lower_ascii(mode) != "navigate") return "Sec-Fetch-Mode";
    const auto from_sign_in = [&](std::string_view url) {
        const auto origin = header_origin(url);
        return origin && std::ranges::find(sign_in_origins, *origin) != sign_in_origins.end();
    };
    for (std::string_view origin : header_values(headers, "origin"))
        if (!from_sign_in(origin)) return "Origin";
    for (std::string_view referer : header_values(headers, "referer"))
        if (!from_sign_in(referer)) return "Referer";
    return {};
}

// Where a value stands in a text: its first byte and its length.
struct Span {
    std::size_t at = 0;
    std::size_t length = 0;
};

// The raw values of the `token` keys of a target's query (up to a second
// "?"), in order, as offsets into `target`. Both the token reader and the
// log's mask read the target this way.
std::vector<Span> token_values(std::string_view target) {
    std::vector<Span> values;
    const auto question = target.find('?');
    if (question == std::string_view::npos) return values;
    std::size_t at = question + 1;
    const std::size_t query_end = std::min(target.find('?', at), target.size());
    while (true) {
        const std::size_t pair_end = std::min(target.find('&', at), query_end);
        const std::string_view pair = target.substr(at, pair_end - at);
        const auto equals = pair.find('=');
        if (pair.substr(0, equals) == "token")
            values.push_back(equals == std::string_view::npos ? Span{pair_end, 0}
                                                              : Span{at + equals + 1, pair.size() - equals - 1});
        if (pair_end >= query_end) break;
        at = pair_end + 1;
    }
    return values;
}

// The token of a callback's target: the last `token` key of the query.
std::optional<std::string> token_of(std::string_view target) {
    const auto values = token_values(target);
    if (values.empty()) return std::nullopt;
    const std::string token = decode_form_value(target.substr(values.back().at, values.back().length));
    // An empty token would end the sign-in with nothing to sign in with.
    if (token.empty()) return std::nullopt;
    return token;
}

// The target of a request's first line, as a view into `text`; nothing for
// a line of fewer than two words.
std::optional<std::string_view> request_target(std::string_view text) {
    const std::string_view first_line = without_carriage_return(text.substr(0, text.find('\n')));
    const auto pieces = split_white_space(first_line);
    if (pieces.size() < 2) return std::nullopt;
    return pieces[1];
}

}  // namespace

std::string decode_form_value(std::string_view text) {
    const auto chars = characters(text);
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const std::string_view c = chars[i];
        if (c == "+") {
            decoded += ' ';
        } else if (c == "%") {
            const std::string_view high = i + 1 < chars.size() ? chars[i + 1] : "0";
            const std::string_view low = i + 2 < chars.size() ? chars[i + 2] : "0";
            i += 2;
            if (auto value = parse_hex_byte(high, low)) {
                decoded += latin1_char(*value);
            } else {
                decoded += '%';
                decoded += high;
                decoded += low;
            }
        } else {
            decoded += c;
        }
    }
    return decoded;
}

std::optional<std::string> header_origin(std::string_view url) {
    const auto separator = url.find("://");
    if (separator == std::string_view::npos) return std::nullopt;
    const std::string scheme = lower_ascii(url.substr(0, separator));
    if (scheme != "https" && scheme != "http") return std::nullopt;
    const std::string_view rest = url.substr(separator + 3);
    std::string authority = lower_ascii(rest.substr(0, std::min(rest.find_first_of("/?#"), rest.size())));
    if (authority.empty() || authority.find_first_of("@\\ \t") != std::string::npos) return std::nullopt;
    const std::string_view default_port = scheme == "https" ? ":443" : ":80";
    if (authority.ends_with(default_port)) authority.resize(authority.size() - default_port.size());
    if (authority.empty() || authority.starts_with(':')) return std::nullopt;
    return scheme + "://" + authority;
}

OAuthRequest read_oauth_request(std::string_view text, std::uint16_t port,
                                std::span<const std::string> sign_in_origins) {
    OAuthRequest request;
    const auto line_end = text.find('\n');
    const std::string_view first_line = without_carriage_return(text.substr(0, line_end));
    const auto pieces = split_white_space(first_line);
    if (pieces.size() < 2 || pieces[0] != "GET") return request;
    const std::string_view headers = line_end == std::string_view::npos ? std::string_view()
                                                                        : text.substr(line_end + 1);
    if (!names_this_listener(headers, port)) return request;
    const std::string_view target = *request_target(text);
    if (!target.starts_with("/callback")) {
        request.kind = OAuthRequest::Kind::NotCallback;
        return request;
    }
    if (const std::string_view refused = refusing_header(headers, sign_in_origins); !refused.empty()) {
        request.kind = OAuthRequest::Kind::RefusedCallback;
        request.refused_by = refused;
        return request;
    }
    request.kind = OAuthRequest::Kind::Callback;
    request.token = token_of(target);
    return request;
}

std::string request_for_log(std::string_view text) {
    // Which bytes are secret: the token values as the reader takes them from
    // the target, and any other "token=" value (a Referer's, say) up to the
    // end of its query pair.
    std::vector<bool> secret(text.size(), false);
    if (auto target = request_target(text)) {
        const std::size_t base = static_cast<std::size_t>(target->data() - text.data());
        for (const Span& value : token_values(*target))
            std::fill_n(secret.begin() + static_cast<std::ptrdiff_t>(base + value.at), value.length, true);
    }
    constexpr std::string_view kKey = "token=";
    for (auto key = text.find(kKey); key != std::string_view::npos; key = text.find(kKey, key + 1)) {
        const std::size_t value = key + kKey.size();
        const std::size_t value_end = std::min(text.find_first_of("&? \t\r\n", value), text.size());
        std::fill(secret.begin() + static_cast<std::ptrdiff_t>(value),
                  secret.begin() + static_cast<std::ptrdiff_t>(value_end), true);
    }

    std::size_t cut = std::min(text.size(), kLoggedBytes);
    // Back to the start of the character the cut falls in.
    while (cut > 0 && cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    std::string logged;
    logged.reserve(cut);
    for (std::size_t at = 0; at < cut; ++at) {
        if (!secret[at]) {
            logged += text[at];
            continue;
        }
        // One mask for each run of secret bytes, whole even past the cut.
        logged.append(kMaskedToken);
        while (at + 1 < cut && secret[at + 1]) ++at;
    }
    return logged;
}

}  // namespace vantrel::desktop
