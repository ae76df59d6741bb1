/*
 * Lets a later launch hand one message to the launch already running, over a Unix socket guarded
 * by a lock file. Both sides build the same InstanceEndpoint from a key; the claimant takes the
 * lock, then binds and listens, and reads with next_message, while the other side connects,
 * writes, ends its writing and waits for one acknowledgement byte. The lock alone decides who owns
 * the endpoint, so the socket file may be removed only while the lock is held. Once connected,
 * each side bounds its reading and writing by one shared deadline through wait_for.
 */
#include "platform/instance_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <glib.h>

#include "platform/files.h"
#include "platform/os_error.h"

namespace vantrel::platform {
namespace {

constexpr char kAcknowledgement = 'k';

std::string failure_text(std::string_view what, int number) { return std::string(what) + ": " + os_error_text(number); }

// sun_path holds 108 bytes on Linux and the copy includes the ending NUL, so a path of 107 bytes
// fits and one of 108 is refused rather than cut to a different name.
std::optional<sockaddr_un> socket_address(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.size() >= sizeof(address.sun_path)) return std::nullopt;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

// The user the other end of a connected socket runs as.
std::optional<uid_t> peer_user(int fd) {
    ucred credentials{};
    socklen_t size = sizeof(credentials);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return std::nullopt;
    return credentials.uid;
}

// A peer whose credentials cannot be read counts as another user.
bool is_same_user(int fd) {
    auto user = peer_user(fd);
    return user && *user == ::geteuid();
}

using Clock = std::chrono::steady_clock;

// Waits for `events` on `fd` until `deadline`; false on a time-out or failure.
bool wait_for(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        // Recomputed on each pass, so a poll broken off by a signal waits only for the rest. The
        // cast cuts fractions: 2.7 ms left polls for 2 ms, and less than 1 ms left counts as a
        // time-out.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(left));
        if (ready > 0) return true;
        if (ready == 0) return false;
        if (errno != EINTR) return false;
    }
}

bool send_all(int fd, std::string_view bytes, Clock::time_point deadline) {
    while (!bytes.empty()) {
        if (!wait_for(fd, POLLOUT, deadline)) return false;
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            // With MSG_DONTWAIT a send that finds no room after all fails with EAGAIN and goes
            // back to wait_for, which keeps the deadline in force.
            if (errno == EINTR || errno == EAGAIN) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// Everything up to the peer's end of writing, within the limit and the deadline.
std::optional<std::string> receive_all(int fd, Clock::time_point deadline) {
    std::string text;
    char buffer[16 * 1024];
    for (;;) {
        if (!wait_for(fd, POLLIN, deadline)) return std::nullopt;
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return std::nullopt;
        }
        if (got == 0) return text;
        // Tested before the append, so the text never grows past the limit: with 1048000 bytes
        // held, 576 more are taken and 600 more are refused.
        if (text.size() + static_cast<std::size_t>(got) > kMaxInstanceMessageBytes) return std::nullopt;
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

std::expected<std::filesystem::path, std::string> private_runtime_folder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::filesystem::path base = runtime && *runtime == '/' ? std::filesystem::path(runtime)
                                                            : std::filesystem::path(g_get_user_cache_dir());
    auto folder = base / "vantrel-desktop";
    if (auto made = create_private_dirs(folder); !made)
        return std::unexpected(failure_text(folder.string(), made.error().number()));
    struct stat info {};
    // lstat does not follow a symbolic link, so a link in the folder's place fails the directory
    // test. The mask lets mode 0700 through and refuses 0750, whose group bits leave 050.
    if (::lstat(folder.c_str(), &info) != 0) return std::unexpected(failure_text(folder.string(), errno));
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0)
        return std::unexpected(folder.string() + ": not a folder private to this user");
    return folder;
}

}  // namespace

std::string instance_key(std::string_view text) {
    gchar* digest = g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(text.data()),
                                                text.size());
    std::string key(digest, 16);
    g_free(digest);
    return key;
}

std::expected<InstanceEndpoint, std::string> instance_endpoint(std::string_view key) {
    auto folder = private_runtime_folder();
    if (!folder) return std::unexpected(folder.error());
    const std::string name = "instance-" + std::string(key);
    InstanceEndpoint endpoint{*folder / (name + ".sock"), *folder / (name + ".lock")};
    if (!socket_address(endpoint.socket))
        return std::unexpected(endpoint.socket.string() + ": path too long for a socket");
    return endpoint;
}

