#pragma once
// The files whose bytes a page receives as the reply to its call. A command
// hands over the file it checked and opened; the page is answered with an
// address of the application origin that names it by a token of 128 random
// bits, and fetches the bytes from there once: they stream from the file to
// the page without passing through the program's memory or a JSON text.
//
// A file nobody fetched is closed after kFileReplyLifetime, or as soon as
// kMaxHeldFileReplies newer ones wait.

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/dispatcher.h"
#include "shell/bridge/bridge_secret.h"

namespace vantrel::shell {

// Under the application origin: kFileReplyPath followed by the token.
inline constexpr std::string_view kFileReplyPath = "/.vantrel/file-reply/";
inline constexpr std::chrono::seconds kFileReplyLifetime{60};
inline constexpr std::size_t kMaxHeldFileReplies = 8;

// The address a page fetches the file of `token` from.
std::string file_reply_url(std::string_view token);
// The token of a file-reply address; none for any other URL.
std::optional<std::string_view> file_reply_token(std::string_view url);

class FileReplies {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    explicit FileReplies(Clock clock = [] { return std::chrono::steady_clock::now(); }) : clock_(std::move(clock)) {}

    // Any thread. Keeps the file; gives its token, or why it could not.
    std::expected<std::string, std::string> hold(commands::FileBytes file);
    // Any thread. The file of that token, once; none when it is unknown,
    // was taken already or has expired.
    std::optional<commands::FileBytes> take(std::string_view token);
    // How many files wait to be fetched.
    std::size_t held() const;

private:
    struct Held {
        BridgeSecret token;
        commands::FileBytes file;
        std::chrono::steady_clock::time_point since;
    };
    void drop_expired(std::chrono::steady_clock::time_point now);

    Clock clock_;
    mutable std::mutex mutex_;
    std::vector<Held> held_;  // oldest first
};

}  // namespace vantrel::shell
