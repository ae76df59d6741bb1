/*
 * Builds and parses the addresses that name a waiting file, and keeps the files in a list ordered
 * by age. hold() adds a file under a fresh token and take() moves it out; expiry happens only
 * inside these two calls, under the same mutex.
 */
#include "shell/bridge/file_replies.h"

#include <algorithm>

#include "config/web_origins.h"

namespace vantrel::shell {

std::string file_reply_url(std::string_view token) {
    return std::string(config::kAppOrigin) + std::string(kFileReplyPath) + std::string(token);
}

// The result points into the caller's text and must not outlive it.
std::optional<std::string_view> file_reply_token(std::string_view url) {
    if (!url.starts_with(config::kAppOrigin)) return std::nullopt;
    url.remove_prefix(config::kAppOrigin.size());
    if (!url.starts_with(kFileReplyPath)) return std::nullopt;
    url.remove_prefix(kFileReplyPath.size());
    if (url.empty()) return std::nullopt;
    return url;
}

// The caller holds mutex_. An entry aged exactly 60 seconds goes, one aged 59 stays.
void FileReplies::drop_expired(std::chrono::steady_clock::time_point now) {
    std::erase_if(held_, [&](const Held& held) { return now - held.since >= kFileReplyLifetime; });
}

std::expected<std::string, std::string> FileReplies::hold(commands::FileBytes file) {
    auto token = BridgeSecret::generate();
    if (!token) return std::unexpected("read failed: " + token.error());
    std::string text = token->text();
    std::scoped_lock lock(mutex_);
    const auto now = clock_();
    drop_expired(now);
    // Erasing one is enough: with 8 held, the oldest goes and the new file makes 8 again.
    if (held_.size() >= kMaxHeldFileReplies) held_.erase(held_.begin());
    held_.push_back(Held{std::move(*token), std::move(file), now});
    return text;
}

std::optional<commands::FileBytes> FileReplies::take(std::string_view token) {
    std::scoped_lock lock(mutex_);
    drop_expired(clock_());
    auto found = std::ranges::find_if(held_, [&](const Held& held) { return held.token.matches(token); });
    if (found == held_.end()) return std::nullopt;
    commands::FileBytes file = std::move(found->file);
    held_.erase(found);
    return file;
}

std::size_t FileReplies::held() const {
    std::scoped_lock lock(mutex_);
    return held_.size();
}

}  // namespace vantrel::shell
