#pragma once
// Shared pieces of the backend tests: real files, independent hashes, a
// self-signed certificate, and clients pointed at the stand-in backend.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

#include "backend/api_client.h"
#include "backend/backend_settings.h"
#include "platform/http_client.h"

namespace vantrel::testing {

// Writes `size` pseudo-random bytes (fixed seed) to `path`.
inline void write_random_file(const std::filesystem::path& path, std::size_t size, unsigned seed = 7) {
    std::ofstream out(path, std::ios::binary);
    std::mt19937_64 random(seed);
    std::string block(64 * 1024, '\0');
    while (size > 0) {
        for (std::size_t i = 0; i + 8 <= block.size(); i += 8) {
            auto value = random();
            std::memcpy(block.data() + i, &value, 8);
        }
        std::size_t count = std::min(size, block.size());
        out.write(block.data(), static_cast<std::streamsize>(count));
        size -= count;
    }
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// The output of a shell command (test code: the arguments are our own paths).
inline std::string command_output(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) throw std::runtime_error("cannot run " + command);
    std::string out;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) out.append(buffer, got);
    return out;
}

// The file's SHA-256 as sha256sum computes it.
inline std::string sha256sum(const std::filesystem::path& path) {
    std::string out = command_output("sha256sum '" + path.string() + "'");
    return out.substr(0, 64);
}

struct CertificateFiles {
    std::filesystem::path cert;
    std::filesystem::path key;
};

// A self-signed certificate for 127.0.0.1, made with `openssl req`.
inline CertificateFiles make_self_signed_certificate(const std::filesystem::path& folder) {
    CertificateFiles files{folder / "cert.pem", folder / "key.pem"};
    std::string command =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1"
        " -addext subjectAltName=IP:127.0.0.1 -keyout '" +
        files.key.string() + "' -out '" + files.cert.string() + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl req failed");
    return files;
}

// A port of 127.0.0.1 on which nothing listens (it was free a moment ago).
inline int closed_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot find a free port");
    int port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// The shared client's settings with test-sized time-outs.
inline platform::HttpClientSettings test_http_settings() {
    auto settings = backend::shared_http_settings();
    settings.connect_timeout = std::chrono::seconds(5);
    settings.overall_timeout = std::chrono::seconds(20);
    return settings;
}

inline std::shared_ptr<platform::HttpClient> make_http(platform::HttpClientSettings settings = test_http_settings()) {
    auto http = platform::HttpClient::create(std::move(settings));
    if (!http) throw std::runtime_error(http.error());
    return *http;
}

inline backend::ApiClient client_for(std::string base_url, std::shared_ptr<platform::HttpClient> http = make_http()) {
    return backend::ApiClient{std::move(base_url), "desktop-test", std::move(http)};
}

}  // namespace vantrel::testing
