#pragma once
// What the sign-in listener makes of the bytes a browser sent: the answer a
// request gets, the token a callback carries, and the request as the log
// may show it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vantrel::desktop {

// Decodes one value of an application/x-www-form-urlencoded query: "+" is a
// blank, "%hh" the character U+00hh (a missing digit counts as "0"; an
// escape that is not hexadecimal stays as written). For ASCII text this is
// ordinary percent-decoding.
std::string decode_form_value(std::string_view text);

struct OAuthRequest {
    enum class Kind {
        Refused,      // not a request we answer: empty 400
        NotCallback,  // any other path (the browser's icon, say): empty 204
        Callback,     // "/callback...": the page, with or without a token
        // A callback that is not the browser's own navigation from the
        // sign-in pages (a page's image, script, fetch or frame, or a page of
        // another site): a plain 400, the token not looked at.
        RefusedCallback,
    };
    Kind kind = Kind::Refused;
    // The decoded token of the last `token` key; absent when there is none
    // or it is empty.
    std::optional<std::string> token;
    // For RefusedCallback, the header that refused it ("Sec-Fetch-Dest",
    // "Sec-Fetch-Mode", "Origin" or "Referer").
    std::string_view refused_by;
};

// Reads a request (its first bytes as text). Only a GET whose Host is
// "127.0.0.1:<port>" or "localhost:<port>" is answered; anything else is
// refused. The target decides the rest: one that begins with "/callback" is
// a callback, whose query (up to a second "?") gives the token.
//
// A callback is taken only as a top-level navigation: when the browser
// sends them, every Sec-Fetch-Dest must be "document" and every
// Sec-Fetch-Mode "navigate" (so a page's <img>, <script>, fetch or frame is
// refused), and every Origin and Referer must name one of `sign_in_origins`
// ("https://host[:port]", lower-case, the port only when it is not the
// scheme's default). A request without these headers (a browser that does
// not send them, or a program) is taken as before.
OAuthRequest read_oauth_request(std::string_view text, std::uint16_t port,
                                std::span<const std::string> sign_in_origins);

// "scheme://host[:port]" of an http(s) address as the Origin and Referer
// headers give it: scheme and host lower-cased, the port only when it is not
// the scheme's default; nothing for another scheme, a missing host or one
// with a user name.
std::optional<std::string> header_origin(std::string_view url);

// The request as the log shows it: its first 200 bytes, cut back to a
// character boundary, with the value of every `token` key masked.
std::string request_for_log(std::string_view text);

}  // namespace vantrel::desktop
