#pragma once
// A generated tree laid out like /proc, for the process scan's tests and
// benchmark: <root>/<pid>/exe (a link to the program), comm,
// fd/<n> (links "socket:[inode]") and net/{tcp,tcp6,udp,udp6}.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace vantrel::testing {

class FakeProcTree {
public:
    explicit FakeProcTree(std::filesystem::path root) : root_(std::move(root)) {
        std::filesystem::create_directories(root_ / "net");
    }

    // A process whose exe links to `program` (none: no link, as for another
    // user's process) and whose comm is `comm`; its descriptors hold `sockets`.
    void add_process(int pid, const std::optional<std::string>& program, const std::string& comm,
                     const std::vector<std::uint64_t>& sockets) {
        const auto folder = root_ / std::to_string(pid);
        std::filesystem::create_directories(folder / "fd");
        if (program) std::filesystem::create_symlink(*program, folder / "exe");
        std::ofstream(folder / "comm") << comm << '\n';
        int fd = 3;
        std::filesystem::create_symlink("/dev/null", folder / "fd" / "0");
        for (std::uint64_t inode : sockets) {
            std::filesystem::create_symlink(fmt::format("socket:[{}]", inode), folder / "fd" / std::to_string(fd++));
        }
    }

    // One socket line in a table; `state` is the kernel's (1 = established, 10 = listen, 7 = UDP).
    void add_socket(const std::string& table, std::uint64_t inode, unsigned state) {
        auto& lines = tables_[table];
        lines.push_back(fmt::format(
            "{:4}: 0100007F:{:04X} 0100007F:1F90 {:02X} 00000000:00000000 00:00000000 00000000  1000        0 {} 1 "
            "0000000000000000 20 4 30 10 -1",
            lines.size(), 30000 + lines.size() % 30000, state, inode));
    }

    // Writes the socket tables (each with its heading line).
    void write_tables() const {
        for (const char* table : {"tcp", "tcp6", "udp", "udp6"}) {
            std::ofstream out(root_ / "net" / table);
            out << "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
            if (auto it = tables_.find(table); it != tables_.end()) {
                for (const auto& line : it->second) out << line << '\n';
            }
        }
    }

    const std::filesystem::path& root() const { return root_; }

private:
    std::filesystem::path root_;
    std::map<std::string, std::vector<std::string>> tables_;
};

}  // namespace vantrel::testing