std::expected<Delivery, std::string> deliver_to_running_instance(const InstanceEndpoint& endpoint,
                                                                 std::string_view message,
                                                                 std::chrono::milliseconds timeout) {
    auto address = socket_address(endpoint.socket);
    if (!address) return std::unexpected(endpoint.socket.string() + ": path too long for a socket");
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return std::unexpected(failure_text("socket", errno));
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0) {
        const int number = errno;
        // ENOENT means there is no socket file; ECONNREFUSED means a file on which nobody listens,
        // which the next successful claim removes.
        if (number == ENOENT || number == ECONNREFUSED) return Delivery::NobodyListening;
        return std::unexpected(failure_text("connect " + endpoint.socket.string(), number));
    }
    if (!is_same_user(fd.get())) return std::unexpected(endpoint.socket.string() + ": listener of another user");
    const auto deadline = Clock::now() + timeout;
    if (!send_all(fd.get(), message, deadline))
        return std::unexpected(std::string("the running instance took no message"));
    ::shutdown(fd.get(), SHUT_WR);
    // The shutdown above comes first because receive_all on the other side reads to the end of the
    // stream before it acknowledges; without it both would wait until time ran out.
    char answer = 0;
    if (!wait_for(fd.get(), POLLIN, deadline) || ::recv(fd.get(), &answer, 1, MSG_DONTWAIT) != 1 ||
        answer != kAcknowledgement) {
        // A listener that closes without answering is on its way out.
        return Delivery::NobodyListening;
    }
    return Delivery::Delivered;
}

std::expected<std::optional<InstanceListener>, std::string> InstanceListener::claim(const InstanceEndpoint& endpoint) {
    // The kernel drops the flock when its last descriptor closes, even after a crash, so a dead
    // claimant never blocks the next. The lock file itself stays: deleting it would let two
    // processes lock two different files of one name.
    UniqueFd lock(::open(endpoint.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock) return std::unexpected(failure_text(endpoint.lock.string(), errno));
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return std::optional<InstanceListener>();
        return std::unexpected(failure_text(endpoint.lock.string(), errno));
    }
    // Whoever held the claim before is gone: a socket left behind is stale.
    ::unlink(endpoint.socket.c_str());
    auto address = socket_address(endpoint.socket);
    if (!address) return std::unexpected(endpoint.socket.string() + ": path too long for a socket");
    UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket) return std::unexpected(failure_text("socket", errno));
    if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0)
        return std::unexpected(failure_text("bind " + endpoint.socket.string(), errno));
    if (::listen(socket.get(), 8) != 0) return std::unexpected(failure_text("listen", errno));
    return std::optional<InstanceListener>(InstanceListener(endpoint.socket, std::move(lock), std::move(socket)));
}

InstanceListener::~InstanceListener() {
    // A listener that was moved from has given its socket away and must not unlink the path its
    // successor serves.
    if (!socket_) return;
    // Removed while the claim is still held, so that it is never a newer
    // claimant's socket.
    ::unlink(socket_path_.c_str());
    socket_.reset();
    lock_.reset();
}

std::optional<std::string> InstanceListener::next_message(std::chrono::milliseconds wait,
                                                          std::chrono::milliseconds read_timeout) {
    if (!wait_for(socket_.get(), POLLIN, Clock::now() + wait)) return std::nullopt;
    UniqueFd connection(::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!connection || !is_same_user(connection.get())) return std::nullopt;
    // Starts after the accept and covers both message and acknowledgement: a wait of 500 ms and a
    // read_timeout of 2000 ms bound the call to about 2500 ms.
    const auto deadline = Clock::now() + read_timeout;
    auto message = receive_all(connection.get(), deadline);
    if (!message) return std::nullopt;
    // A message whose acknowledgement cannot be sent is dropped, since its sender will not report
    // it as delivered.
    if (!send_all(connection.get(), std::string_view(&kAcknowledgement, 1), deadline)) return std::nullopt;
    return message;
}

}  // namespace vantrel::platform
