#include "desktop/oauth_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "app/base64.h"
#include "desktop/signin_logo.h"

namespace vantrel::desktop {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// Gives the listener the readings it is scripted to see, one per call, then
// the last one for ever; sleeps are not its business.
class ScriptedClock final : public app::TaskClock {
public:
    explicit ScriptedClock(std::vector<milliseconds> since_start) : readings_(std::move(since_start)) {}
    std::chrono::steady_clock::time_point now() override {
        std::lock_guard lock(mutex_);
        const auto reading = readings_[std::min(next_++, readings_.size() - 1)];
        return base_ + reading;
    }
    bool sleep_until(std::stop_token, std::chrono::steady_clock::time_point) override { return false; }

private:
    std::mutex mutex_;
    std::chrono::steady_clock::time_point base_ = std::chrono::steady_clock::time_point() + 1000h;
    std::vector<milliseconds> readings_;
    std::size_t next_ = 0;
};

// A connected socket to 127.0.0.1:port, or -1 with errno set.
platform::UniqueFd connect_to(std::uint16_t port) {
    platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return {};
    return fd;
}

bool refuses_connections(std::uint16_t port) {
    auto fd = connect_to(port);
    return !fd && errno == ECONNREFUSED;
}

// Everything the peer sends until it closes (5 s at most).
std::string read_until_closed(int fd) {
    std::string text;
    char buffer[65536];
    while (true) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 5000) <= 0) return text + "<no end>";
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) return text;
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

std::string http_exchange(std::uint16_t port, const std::string& request) {
    auto fd = connect_to(port);
    if (!fd) return "<refused>";
    (void)!::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL);
    return read_until_closed(fd.get());
}

struct Bound {
    platform::LoopbackListener listener;
    std::uint16_t port;
};
Bound bind_listener() {
    auto listener = platform::LoopbackListener::bind_any_port();
    if (!listener) throw std::runtime_error(listener.error().text());
    auto port = listener->port();
    if (!port) throw std::runtime_error(port.error().text());
    return {std::move(*listener), *port};
}

// With no connection at all the listener ends once more than 300 s have
// passed, its wait bounded by the time left (a wait of the whole 300 s would
// hang this test), and its port is closed.
TEST(OAuthListenerTest, EndsAfterItsLifetimeWithoutAConnection) {
    const std::vector<std::vector<milliseconds>> scripts = {
        {0ms, 299'990ms, 300'001ms},
        {0ms, 300'000ms, 300'001ms},  // exactly 300 s is not more than 300 s: one more, empty wait
    };
    for (const auto& script : scripts) {
        ScriptedClock clock(script);
        OAuthListenerSettings settings;
        settings.clock = &clock;
        settings.deliver_token = [](const std::string&) { ADD_FAILURE() << "no token was sent"; };
        auto [listener, port] = bind_listener();
        const auto started = std::chrono::steady_clock::now();
        serve_oauth_callback(listener, port, settings, {});
        EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
        EXPECT_TRUE(refuses_connections(port));
    }
}

