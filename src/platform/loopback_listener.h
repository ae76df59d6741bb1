#pragma once
// A TCP listener on 127.0.0.1 with a port the system picks, and the
// connections it accepts: waits bounded by a time-out and cut short by a
// stop request, one receive at a time, whole writes that never raise
// SIGPIPE. Failures are the system's error numbers (FileError).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <string_view>

#include "platform/files.h"
#include "platform/unique_fd.h"

namespace vantrel::platform {

// What a bounded wait ended with.
enum class WaitEnd { Ready, TimedOut, Stopped };

class LoopbackConnection {
public:
    explicit LoopbackConnection(UniqueFd fd) : fd_(std::move(fd)) {}

    // Waits up to `timeout` for bytes (or the peer's end), then makes one
    // receive into `buffer`. The byte count (0 when the peer closed), or
    // nothing when the wait timed out or stop was requested.
    FileResult<std::optional<std::size_t>> receive_once(std::span<std::uint8_t> buffer,
                                                        std::chrono::milliseconds timeout, std::stop_token stop);
    // One receive of what has arrived, without waiting: the byte count (0
    // when the peer closed), or nothing when no byte is there yet.
    FileResult<std::optional<std::size_t>> receive_available(std::span<std::uint8_t> buffer);
    // Writes all of `bytes`, repeating interrupted writes. A peer that takes
    // nothing for `kSendTimeout` fails the write (EAGAIN).
    FileResult<void> send_all(std::string_view bytes);

    static constexpr std::chrono::seconds kSendTimeout{10};

    int fd() const { return fd_.get(); }

private:
    UniqueFd fd_;
};

class LoopbackListener {
public:
    // Binds 127.0.0.1 with a port the system picks and listens.
    static FileResult<LoopbackListener> bind_any_port();

    // The port the system gave.
    FileResult<std::uint16_t> port() const;

    // Waits up to `timeout` for a connection and accepts it; nothing when
    // the wait timed out or stop was requested.
    FileResult<std::optional<LoopbackConnection>> accept_within(std::chrono::milliseconds timeout,
                                                                std::stop_token stop);

    // Closes the listening socket: connections are refused from now on.
    void close() { fd_.reset(); }

    int fd() const { return fd_.get(); }

private:
    explicit LoopbackListener(UniqueFd fd) : fd_(std::move(fd)) {}

    UniqueFd fd_;
};

// Waits until `fd` is readable, `timeout` has passed or stop is requested.
FileResult<WaitEnd> wait_readable(int fd, std::chrono::milliseconds timeout, std::stop_token stop);

// The same for several descriptors: Ready when at least one of them is
// readable (or its peer ended), each marked in `ready` (as long as `fds`).
FileResult<WaitEnd> wait_any_readable(std::span<const int> fds, std::span<bool> ready,
                                      std::chrono::milliseconds timeout, std::stop_token stop);

}  // namespace vantrel::platform
