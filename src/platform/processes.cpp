/*
 * Answers questions about processes from small files and links under /proc, and asks the system
 * directly for this process's identifier and current folder. A failed read becomes false, an empty
 * list or no value, so callers cannot tell a vanished process from an unreadable one. The
 * process_program_name that takes just a pid passes "/proc" to the one with a root, so both follow
 * the same rules.
 */
#include "platform/processes.h"

#include <unistd.h>

#include <climits>
#include <string_view>

#include <fmt/format.h>

#include "platform/files.h"

namespace vantrel::platform {
namespace {

// Files under /proc are small: their size is 0 to stat, so read with a bound.
constexpr std::size_t kProcFileLimit = 1 << 20;

std::string proc_path(pid_t pid, std::string_view entry) { return fmt::format("/proc/{}/{}", pid, entry); }
std::string proc_path(const std::filesystem::path& root, pid_t pid, std::string_view entry) {
    return fmt::format("{}/{}/{}", root.native(), pid, entry);
}

std::optional<std::string> read_link(const std::string& path) {
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length <= 0) return std::nullopt;
    target.resize(static_cast<std::size_t>(length));
    return target;
}

// "/usr/bin/tool" gives "tool", and a path without a slash comes back whole. A trailing slash
// gives an empty name, which process_program_name treats as no name.
std::string base_name(std::string_view path) {
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

bool process_exists(pid_t pid) {
    if (pid < 1) return false;
    auto stat = read_whole_file(proc_path(pid, "stat"), kProcFileLimit);
    if (!stat) return false;
    // "pid (name) S ...": the name may hold blanks and parentheses, the
    // state follows the last closing parenthesis.
    const auto close = stat->rfind(')');
    // The state letter stands two places after the parenthesis: in "7 (a) b) S 1" the last one is
    // at index 7 and 'S' at 9. Shorter text is refused before it is indexed.
    if (close == std::string::npos || close + 2 >= stat->size()) return false;
    const char state = (*stat)[close + 2];
    return state != 'Z' && state != 'X' && state != 'x';
}

std::optional<std::string> process_program_name(pid_t pid) { return process_program_name("/proc", pid); }

std::optional<std::string> process_program_name(const std::filesystem::path& proc_root, pid_t pid) {
    if (pid < 1) return std::nullopt;
    if (auto target = read_link(proc_path(proc_root, pid, "exe"))) {
        std::string_view path = *target;
        constexpr std::string_view kDeleted = " (deleted)";
        if (path.ends_with(kDeleted)) path.remove_suffix(kDeleted.size());
        std::string name = base_name(path);
        if (!name.empty()) return name;
    }
    // Linux cuts comm to 15 characters, so a name from this fallback may be shortened.
    auto comm = read_whole_file(proc_path(proc_root, pid, "comm"), kProcFileLimit);
    if (!comm) return std::nullopt;
    while (!comm->empty() && comm->back() == '\n') comm->pop_back();
    if (comm->empty()) return std::nullopt;
    return *comm;
}

pid_t own_process_id() { return ::getpid(); }

std::vector<std::string> own_arguments() {
    std::vector<std::string> arguments;
    auto cmdline = read_whole_file("/proc/self/cmdline", kProcFileLimit);
    if (!cmdline) return arguments;
    std::string_view rest = *cmdline;
    // Each argument ends with a zero byte, and empty ones are kept: "a\0\0b\0" gives "a", "" and
    // "b". A tail without its zero byte is still added.
    while (!rest.empty()) {
        const auto end = rest.find('\0');
        arguments.emplace_back(rest.substr(0, end));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return arguments;
}

std::optional<std::string> current_folder() {
    std::string folder(PATH_MAX, '\0');
    if (::getcwd(folder.data(), folder.size()) == nullptr) return std::nullopt;
    // getcwd does not return the length, so the padding is cut at the first zero byte.
    folder.resize(folder.find('\0'));
    return folder;
}

}  // namespace vantrel::platform
