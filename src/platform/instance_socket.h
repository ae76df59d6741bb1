#pragma once
// The rendezvous of the program's launches for one user: a Unix stream
// socket in a private folder of the user's runtime folder. The first launch
// claims it (an exclusive lock beside the socket, then the socket bound and
// listening); a later launch connects, sends one message and waits for the
// acknowledgement. Each side checks with SO_PEERCRED that the other runs as
// this user.

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace vantrel::platform {

inline constexpr std::size_t kMaxInstanceMessageBytes = 1 << 20;

struct InstanceEndpoint {
    std::filesystem::path socket;
    std::filesystem::path lock;
};

// $XDG_RUNTIME_DIR (else the user's cache folder) + "vantrel-desktop",
// created 0700 when missing and refused unless it is this user's own
// folder, private to them. `key` names the socket ("instance-<key>.sock")
// and its lock ("instance-<key>.lock").
std::expected<InstanceEndpoint, std::string> instance_endpoint(std::string_view key);

// A short stable key for a text (the first 16 hexadecimal digits of its SHA-256).
std::string instance_key(std::string_view text);

enum class Delivery { Delivered, NobodyListening };

// Hands `message` to the launch that listens there: Delivered once it
// acknowledged it; NobodyListening when no one is there (no socket, or one
// left by a process that is gone or closing). A listener of another user,
// or one that does not answer within `timeout`, is an error.
std::expected<Delivery, std::string> deliver_to_running_instance(const InstanceEndpoint& endpoint,
                                                                 std::string_view message,
                                                                 std::chrono::milliseconds timeout);

class InstanceListener {
public:
    // Claims the endpoint without waiting: nothing when another process
    // holds it (it is starting, or runs).
    static std::expected<std::optional<InstanceListener>, std::string> claim(const InstanceEndpoint& endpoint);

    InstanceListener(InstanceListener&&) noexcept = default;
    InstanceListener& operator=(InstanceListener&&) noexcept = default;
    // Stops listening, removes the socket and lets go of the claim.
    ~InstanceListener();

    // Waits up to `wait` for a launch to connect. A connection of this
    // user's that sends a message of at most kMaxInstanceMessageBytes
    // within `read_timeout` gets the acknowledgement, and the message is
    // returned; any other is closed unanswered.
    std::optional<std::string> next_message(std::chrono::milliseconds wait, std::chrono::milliseconds read_timeout);

private:
    InstanceListener(std::filesystem::path socket_path, UniqueFd lock, UniqueFd socket)
        : socket_path_(std::move(socket_path)), lock_(std::move(lock)), socket_(std::move(socket)) {}

    std::filesystem::path socket_path_;
    UniqueFd lock_;
    UniqueFd socket_;
};

}  // namespace vantrel::platform
