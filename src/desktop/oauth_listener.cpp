#include "desktop/oauth_listener.h"

#include <algorithm>
#include <array>
#include <system_error>

#include <fmt/format.h>

#include "app/console.h"
#include "app/event_sink.h"
#include "app/utf8_text.h"
#include "desktop/oauth_pages.h"
#include "desktop/oauth_request.h"

namespace vantrel::desktop {
namespace {

using std::chrono::milliseconds;

milliseconds at_least_zero(std::chrono::steady_clock::duration left) {
    return std::max(std::chrono::ceil<milliseconds>(left), milliseconds(0));
}

// A failed write ends the reply; the listener goes on as if it was sent.
void reply(platform::LoopbackConnection& connection, std::string_view bytes) { (void)connection.send_all(bytes); }

void deliver(const OAuthListenerSettings& settings, const std::string& token) {
    if (settings.deliver_token) settings.deliver_token(token);
    else emit_event("oauth-callback", token);
}

}  // namespace

void serve_oauth_callback(platform::LoopbackListener& listener, std::uint16_t port,
                          const OAuthListenerSettings& settings, std::stop_token stop) {
    app::TaskClock& clock = *settings.clock;
    const auto started = clock.now();
    const auto deadline = started + kOAuthListenerLifetime;
    std::array<std::uint8_t, kOAuthRequestBufferBytes> buffer{};
    while (!stop.stop_requested()) {
        const auto now = clock.now();
        if (now - started > kOAuthListenerLifetime) {
            app::print_out("[OAUTH] Timeout : aucun token reçu en 5 minutes");
            break;
        }
        auto accepted = listener.accept_within(at_least_zero(deadline - now), stop);
        if (!accepted) {
            app::print_out(fmt::format("[OAUTH] Erreur lors de l'acceptation de connexion: {}", accepted.error()));
            break;
        }
        // The wait ended without a connection: the deadline and stop decide.
        if (!*accepted) continue;
        platform::LoopbackConnection connection = std::move(**accepted);

        // A connection that stays silent is closed, at the latest when the
        // listener's time is up.
        const milliseconds read_wait = std::min(settings.read_timeout, at_least_zero(deadline - clock.now()));
        buffer.fill(0);
        auto received = connection.receive_once(buffer, read_wait, stop);
        if (!received || !*received || **received == 0) continue;

        std::string text(reinterpret_cast<const char*>(buffer.data()), **received);
        app::make_valid_utf8(text);
        app::print_out("[OAUTH] Requête reçue: " + request_for_log(text));

        const OAuthRequest request = read_oauth_request(text, port);
        if (request.kind == OAuthRequest::Kind::Refused) {
            reply(connection, kOAuthEmptyBadRequest);
            continue;
        }
        if (request.kind == OAuthRequest::Kind::NotCallback) {
            reply(connection, kOAuthNoContent);
            continue;
        }
        if (!request.token) {
            reply(connection, oauth_page_reply("400 Bad Request", oauth_error_page()));
            app::print_out("[OAUTH] ⚠️ Requête /callback sans token, on continue à écouter...");
            continue;
        }
        // The sign-in is done: no later connection is taken.
        listener.close();
        reply(connection, oauth_page_reply("200 OK", oauth_success_page()));
        { auto closed = std::move(connection); }
        app::print_out("[OAUTH] ✅ Token OAuth reçu, émission vers le frontend");
        deliver(settings, *request.token);
        if (settings.present_main_window) settings.present_main_window();
        return;
    }
    listener.close();
}

OAuthListeners::~OAuthListeners() {
    std::lock_guard lock(mutex_);
    if (running_) {
        running_->request_stop();
        running_->wait();
    }
}

std::expected<std::uint16_t, std::string> OAuthListeners::start_oauth_listener() {
    auto listener = platform::LoopbackListener::bind_any_port();
    if (!listener) return std::unexpected("Impossible de démarrer le serveur OAuth local: " + listener.error().text());
    auto port = listener->port();
    if (!port) return std::unexpected("Impossible de lire le port: " + port.error().text());
    app::print_out(fmt::format("[OAUTH] Serveur local démarré sur port {}", *port));

    std::lock_guard lock(mutex_);
    // Only the sign-in started last may complete: the earlier listener's
    // port is closed before this one is handed out.
    if (running_) {
        running_->request_stop();
        running_->wait();
        running_.reset();
    }
    auto shared = std::make_shared<platform::LoopbackListener>(std::move(*listener));
    try {
        running_ = app::spawn_named_task(
            "oauth-listener", [shared, port = *port, settings = settings_](std::stop_token stop) {
                serve_oauth_callback(*shared, port, settings, stop);
            });
    } catch (const std::system_error& error) {
        return std::unexpected(std::string("Impossible de démarrer le serveur OAuth local: ") + error.what());
    }
    return *port;
}

}  // namespace vantrel::desktop
