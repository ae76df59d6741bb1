#pragma once
// The sign-in loop-back listener: an HTTP listener on 127.0.0.1 that the
// browser is sent back to once the user has signed in. It answers the
// browser, hands the token to the page ("oauth-callback"), brings the main
// window forward and ends; without a token it ends after 300 s.
//
// Up to eight connections at once, each read until the end of its headers
// (8,192 bytes at most, for at most 10 s from its accept), answered once,
// closed; a ninth closes the one that has waited longest, so that silent
// connections cannot hold the listener. Only a GET naming this listener as
// its Host is answered. The token is never printed: the logged request has
// it masked.
//
// A callback is taken only as the browser's own top-level navigation (see
// read_oauth_request): a web page's image, script, fetch or frame, or a
// navigation whose Origin or Referer names another site than the sign-in
// pages, gets a plain 400 and the listener goes on. There is no state value
// to tie the callback to the sign-in the user started: the sign-in address
// ("/auth/google?desktop_port=N", "/auth/proconnect?desktop_port=N") hands
// the backend only the port, and its redirect back carries only the token.
// So any process of this machine that finds the port can deliver a token
// while the listener runs, and so can a page that opens the callback as a
// top-level navigation without a Referer.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "app/tasks.h"
#include "platform/loopback_listener.h"

namespace vantrel::desktop {

inline constexpr std::chrono::seconds kOAuthListenerLifetime{300};
inline constexpr std::chrono::seconds kOAuthReadTimeout{10};
inline constexpr std::size_t kOAuthRequestBufferBytes = 8192;
inline constexpr std::size_t kOAuthMaxConnections = 8;

struct OAuthListenerSettings {
    // Hands the token to the page (by default the event "oauth-callback").
    std::function<void(const std::string& token)> deliver_token;
    // Brings the main window to the front; nothing without windows.
    std::function<void()> present_main_window;
    // How long one connection may take to send its request's headers; one
    // that sent nothing by then is closed unanswered.
    std::chrono::milliseconds read_timeout = kOAuthReadTimeout;
    // The clock the 300 s go by.
    app::TaskClock* clock = &app::steady_task_clock();
    // The origins the browser may come back from: the backend's, whose
    // sign-in pages send it here (an Origin or Referer naming another one is
    // refused).
    std::vector<std::string> sign_in_origins;
};

// Serves `listener` until a token came, 300 s passed, accepting failed or
// stop was requested; the listening socket is closed when it returns.
void serve_oauth_callback(platform::LoopbackListener& listener, std::uint16_t port,
                          const OAuthListenerSettings& settings, std::stop_token stop);

// Starts listeners, one at a time: a new one closes the one before it, so
// that only the sign-in the user started last can complete.
class OAuthListeners {
public:
    explicit OAuthListeners(OAuthListenerSettings settings) : settings_(std::move(settings)) {}
    // Stops the running listener.
    ~OAuthListeners();

    // Binds a new listener, prints its port, stops the earlier one (its port
    // is closed on return) and serves the new one on a task of its own.
    // Fails with "Impossible de démarrer le serveur OAuth local: {}" or
    // "Impossible de lire le port: {}".
    std::expected<std::uint16_t, std::string> start_oauth_listener();

private:
    OAuthListenerSettings settings_;
    std::mutex mutex_;
    std::optional<app::TaskHandle> running_;
};

}  // namespace vantrel::desktop
