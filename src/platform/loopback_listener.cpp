/*
 * Serves TCP on the loopback address with waits that end at data, a deadline or a stop request. A
 * listener from bind_any_port hands out a LoopbackConnection for each accept_within that succeeds,
 * and both wait through wait_readable, the one-descriptor form of wait_any_readable. Time-outs and
 * stops are handled there, and the socket calls follow once it reports Ready. Receives and accepts
 * return an empty optional when they have nothing to give, and keep errors for failed system
 * calls.
 */
#include "platform/loopback_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

namespace vantrel::platform {

FileResult<WaitEnd> wait_any_readable(std::span<const int> fds, std::span<bool> ready,
                                      std::chrono::milliseconds timeout, std::stop_token stop) {
    std::fill(ready.begin(), ready.end(), false);
    if (stop.stop_requested()) return WaitEnd::Stopped;
    // A stop request wakes the poll through an event counter of its own.
    UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake) return std::unexpected(FileError::last());
    // Declared after wake so that it is destroyed first: its destructor waits for a callback
    // running on another thread, which still needs the descriptor. If the stop came after the test
    // above, the callback runs right here and the poll returns at once.
    std::stop_callback on_stop(stop, [&wake] {
        const std::uint64_t one = 1;
        (void)!::write(wake.get(), &one, sizeof one);
    });
    std::vector<pollfd> polled;
    polled.reserve(fds.size() + 1);
    for (const int fd : fds) polled.push_back({fd, POLLIN, 0});
    // Last, so that polled[i] matches fds[i] and back() is the wake counter.
    polled.push_back({wake.get(), POLLIN, 0});
    const auto deadline = std::chrono::steady_clock::now() + std::max(timeout, std::chrono::milliseconds(0));
    while (true) {
        // Rounded up, so 0.3 ms left polls for 1 ms rather than giving up early with 0. A deadline
        // already past gives 0, one look without waiting, and a wait beyond INT_MAX ms is done in
        // several polls.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const int wait_ms = static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, INT_MAX));
        for (pollfd& entry : polled) entry.revents = 0;
        const int count = ::poll(polled.data(), polled.size(), wait_ms);
        if (count < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(FileError::last());
        }
        // Looked at before the descriptors, so a stop wins over data that arrived with it.
        if (stop.stop_requested() || (polled.back().revents & POLLIN) != 0) return WaitEnd::Stopped;
        if (count == 0) {
            if (wait_ms == 0) return WaitEnd::TimedOut;
            continue;  // woken a little early: the deadline decides
        }
        bool any = false;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            // Any event counts, also POLLHUP and POLLERR, which poll reports unasked: the caller's
            // next socket call then meets the end or the error.
            ready[i] = polled[i].revents != 0;
            any = any || ready[i];
        }
        if (any) return WaitEnd::Ready;
    }
}

FileResult<WaitEnd> wait_readable(int fd, std::chrono::milliseconds timeout, std::stop_token stop) {
    bool ready = false;
    return wait_any_readable(std::span<const int>(&fd, 1), std::span<bool>(&ready, 1), timeout, std::move(stop));
}

FileResult<std::optional<std::size_t>> LoopbackConnection::receive_once(std::span<std::uint8_t> buffer,
                                                                        std::chrono::milliseconds timeout,
                                                                        std::stop_token stop) {
    auto waited = wait_readable(fd_.get(), timeout, std::move(stop));
    if (!waited) return std::unexpected(waited.error());
    // A time-out and a stop look the same to the caller, who has to ask the stop token to tell
    // them apart.
    if (*waited != WaitEnd::Ready) return std::optional<std::size_t>();
    while (true) {
        const ssize_t got = ::recv(fd_.get(), buffer.data(), buffer.size(), 0);
        // Zero means the peer's end only when the buffer has room; an empty buffer would also give
        // 0.
        if (got >= 0) return std::optional<std::size_t>(static_cast<std::size_t>(got));
        if (errno != EINTR) return std::unexpected(FileError::last());
    }
}

FileResult<std::optional<std::size_t>> LoopbackConnection::receive_available(std::span<std::uint8_t> buffer) {
    while (true) {
        const ssize_t got = ::recv(fd_.get(), buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (got >= 0) return std::optional<std::size_t>(static_cast<std::size_t>(got));
        if (errno == EAGAIN || errno == EWOULDBLOCK) return std::optional<std::size_t>();
        if (errno != EINTR) return std::unexpected(FileError::last());
    }
}

FileResult<void> LoopbackConnection::send_all(std::string_view bytes) {
    while (!bytes.empty()) {
        // On an accepted connection one call blocks for kSendTimeout at most, but each call that
        // moves some bytes starts the time anew, so a slow reader can stretch the whole write past
        // 10 s.
        const ssize_t sent = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(FileError::last());
        }
        if (sent == 0) return std::unexpected(FileError(EPIPE));
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return {};
}

FileResult<LoopbackListener> LoopbackListener::bind_any_port() {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return std::unexpected(FileError::last());
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return std::unexpected(FileError::last());
    if (::listen(fd.get(), SOMAXCONN) != 0) return std::unexpected(FileError::last());
    return LoopbackListener(std::move(fd));
}

// Asked of the kernel, because bind was given port 0 and does not write its choice back.
FileResult<std::uint16_t> LoopbackListener::port() const {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return std::unexpected(FileError::last());
    return ntohs(address.sin_port);
}

FileResult<std::optional<LoopbackConnection>> LoopbackListener::accept_within(std::chrono::milliseconds timeout,
                                                                              std::stop_token stop) {
    auto waited = wait_readable(fd_.get(), timeout, std::move(stop));
    if (!waited) return std::unexpected(waited.error());
    if (*waited != WaitEnd::Ready) return std::optional<LoopbackConnection>();
    while (true) {
        UniqueFd connection(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (connection) {
            // A peer that stops reading cannot hold a write for ever.
            timeval send_timeout{};
            send_timeout.tv_sec = LoopbackConnection::kSendTimeout.count();
            (void)::setsockopt(connection.get(), SOL_SOCKET, SO_SNDTIMEO, &send_timeout, sizeof send_timeout);
            return std::optional<LoopbackConnection>(LoopbackConnection(std::move(connection)));
        }
        // A connection that went away between the wait and the accept: wait again.
        if (errno == EINTR) continue;
        // Empty like a time-out, but possibly before the timeout has passed.
        if (errno == ECONNABORTED || errno == EAGAIN) return std::optional<LoopbackConnection>();
        return std::unexpected(FileError::last());
    }
}

}  // namespace vantrel::platform
