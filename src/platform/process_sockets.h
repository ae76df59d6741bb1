#pragma once
// One look at the running processes and their network sockets, read from a
// /proc tree (the system's, or another one laid out the same way).
//
// A snapshot lists the processes when it is taken. Socket tables
// (tcp, tcp6, udp, udp6 under <root>/net) are read once, the first time a
// count is asked for, and serve every later count of the same snapshot.
// A process that ends in between simply has no sockets: nothing here fails.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

namespace vantrel::platform {

struct RunningProcess {
    pid_t pid = 0;
    // The base name of its program (as process_program_name gives it), case kept.
    std::string program_name;
};

struct ConnectionCount {
    std::int32_t tcp = 0;  // established TCP connections
    std::int32_t udp = 0;  // UDP endpoints
    friend bool operator==(const ConnectionCount&, const ConnectionCount&) = default;
};

class ProcessSnapshot {
public:
    // Lists the processes under `proc_root` in the folder's order; an
    // unreadable root gives an empty list.
    static ProcessSnapshot take(const std::filesystem::path& proc_root = "/proc");

    const std::vector<RunningProcess>& processes() const { return processes_; }

    // The sockets open in any of `pids`, each socket counted once however
    // many of them hold it: TCP ones in the established state, and UDP
    // ones. A process whose descriptors cannot be read adds nothing.
    ConnectionCount count_connections(std::span<const pid_t> pids);

private:
    struct SocketTables {
        std::unordered_set<std::uint64_t> established_tcp;  // socket inodes
        std::unordered_set<std::uint64_t> udp;
    };
    explicit ProcessSnapshot(std::filesystem::path proc_root) : root_(std::move(proc_root)) {}
    const SocketTables& tables();

    std::filesystem::path root_;
    std::vector<RunningProcess> processes_;
    std::optional<SocketTables> tables_;
};

}  // namespace vantrel::platform
