#pragma once
// The pages the sign-in listener answers a browser's callback with, and the
// replies that carry them.

#include <string>
#include <string_view>

namespace vantrel::desktop {

// "HTTP/1.1 400 Bad Request" with no body: a request we do not answer.
inline constexpr std::string_view kOAuthEmptyBadRequest = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
// "HTTP/1.1 204 No Content": any path other than the callback.
inline constexpr std::string_view kOAuthNoContent = "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n";

// The page of a signed-in callback, with the logo inside as a data URL
// (built on first use, then kept).
const std::string& oauth_success_page();
// The page of a callback without a token.
std::string_view oauth_error_page();

// "HTTP/1.1 400 Bad Request" with a one-line plain text: a callback that is
// not the browser's navigation from the sign-in pages.
std::string oauth_refused_reply();

// A whole reply: the status line ("200 OK"), the HTML headers with the
// page's byte length, and the page.
std::string oauth_page_reply(std::string_view status, std::string_view page);

}  // namespace vantrel::desktop
