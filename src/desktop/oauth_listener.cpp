#include "desktop/oauth_listener.h"

#include <algorithm>
#include <array>
#include <deque>
#include <memory>
#include <span>
#include <system_error>
#include <vector>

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

namespace {

using Clock = std::chrono::steady_clock;

// A connection accepted and not answered yet: what it has sent so far, and
// until when it may send the rest.
struct Pending {
    platform::LoopbackConnection connection;
    std::string bytes;
    Clock::time_point read_deadline;
};

// Whether a request's headers are complete: the blank line after them.
bool headers_complete(std::string_view bytes) {
    return bytes.find("\r\n\r\n") != std::string_view::npos || bytes.find("\n\n") != std::string_view::npos;
}

enum class Answer { Continue, SignedIn };

// Answers one request; SignedIn once a callback brought a token, which is
// then delivered.
Answer answer(Pending& pending, platform::LoopbackListener& listener, std::uint16_t port,
              const OAuthListenerSettings& settings) {
    std::string text = std::move(pending.bytes);
    app::make_valid_utf8(text);
    app::print_out("[OAUTH] Requête reçue: " + request_for_log(text));

    const OAuthRequest request = read_oauth_request(text, port, settings.sign_in_origins);
    if (request.kind == OAuthRequest::Kind::Refused) {
        reply(pending.connection, kOAuthEmptyBadRequest);
        return Answer::Continue;
    }
    if (request.kind == OAuthRequest::Kind::RefusedCallback) {
        reply(pending.connection, oauth_refused_reply());
        app::print_out(
            fmt::format("[OAUTH] ⚠️ Requête /callback refusée (en-tête {}) : ce n'est pas la navigation du "
                        "navigateur depuis la page de connexion, on continue à écouter...",
                        request.refused_by));
        return Answer::Continue;
    }
    if (request.kind == OAuthRequest::Kind::NotCallback) {
        reply(pending.connection, kOAuthNoContent);
        return Answer::Continue;
    }
    if (!request.token) {
        reply(pending.connection, oauth_page_reply("400 Bad Request", oauth_error_page()));
        app::print_out("[OAUTH] ⚠️ Requête /callback sans token, on continue à écouter...");
        return Answer::Continue;
    }
    // The sign-in is done: no later connection is taken.
    listener.close();
    reply(pending.connection, oauth_page_reply("200 OK", oauth_success_page()));
    { auto closed = std::move(pending.connection); }
    app::print_out("[OAUTH] ✅ Token OAuth reçu, émission vers le frontend");
    deliver(settings, *request.token);
    if (settings.present_main_window) settings.present_main_window();
    return Answer::SignedIn;
}

// Reads what `pending` has sent; true when its request is complete (the
// headers' end, the size bound or the peer's end), or the read failed and
// the connection is to be dropped (its bytes then empty).
bool read_more(Pending& pending) {
    std::array<std::uint8_t, 2048> chunk{};
    const std::size_t room = kOAuthRequestBufferBytes - pending.bytes.size();
    auto got = pending.connection.receive_available(std::span(chunk.data(), std::min(room, chunk.size())));
    if (!got) {
        pending.bytes.clear();
        return true;
    }
    if (!*got) return false;  // nothing after all
    if (**got == 0) return true;
    pending.bytes.append(reinterpret_cast<const char*>(chunk.data()), **got);
    return headers_complete(pending.bytes) || pending.bytes.size() >= kOAuthRequestBufferBytes;
}

}  // namespace

void serve_oauth_callback(platform::LoopbackListener& listener, std::uint16_t port,
                          const OAuthListenerSettings& settings, std::stop_token stop) {
    app::TaskClock& clock = *settings.clock;
    const auto started = clock.now();
    const auto deadline = started + kOAuthListenerLifetime;
    // Oldest first.
    std::deque<Pending> pending;
    std::vector<int> fds;
    while (!stop.stop_requested()) {
        const auto now = clock.now();
        if (now - started > kOAuthListenerLifetime) {
            app::print_out("[OAUTH] Timeout : aucun token reçu en 5 minutes");
            break;
        }
        // A connection whose time is up is closed: answered with what it
        // sent, unanswered when it sent nothing.
        for (auto it = pending.begin(); it != pending.end();) {
            if (it->read_deadline > now) {
                ++it;
                continue;
            }
            if (!it->bytes.empty() && answer(*it, listener, port, settings) == Answer::SignedIn) return;
            it = pending.erase(it);
        }
        auto wake_at = deadline;
        for (const Pending& p : pending) wake_at = std::min(wake_at, p.read_deadline);

        fds.assign(1, listener.fd());
        for (const Pending& p : pending) fds.push_back(p.connection.fd());
        std::unique_ptr<bool[]> marks(new bool[fds.size()]);
        auto waited = platform::wait_any_readable(fds, std::span<bool>(marks.get(), fds.size()),
                                                  at_least_zero(wake_at - now), stop);
        if (!waited) {
            app::print_out(fmt::format("[OAUTH] Erreur lors de l'acceptation de connexion: {}", waited.error().text()));
            break;
        }
        if (*waited != platform::WaitEnd::Ready) continue;

        // The connections that sent something first, oldest first.
        std::size_t index = 1;
        for (auto it = pending.begin(); it != pending.end(); ++index) {
            if (!marks[index] || !read_more(*it)) {
                ++it;
                continue;
            }
            if (!it->bytes.empty() && answer(*it, listener, port, settings) == Answer::SignedIn) return;
            it = pending.erase(it);
        }
        if (!marks[0]) continue;
        auto accepted = listener.accept_within(milliseconds(0), stop);
        if (!accepted) {
            app::print_out(
                fmt::format("[OAUTH] Erreur lors de l'acceptation de connexion: {}", accepted.error().text()));
            break;
        }
        if (!*accepted) continue;
        // Silent connections cannot hold the listener: past the bound, the
        // one that has waited longest is closed unanswered.
        if (pending.size() == kOAuthMaxConnections) pending.pop_front();
        const auto read_deadline = std::min(clock.now() + settings.read_timeout, deadline);
        pending.push_back(Pending{std::move(**accepted), {}, read_deadline});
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
        running_ = app::spawn_named_task("oauth-listener",
                                         [shared, port = *port, settings = settings_](std::stop_token stop) {
                                             serve_oauth_callback(*shared, port, settings, stop);
                                         });
    } catch (const std::system_error& error) {
        return std::unexpected(std::string("Impossible de démarrer le serveur OAuth local: ") + error.what());
    }
    return *port;
}

}  // namespace vantrel::desktop
