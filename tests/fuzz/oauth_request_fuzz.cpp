// The bytes a browser sends the sign-in listener.

#include <string>

#include "desktop/oauth_request.h"
#include "fuzz_support.h"

// Puts the same bytes through the request reader, the log formatter and the form decoder. It traps
// when a request that is no callback carries a token, when a token is empty, or when the log text
// shows one.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vantrel;
    const std::string_view text = fuzz::as_text(data, size);
    const std::string origins[] = {"https://api.vantrel.app"};
    const auto request = desktop::read_oauth_request(text, 5555, origins);
    if (request.kind != desktop::OAuthRequest::Kind::Callback && request.token) __builtin_trap();
    const std::string logged = desktop::request_for_log(text);
    // Whatever follows "token=" in the log is a mask, or nothing.
    for (auto key = logged.find("token="); key != std::string::npos; key = logged.find("token=", key + 1)) {
        // The key is six characters long; one that ends the log gives value == logged.size(),
        // which the size test accepts before anything is indexed.
        const std::size_t value = key + 6;
        if (value < logged.size() && std::string_view("*&? \t\r\n").find(logged[value]) == std::string_view::npos)
            __builtin_trap();
    }
    if (request.token && request.token->empty()) __builtin_trap();
    (void)desktop::decode_form_value(text);
    return 0;
}
