// Serves the test folder's asset table over HTTP on 127.0.0.1 with the very
// function that answers the program's application origin, so that outside
// tools (curl, a browser) can check what the origin answers.
//
//   asset_http_server [--corrupt PATH]... [--without PATH]...
//
// Prints the port it listens on as one line, then serves one request per
// connection, each connection on a thread of its own (a browser's idle
// preconnection must not hold the others up), until it is stopped. --corrupt replaces the stream of PATH by
// bytes that do not decode; --without leaves PATH out of the table.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "config/asset_request.h"
#include "config/embedded_assets.h"
#include "support/fixture_dist.h"

namespace {

std::string reason_of(int status) { return status == 200 ? "OK" : "Internal Server Error"; }

// The request target of "GET /path HTTP/1.1", or nothing.
std::string read_request_target(int connection) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        const ssize_t got = ::read(connection, buffer, sizeof buffer);
        if (got <= 0) break;
        request.append(buffer, static_cast<std::size_t>(got));
    }
    const std::size_t first = request.find(' ');
    const std::size_t second = first == std::string::npos ? first : request.find(' ', first + 1);
    if (second == std::string::npos) return {};
    return request.substr(first + 1, second - first - 1);
}

void send_all(int connection, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // A browser that drops the connection (a page left mid-load) must not
        // end the server with SIGPIPE: the write just fails.
        const ssize_t put = ::send(connection, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (put <= 0) return;
        sent += static_cast<std::size_t>(put);
    }
}

void answer(int connection, const vantrel::config::AssetTable& table) {
    const std::string target = read_request_target(connection);
    if (target.empty()) return;
    const vantrel::config::AssetResponse response = vantrel::config::answer_asset_request(table, target);
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + reason_of(response.status) + "\r\n";
    head += "Content-Type: " + response.content_type + "\r\n";
    head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    if (response.content_security_policy)
        head += "Content-Security-Policy: " + *response.content_security_policy + "\r\n";
    head += "Access-Control-Allow-Origin: " + response.access_control_allow_origin + "\r\n";
    head += "Connection: close\r\n\r\n";
    send_all(connection, head + response.body);
}

}  // namespace

int main(int argc, char** argv) {
    // Whoever reads this server's output may stop reading; it goes on serving.
    std::signal(SIGPIPE, SIG_IGN);
    vantrel::testing::TableVariant variant(vantrel::config::embedded_asset_table());
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--corrupt") {
            variant.with_stream(argv[i + 1], "\x1b\x2a not a Brotli stream");
        } else if (option == "--without") {
            variant.without(argv[i + 1]);
        } else {
            std::cerr << "usage: asset_http_server [--corrupt PATH]... [--without PATH]...\n";
            return 2;
        }
    }

    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, SOMAXCONN) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("asset_http_server");
        return 1;
    }
    std::cout << ntohs(address.sin_port) << std::endl;
    const vantrel::config::AssetTable& table = variant.table();
    for (;;) {
        const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        // A connection that never sends its request is given up after a while.
        const timeval patience{.tv_sec = 30, .tv_usec = 0};
        ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        std::thread([connection, &table] {
            answer(connection, table);
            ::close(connection);
        }).detach();
    }
}
