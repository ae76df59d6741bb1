/*
 * Checks how the raw text of one HTTP request to the local sign-in port is interpreted. The
 * request is first sorted into a kind by its method, path and Host header. A callback must then
 * also pass the checks on its fetch, Origin and Referer headers before its token is handed out,
 * and the token is form-decoded on the way. The last test covers the form of the request that goes
 * to the log, which has to mask the same stretch of text that the reader takes as a token. Every
 * check passes literal text in and compares the value returned, so no socket is opened and the
 * tests share no state.
 */
#include "desktop/oauth_request.h"

#include <gtest/gtest.h>

#include <string>

namespace vantrel::desktop {
namespace {

// Decoding works on characters, not bytes, and an escape claims the two characters after "%" even
// when they are not digits. In "%%41" the first "%" claims "%4", which is no number and is kept,
// and the "1" follows as plain text; the result is therefore not "%A". In "é%é" the "é" counts as
// one character although it is two bytes in UTF-8, so one digit is missing and a "0" is added.
TEST(OAuthRequestTest, DecodesFormValues) {
    // A missing digit is filled with "0" before the parse: "%4" is read as "%40", which is 0x40 or
    // "@". "%z" becomes "%z0", fails to parse and is kept with the added zero. "%C3%A9" gives two
    // characters, not the single "é" a UTF-8 decoder would give.
    const std::pair<std::string, std::string> cases[] = {
        {"a+b%20c", "a b c"},
        {"plain", "plain"},
        {"%zz", "%zz"},               // not hexadecimal: kept as written
        {"%4", "@"},                  // the missing digit counts as 0
        {"%", std::string(1, '\0')},  // both missing
        {"%z", "%z0"},
        {"%C3%A9", "\u00C3\u00A9"},  // each escape is one character of its own
        {"%+4", "\x04"},             // a sign, as an unsigned parse takes it
        {"%%41", "%%41"},
        {"%41%42", "AB"},
        {"é%é", "é%é0"},  // not digits: kept, the missing one as 0
        {"%e9", "\u00E9"},
    };
    for (const auto& [text, decoded] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(decode_form_value(text), decoded);
    }
}

// The path is compared by its beginning only, so "/callbackfoo" still counts as a callback. The
// parameter name is case-sensitive, the last of several tokens wins, and an empty value is the
// same as no token. A callback without a token keeps the kind Callback, so callers have to test
// the token separately.
TEST(OAuthRequestTest, ReadsWhatEachRequestAsks) {
    using Kind = OAuthRequest::Kind;
    // The leading line break ends the request line and the trailing blank line ends the headers.
    // "GET" + host therefore has a request line of one word and is refused, while "GET /" + host
    // has a path and is accepted without an HTTP version.
    const std::string host = "\r\nHost: 127.0.0.1:5555\r\n\r\n";
    struct Case {
        std::string text;
        Kind kind;
        std::optional<std::string> token;
    };
    // The Host header must name a loopback host together with the listener's own port: 5556, a
    // missing port, another name or no Host at all is refused. A second Host that disagrees
    // refuses the request even though the first one matched. Upper case, extra blanks and bare
    // "\n" line ends are tolerated.
    const Case cases[] = {
        {"GET /callback?token=abc HTTP/1.1" + host, Kind::Callback, "abc"},
        {"GET /callback?token=a+b%20c HTTP/1.1" + host, Kind::Callback, "a b c"},
        {"GET /callback?code=x HTTP/1.1" + host, Kind::Callback, std::nullopt},
        {"GET /callback?token=1&token=2 HTTP/1.1" + host, Kind::Callback, "2"},
        {"GET /callback?token HTTP/1.1" + host, Kind::Callback, std::nullopt},  // empty: no token
        {"GET /callback?token= HTTP/1.1" + host, Kind::Callback, std::nullopt},
        {"GET /callback?Token=x HTTP/1.1" + host, Kind::Callback, std::nullopt},
        {"GET /callback?a=1?token=x HTTP/1.1" + host, Kind::Callback, std::nullopt},  // a second "?" ends the query
        {"GET /callbackfoo?token=x HTTP/1.1" + host, Kind::Callback, "x"},
        {"GET /callback/more?token=y HTTP/1.1" + host, Kind::Callback, "y"},
        {"GET\u00A0/callback?token=z\u3000HTTP/1.1" + host, Kind::Callback, "z"},  // Unicode blanks split too
        {"GET /callback?token=a HTTP/1.1\nhost:  LOCALHOST:5555 \n\n", Kind::Callback, "a"},
        {"GET /favicon.ico HTTP/1.1" + host, Kind::NotCallback, std::nullopt},
        {"GET /" + host, Kind::NotCallback, std::nullopt},
        {"GET" + host, Kind::Refused, std::nullopt},
        {"", Kind::Refused, std::nullopt},
        {"POST /callback?token=a HTTP/1.1" + host, Kind::Refused, std::nullopt},
        {"get /callback?token=a HTTP/1.1" + host, Kind::Refused, std::nullopt},
        {"GET /callback?token=a HTTP/1.1\r\nHost: 127.0.0.1:5556\r\n\r\n", Kind::Refused, std::nullopt},
        {"GET /callback?token=a HTTP/1.1\r\nHost: evil.example:5555\r\n\r\n", Kind::Refused, std::nullopt},
        {"GET /callback?token=a HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", Kind::Refused, std::nullopt},
        {"GET /callback?token=a HTTP/1.1\r\n\r\n", Kind::Refused, std::nullopt},
        {"GET /callback?token=a HTTP/1.1\r\nHost: 127.0.0.1:5555\r\nHost: evil.example\r\n\r\n", Kind::Refused,
         std::nullopt},
        // Only the headers count, not a "Host:" in a body after them.
        {"GET /callback?token=a HTTP/1.1\r\n\r\nHost: 127.0.0.1:5555\r\n", Kind::Refused, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // 5555 is the port every accepted Host above carries. The empty origin list has no effect
        // here, because none of these cases sends an Origin or a Referer.
        const OAuthRequest request = read_oauth_request(c.text, 5555, {});
        EXPECT_EQ(request.kind, c.kind);
        EXPECT_EQ(request.token, c.token);
    }
}

// A callback is taken only as the browser's navigation from the sign-in
// pages: what another page's image, script, fetch or frame sends, or a
// navigation from another site, is refused and its token not read.
TEST(OAuthRequestTest, ACallbackIsTakenOnlyAsANavigationFromTheSignInPages) {
    using Kind = OAuthRequest::Kind;
    // Header addresses are compared with this entry as whole origins, so scheme, host and port
    // must all agree. An upper-case host with ":443" still matches, since case and the default
    // port are normalised away; "http" or port 8443 does not.
    const std::string origins[] = {"https://api.vantrel.app"};
    // Both fetch headers in their accepted form. Cases that start from this text pass those two
    // checks, so the outcome depends on the header added after it.
    const std::string navigation = "Sec-Fetch-Dest: document\r\nSec-Fetch-Mode: navigate\r\n";
    struct Case {
        std::string headers;
        Kind kind;
        // Name of the header that caused the refusal, empty for an accepted callback.
        std::string_view refused_by;
    };
    // An absent header passes, but one that is present and empty is refused. When a header is
    // repeated, each occurrence must pass: "document" followed by "image" is refused. If several
    // headers fail, the fetch destination is named ahead of the mode and the Origin, as the first
    // image case and the script case show.
    const Case cases[] = {
        {"", Kind::Callback, ""},  // no Sec-Fetch-*, no Origin, no Referer: a program, an older browser
        {navigation, Kind::Callback, ""},
        {navigation + "Sec-Fetch-Site: cross-site\r\nSec-Fetch-User: ?1\r\n", Kind::Callback, ""},
        {"sec-fetch-dest: Document\r\nsec-fetch-mode: NAVIGATE\r\n", Kind::Callback, ""},
        {navigation + "Referer: https://api.vantrel.app/auth/google/callback?code=1\r\n", Kind::Callback, ""},
        {navigation + "Referer: https://API.vantrel.app:443/\r\n", Kind::Callback, ""},
        {navigation + "Origin: https://api.vantrel.app\r\n", Kind::Callback, ""},
        {"Sec-Fetch-Dest: document\r\n", Kind::Callback, ""},
        // A hostile page's <img>, <script>, fetch and <iframe>.
        {"Origin: https://evil.example\r\nSec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: no-cors\r\n"
         "Sec-Fetch-Dest: image\r\n",
         Kind::RefusedCallback, "Sec-Fetch-Dest"},
        {"Sec-Fetch-Dest: image\r\n", Kind::RefusedCallback, "Sec-Fetch-Dest"},
        {"Sec-Fetch-Dest: script\r\nSec-Fetch-Mode: no-cors\r\n", Kind::RefusedCallback, "Sec-Fetch-Dest"},
        {"Sec-Fetch-Dest: empty\r\nSec-Fetch-Mode: cors\r\n", Kind::RefusedCallback, "Sec-Fetch-Dest"},
        {"Sec-Fetch-Dest: iframe\r\nSec-Fetch-Mode: navigate\r\n", Kind::RefusedCallback, "Sec-Fetch-Dest"},
        {"Sec-Fetch-Dest: document\r\nSec-Fetch-Dest: image\r\n", Kind::RefusedCallback, "Sec-Fetch-Dest"},
        {"Sec-Fetch-Dest:\r\n", Kind::RefusedCallback, "Sec-Fetch-Dest"},
        {"Sec-Fetch-Mode: no-cors\r\n", Kind::RefusedCallback, "Sec-Fetch-Mode"},
        {"Sec-Fetch-Dest: document\r\nSec-Fetch-Mode: cors\r\n", Kind::RefusedCallback, "Sec-Fetch-Mode"},
        // A navigation from another site.
        {navigation + "Referer: https://evil.example/page\r\n", Kind::RefusedCallback, "Referer"},
        {navigation + "Referer: https://api.vantrel.app.evil.example/\r\n", Kind::RefusedCallback, "Referer"},
        {navigation + "Referer: https://api.vantrel.app@evil.example/\r\n", Kind::RefusedCallback, "Referer"},
        {navigation + "Referer: http://api.vantrel.app/\r\n", Kind::RefusedCallback, "Referer"},
        {navigation + "Referer: https://api.vantrel.app:8443/\r\n", Kind::RefusedCallback, "Referer"},
        {navigation + "Referer: about:blank\r\n", Kind::RefusedCallback, "Referer"},
        {navigation + "Referer: \r\n", Kind::RefusedCallback, "Referer"},
        {navigation + "Origin: null\r\n", Kind::RefusedCallback, "Origin"},
        {navigation + "Origin: https://evil.example\r\nReferer: https://api.vantrel.app/\r\n", Kind::RefusedCallback,
         "Origin"},
        {navigation + "Referer: https://api.vantrel.app/\r\nReferer: https://evil.example/\r\n", Kind::RefusedCallback,
         "Referer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.headers);
        // Each entry in c.headers ends with its own line break, so the final "\r\n" forms the
        // blank line that closes the headers, also when c.headers is empty.
        const std::string text = "GET /callback?token=abc HTTP/1.1\r\nHost: 127.0.0.1:5555\r\n" + c.headers + "\r\n";
        const OAuthRequest request = read_oauth_request(text, 5555, origins);
        EXPECT_EQ(request.kind, c.kind);
        EXPECT_EQ(request.refused_by, c.refused_by);
        // The URL carries "abc" in every case, so an empty token on a refusal shows that it was
        // withheld, not that it was missing.
        EXPECT_EQ(request.token, c.kind == Kind::Callback ? std::optional<std::string>("abc") : std::nullopt);
    }
    // Without a sign-in origin, any Origin or Referer is refused.
    EXPECT_EQ(read_oauth_request("GET /callback?token=a HTTP/1.1\r\nHost: 127.0.0.1:5555\r\nReferer: "
                                 "https://api.vantrel.app/\r\n\r\n",
                                 5555, {})
                  .kind,
              Kind::RefusedCallback);
    // Other paths are not callbacks: the icon request of a page keeps its 204.
    EXPECT_EQ(read_oauth_request("GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1:5555\r\nSec-Fetch-Dest: image\r\n\r\n",
                                 5555, origins)
                  .kind,
              Kind::NotCallback);
}

// An origin is reduced to scheme, host and port: path, query and fragment are dropped, letters are
// lowered, and a port goes only when it is the default of its own scheme, 443 for https and 80 for
// http. An IPv6 host keeps its brackets, which separate its colons from the one before the port.
// User information, another scheme or an empty host gives no origin at all.
TEST(OAuthRequestTest, TheOriginOfAHeaderAddress) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"https://api.vantrel.app", "https://api.vantrel.app"},
        {"https://api.vantrel.app/auth?x=1", "https://api.vantrel.app"},
        {"HTTPS://Api.Vantrel.App:443/", "https://api.vantrel.app"},
        {"http://127.0.0.1:8080/x", "http://127.0.0.1:8080"},
        {"http://127.0.0.1:80/x", "http://127.0.0.1"},
        {"https://[::1]:8443#f", "https://[::1]:8443"},
        {"https://u@host/", std::nullopt},
        {"ftp://host/", std::nullopt},
        {"null", std::nullopt},
        {"https:///path", std::nullopt},
        {"https://:443/", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [url, origin] : cases) {
        SCOPED_TRACE(url);
        EXPECT_EQ(header_origin(url), origin);
    }
}

TEST(OAuthRequestTest, TheLoggedRequestHasNoTokenAndEndsOnACharacter) {
    // Every "token=" value is masked, in the headers as well as in the request line, and the
    // parameters around it stay readable.
    EXPECT_EQ(request_for_log("GET /callback?code=1&token=s3cr3t&x=2 HTTP/1.1\r\nReferer: http://a/?token=s3cr3t\r\n"),
              "GET /callback?code=1&token=***&x=2 HTTP/1.1\r\nReferer: http://a/?token=***\r\n");
    // An empty value has nothing to hide, so no mask is written and the log still shows that the
    // token was empty.
    EXPECT_EQ(request_for_log("GET /callback?token= HTTP/1.1"), "GET /callback?token= HTTP/1.1");
    // The mask covers what the reader takes as the token, a raw "#" included.
    EXPECT_EQ(
        read_oauth_request("GET /callback?token=abc#def HTTP/1.1\r\nHost: 127.0.0.1:5555\r\n\r\n", 5555, {}).token,
        "abc#def");
    EXPECT_EQ(request_for_log("GET /callback?token=abc#def HTTP/1.1\r\n"), "GET /callback?token=*** HTTP/1.1\r\n");
    // A value ends at "&", at "?" or at a blank, but not at "#". Here "a#b" stops at "&", "c#d" at
    // the second "?" and "e" at the space, which gives three masks.
    EXPECT_EQ(request_for_log("GET /callback?token=a#b&token=c#d?token=e HTTP/1.1"),
              "GET /callback?token=***&token=***?token=*** HTTP/1.1");
    EXPECT_EQ(request_for_log("GET\t/callback?x=1&token=s#3\tHTTP/1.1"), "GET\t/callback?x=1&token=***\tHTTP/1.1");

    // Cut at 200 bytes: a token running past the cut is masked all the same.
    const std::string long_token = "GET /callback?token=" + std::string(400, 'k');
    // The part before the value is 20 bytes long, so the whole text has 420 and the value crosses
    // byte 200. Nothing follows the token, so the end of the text has to close the value too.
    EXPECT_EQ(request_for_log(long_token), "GET /callback?token=***");

    // 199 ASCII bytes, then "é" across the 200th byte: cut before it.
    const std::string text = std::string(199, 'a') + "é" + "rest";
    // "é" takes two bytes in UTF-8, here the 200th and 201st. Keeping only the first would leave a
    // broken character, so the result stops at 199 bytes.
    EXPECT_EQ(request_for_log(text), std::string(199, 'a'));
    const std::string exact = std::string(198, 'a') + "é" + "rest";
    // With 198 letters the "é" fills bytes 199 and 200 exactly, so it is kept: the limit is
    // inclusive.
    EXPECT_EQ(request_for_log(exact), std::string(198, 'a') + "é");
}

}  // namespace
}  // namespace vantrel::desktop