// A connection that sends nothing is waited for at most until the end of
// the listener's lifetime, not for its whole read time-out.
TEST(OAuthListenerTest, ASilentConnectionDoesNotHoldItPastItsLifetime) {
    ScriptedClock clock({0ms, 299'900ms, 299'950ms, 300'001ms});
    OAuthListenerSettings settings;
    settings.clock = &clock;
    settings.read_timeout = 10s;
    auto [listener, port] = bind_listener();
    auto silent = connect_to(port);
    ASSERT_TRUE(silent);
    const auto started = std::chrono::steady_clock::now();
    serve_oauth_callback(listener, port, settings, {});
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    EXPECT_TRUE(refuses_connections(port));
    EXPECT_EQ(read_until_closed(silent.get()), "");  // closed unanswered
}

// The whole sign-in on the real clock: a silent connection is closed after
// the read time-out, the callback with a token gets the success page, the
// token reaches the page, the main window is brought forward once, and the
// port is closed by the time the browser has its page.
TEST(OAuthListenerTest, ACallbackWithATokenEndsTheSignIn) {
    std::mutex mutex;
    std::vector<std::string> delivered;
    std::atomic<int> presented = 0;
    OAuthListenerSettings settings;
    settings.read_timeout = 150ms;
    settings.deliver_token = [&](const std::string& token) {
        std::lock_guard lock(mutex);
        delivered.push_back(token);
    };
    settings.present_main_window = [&] { ++presented; };
    auto [listener, port] = bind_listener();
    std::jthread server(
        [&, port = port](std::stop_token stop) { serve_oauth_callback(listener, port, settings, stop); });

    auto silent = connect_to(port);
    ASSERT_TRUE(silent);
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    const std::string reply = http_exchange(port, "GET /callback?token=a+b%20c HTTP/1.1\r\n" + host + "\r\n");
    EXPECT_EQ(read_until_closed(silent.get()), "");

    const std::string page_start = "\r\n\r\n";
    const auto body_at = reply.find(page_start);
    ASSERT_NE(body_at, std::string::npos) << reply;
    const std::string body = reply.substr(body_at + page_start.size());
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=UTF-8\r\nContent-Length: " +
                                  std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n"))
        << reply.substr(0, body_at);
    EXPECT_NE(body.find("data:image/png;base64," + app::base64_encode(signin_logo_png()) + "\""), std::string::npos);
    EXPECT_EQ(body.find("__LOGO_DATA_URL__"), std::string::npos);
    EXPECT_TRUE(refuses_connections(port));

    server.join();
    EXPECT_EQ(delivered, std::vector<std::string>{"a b c"});
    EXPECT_EQ(presented, 1);
}

// A browser may send the request line and the headers apart, and other
// connections may sit silent: the callback is still answered and its token
// delivered, well before the read time-out of a silent connection (10 s
// each, which once queued up as 30 s for three).
TEST(OAuthListenerTest, ASplitCallbackBehindSilentConnectionsStillSignsIn) {
    struct Case {
        const char* name;
        int silent;
        bool split;
    };
    const Case cases[] = {
        {"request line and headers apart", 0, true},
        {"three silent connections first", 3, false},
        {"more silent connections than are served at once", 12, false},
        {"split behind silent connections", 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mutex mutex;
        std::vector<std::string> delivered;
        OAuthListenerSettings settings;
        settings.read_timeout = 10s;
        settings.deliver_token = [&](const std::string& token) {
            std::lock_guard lock(mutex);
            delivered.push_back(token);
        };
        auto [listener, port] = bind_listener();
        std::jthread server(
            [&, port = port](std::stop_token stop) { serve_oauth_callback(listener, port, settings, stop); });

        std::vector<platform::UniqueFd> silent;
        for (int i = 0; i < c.silent; ++i) {
            silent.push_back(connect_to(port));
            ASSERT_TRUE(silent.back());
        }
        const auto started = std::chrono::steady_clock::now();
        auto browser = connect_to(port);
        ASSERT_TRUE(browser);
        const int one = 1;
        ::setsockopt(browser.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        const std::string line = "GET /callback?token=t%231 HTTP/1.1\r\n";
        const std::string headers = "Host: 127.0.0.1:" + std::to_string(port) + "\r\nAccept: */*\r\n\r\n";
        if (c.split) {
            ASSERT_EQ(::send(browser.get(), line.data(), line.size(), MSG_NOSIGNAL), static_cast<ssize_t>(line.size()));
            // Long enough for the listener to have read the first segment alone.
            std::this_thread::sleep_for(200ms);
            ASSERT_EQ(::send(browser.get(), headers.data(), headers.size(), MSG_NOSIGNAL),
                      static_cast<ssize_t>(headers.size()));
        } else {
            const std::string whole = line + headers;
            ASSERT_EQ(::send(browser.get(), whole.data(), whole.size(), MSG_NOSIGNAL),
                      static_cast<ssize_t>(whole.size()));
        }
        const std::string reply = read_until_closed(browser.get());
        EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 OK\r\n")) << reply.substr(0, 80);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
        server.join();
        EXPECT_EQ(delivered, std::vector<std::string>{"t#1"});
        for (const auto& fd : silent) EXPECT_EQ(read_until_closed(fd.get()), "");
    }
}

// Only the sign-in started last can complete; stopping the listeners (at
// shutdown) closes the running one at once.
TEST(OAuthListenerTest, ANewListenerClosesTheEarlierOne) {
    OAuthListenerSettings settings;
    settings.deliver_token = [](const std::string&) {};
    auto listeners = std::make_unique<OAuthListeners>(settings);
    auto first = listeners->start_oauth_listener();
    ASSERT_TRUE(first) << first.error();
    auto second = listeners->start_oauth_listener();
    ASSERT_TRUE(second) << second.error();
    EXPECT_NE(*first, *second);
    EXPECT_TRUE(refuses_connections(*first));
    const std::string host = "Host: localhost:" + std::to_string(*second) + "\r\n";
    EXPECT_EQ(http_exchange(*second, "GET /favicon.ico HTTP/1.1\r\n" + host + "\r\n"),
              "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n");

    const auto stopping = std::chrono::steady_clock::now();
    listeners.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 2s);
    EXPECT_TRUE(refuses_connections(*second));
}

}  // namespace
}  // namespace vantrel::desktop
