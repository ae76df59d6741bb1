/*
 * Counts the network sockets held by a set of processes by matching two views of /proc: the socket
 * inodes behind each process's fd links and the inodes listed in the net tables. take() records
 * the numeric entries whose program name can be read. Descriptors are read anew in each
 * count_connections call, while tables() loads the net tables once and keeps them. A socket opened
 * after that load is therefore missing from the tables, even if a later call sees its descriptor.
 */
#include "platform/process_sockets.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <limits>
#include <string_view>

#include <fmt/format.h>

#include "platform/files.h"
#include "platform/processes.h"

namespace vantrel::platform {
namespace {

// A socket table of a busy machine runs to a few megabytes; beyond this
// bound it is taken as unreadable.
constexpr std::size_t kSocketTableLimit = 256u << 20;
// The "st" column of an established TCP connection.
constexpr unsigned kTcpEstablished = 0x01;

// Accepts a name only when all of it is a decimal number: "123" gives 123, while "self" and "12a"
// give nothing. Refusing a leading zero leaves one spelling for each pid.
std::optional<pid_t> pid_of_entry(std::string_view name) {
    if (name.empty() || name.front() == '0') return std::nullopt;
    pid_t pid = 0;
    auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (error != std::errc() || end != name.data() + name.size() || pid < 1) return std::nullopt;
    return pid;
}

// The inode of a descriptor link "socket:[12345]".
std::optional<std::uint64_t> socket_inode(std::string_view target) {
    constexpr std::string_view kPrefix = "socket:[";
    if (!target.starts_with(kPrefix) || !target.ends_with(']')) return std::nullopt;
    target.remove_prefix(kPrefix.size());
    target.remove_suffix(1);
    std::uint64_t inode = 0;
    auto [end, error] = std::from_chars(target.data(), target.data() + target.size(), inode);
    // The text between the brackets must be digits to its end, so "socket:[]" and "socket:[12x]"
    // are refused.
    if (error != std::errc() || end != target.data() + target.size()) return std::nullopt;
    return inode;
}

std::optional<std::string> read_link(const std::filesystem::path& path) {
    char target[PATH_MAX];
    // readlink adds no terminating zero, so the returned length is what bounds the string.
    const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
    if (length <= 0) return std::nullopt;
    return std::string(target, static_cast<std::size_t>(length));
}

// The blank-separated fields of one table line.
std::size_t split_fields(std::string_view line, std::span<std::string_view> fields) {
    std::size_t count = 0;
    std::size_t at = 0;
    // Stops once the span is full, so further columns are ignored; a result below the span's size
    // means that the line was too short.
    while (count < fields.size()) {
        at = line.find_first_not_of(" \t", at);
        if (at == std::string_view::npos) break;
        // The last field has no blank after it: find_first_of then gives npos, which min turns
        // into the line's length.
        const std::size_t end = std::min(line.find_first_of(" \t", at), line.size());
        fields[count++] = line.substr(at, end - at);
        at = end;
    }
    return count;
}

// Reads one of /proc/net/{tcp,tcp6,udp,udp6}: after the heading line, one
// socket a line, its state in the 4th column (hexadecimal) and its inode in
// the 10th. With `only_state`, only sockets in that state are kept.
void read_socket_table(const std::filesystem::path& path, std::optional<unsigned> only_state,
                       std::unordered_set<std::uint64_t>& inodes) {
    auto text = read_whole_file(path, kSocketTableLimit);
    if (!text) return;
    std::string_view rest = *text;
    bool heading = true;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        // A last line without a newline uses up the rest, which ends the loop.
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (std::exchange(heading, false)) continue;
        std::string_view fields[10];
        if (split_fields(line, fields) < 10) continue;
        if (only_state) {
            unsigned state = 0;
            // The column is hexadecimal: "01" matches the established state, while "0A" reads as
            // 10 and the row is skipped.
            auto [p, error] = std::from_chars(fields[3].data(), fields[3].data() + fields[3].size(), state, 16);
            if (error != std::errc() || state != *only_state) continue;
        }
        std::uint64_t inode = 0;
        auto [p, error] = std::from_chars(fields[9].data(), fields[9].data() + fields[9].size(), inode);
        // Inode 0 marks a row with no socket inode behind it, so no descriptor link could match
        // it.
        if (error != std::errc() || inode == 0) continue;
        inodes.insert(inode);
    }
}

// Saturates instead of wrapping when the count does not fit the 32-bit result.
std::int32_t clamp_count(std::size_t count) {
    return static_cast<std::int32_t>(std::min<std::size_t>(count, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

ProcessSnapshot ProcessSnapshot::take(const std::filesystem::path& proc_root) {
    ProcessSnapshot snapshot(proc_root);
    auto entries = folder_entries(proc_root);
    if (!entries) return snapshot;
    // An upper bound, as /proc also holds entries that are not processes.
    snapshot.processes_.reserve(entries->size());
    for (const auto& entry : *entries) {
        auto pid = pid_of_entry(entry.filename().native());
        if (!pid) continue;
        // Gone already, or nameless: not a process anyone can look for.
        auto name = process_program_name(proc_root, *pid);
        if (!name) continue;
        snapshot.processes_.push_back(RunningProcess{*pid, std::move(*name)});
    }
    return snapshot;
}

const ProcessSnapshot::SocketTables& ProcessSnapshot::tables() {
    // A table that cannot be read adds no inodes, and the result is still stored, so it is not
    // tried again for this snapshot.
    if (!tables_) {
        // Filled locally and moved in at the end, so an exception on the way does not leave a
        // half-filled cache.
        SocketTables tables;
        const auto net = root_ / "net";
        read_socket_table(net / "tcp", kTcpEstablished, tables.established_tcp);
        read_socket_table(net / "tcp6", kTcpEstablished, tables.established_tcp);
        read_socket_table(net / "udp", std::nullopt, tables.udp);
        read_socket_table(net / "udp6", std::nullopt, tables.udp);
        tables_ = std::move(tables);
    }
    return *tables_;
}

ConnectionCount ProcessSnapshot::count_connections(std::span<const pid_t> pids) {
    if (pids.empty()) return {};
    // A set, because duplicated or inherited descriptors lead to the same inode: two processes
    // sharing socket 12345 count it once.
    std::unordered_set<std::uint64_t> sockets;
    for (pid_t pid : pids) {
        auto descriptors = folder_entries(root_ / fmt::format("{}", pid) / "fd");
        if (!descriptors) continue;
        for (const auto& descriptor : *descriptors) {
            auto target = read_link(descriptor);
            // The descriptor may have been closed since the folder was listed.
            if (!target) continue;
            if (auto inode = socket_inode(*target)) sockets.insert(*inode);
        }
    }
    // Returning here spares reading the tables when the processes hold no sockets.
    if (sockets.empty()) return {};
    const SocketTables& known = tables();
    std::size_t tcp = 0;
    std::size_t udp = 0;
    // An inode found in neither set, such as a Unix socket's or a listening TCP socket's, adds to
    // neither count.
    for (std::uint64_t inode : sockets) {
        if (known.established_tcp.contains(inode)) ++tcp;
        if (known.udp.contains(inode)) ++udp;
    }
    return ConnectionCount{clamp_count(tcp), clamp_count(udp)};
}

}  // namespace vantrel::platform
