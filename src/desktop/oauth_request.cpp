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

// True when the headers (the lines after the first) name this listener, and
// only it, as their one Host: a page elsewhere that a name resolving to the
// loop-back address led here names its own host.
bool names_this_listener(std::string_view headers, std::uint16_t port) {
    const std::string numeric = fmt::format("127.0.0.1:{}", port);
    const std::string named = fmt::format("localhost:{}", port);
    int hosts = 0;
    bool ours = false;
    while (!headers.empty()) {
        const auto end = headers.find('\n');
        const std::string_view line = without_carriage_return(headers.substr(0, end));
        headers = end == std::string_view::npos ? std::string_view() : headers.substr(end + 1);
        if (line.empty()) break;  // the end of the headers
        const auto colon = line.find(':');
        if (colon == std::string_view::npos || lower_ascii(line.substr(0, colon)) != "host") continue;
        ++hosts;
        const std::string value = lower_ascii(trim_blanks(line.substr(colon + 1)));
        ours = value == numeric || value == named;
    }
    return hosts == 1 && ours;
}

// The token of a callback's target: the last `token` key of the query.
std::optional<std::string> token_of(std::string_view target) {
    const auto question = target.find('?');
    if (question == std::string_view::npos) return std::nullopt;
    std::string_view query = target.substr(question + 1);
    query = query.substr(0, query.find('?'));
    std::optional<std::string> token;
    while (true) {
        const auto amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        const auto equals = pair.find('=');
        const std::string_view key = pair.substr(0, equals);
        if (key == "token") {
            token = decode_form_value(equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1));
        }
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    // An empty token would end the sign-in with nothing to sign in with.
    if (token && token->empty()) return std::nullopt;
    return token;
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

OAuthRequest read_oauth_request(std::string_view text, std::uint16_t port) {
    OAuthRequest request;
    const auto line_end = text.find('\n');
    const std::string_view first_line = without_carriage_return(text.substr(0, line_end));
    const auto pieces = split_white_space(first_line);
    if (pieces.size() < 2 || pieces[0] != "GET") return request;
    const std::string_view headers = line_end == std::string_view::npos ? std::string_view() : text.substr(line_end + 1);
    if (!names_this_listener(headers, port)) return request;
    const std::string_view target = pieces[1];
    if (!target.starts_with("/callback")) {
        request.kind = OAuthRequest::Kind::NotCallback;
        return request;
    }
    request.kind = OAuthRequest::Kind::Callback;
    request.token = token_of(target);
    return request;
}

std::string request_for_log(std::string_view text) {
    std::size_t cut = std::min(text.size(), kLoggedBytes);
    // Back to the start of the character the cut falls in.
    while (cut > 0 && cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    const std::string_view shown = text.substr(0, cut);

    std::string logged;
    logged.reserve(shown.size());
    constexpr std::string_view kKey = "token=";
    std::size_t at = 0;
    while (true) {
        const auto key = shown.find(kKey, at);
        if (key == std::string_view::npos) break;
        const std::size_t value = key + kKey.size();
        const std::size_t value_end = std::min(shown.find_first_of("&?# \t\r\n", value), shown.size());
        logged.append(shown.substr(at, value - at));
        if (value_end > value) logged.append(kMaskedToken);
        at = value_end;
    }
    logged.append(shown.substr(at));
    return logged;
}

}  // namespace vantrel::desktop
