#include "app/instance_lock.h"

#include <fcntl.h>

#include <charconv>
#include <cstdint>
#include <thread>

#include <fmt/format.h>

#include "app/console.h"
#include "platform/files.h"
#include "platform/processes.h"

namespace vantrel::app {
namespace {

// A lock file larger than this holds no identifier.
constexpr std::size_t kLockFileLimit = 4096;
// An owner that removes the file at exit can make an open-then-lock find a
// file that no longer has a name; that attempt is made again, this often.
constexpr int kUnlinkedFileRetries = 16;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

bool same_file(const platform::FileStatus& a, const platform::FileStatus& b) {
    return a.device == b.device && a.inode == b.inode;
}

// True when `path` still names the open file `fd`.
bool path_names(const std::filesystem::path& path, int fd) {
    auto held = platform::file_status(fd);
    auto named = platform::file_status(path);
    return held && named && same_file(*held, *named);
}

struct Attempt {
    enum class Outcome { Taken, Busy, Failed };
    Outcome outcome = Outcome::Failed;
    platform::UniqueFd file;                             // Taken
    platform::FileError error = platform::FileError(0);  // Failed
};

// One try at the lock, without waiting.
Attempt try_lock_file(const std::filesystem::path& path) {
    for (int i = 0; i < kUnlinkedFileRetries; ++i) {
        auto file = platform::open_owner_only(path, O_RDWR | O_NOCTTY);
        if (!file) return {Attempt::Outcome::Failed, {}, file.error()};
        auto locked = platform::try_lock_exclusive(file->get());
        if (!locked) return {Attempt::Outcome::Failed, {}, locked.error()};
        if (!*locked) return {Attempt::Outcome::Busy, {}, platform::FileError(0)};
        if (path_names(path, file->get())) return {Attempt::Outcome::Taken, std::move(*file), platform::FileError(0)};
        // The owner removed the file between our open and our lock: the
        // lock we got is on a file nobody else will look at.
    }
    return {Attempt::Outcome::Busy, {}, platform::FileError(0)};
}

std::optional<pid_t> read_lock_pid(int fd) {
    std::uint8_t buffer[kLockFileLimit + 1];
    auto got = platform::pread_up_to(fd, buffer, 0);
    if (!got || *got > kLockFileLimit) return std::nullopt;
    return parse_lock_pid(std::string_view(reinterpret_cast<const char*>(buffer), *got));
}

std::optional<pid_t> read_lock_pid(const std::filesystem::path& path) {
    auto text = platform::read_whole_file(path, kLockFileLimit);
    if (!text) return std::nullopt;
    return parse_lock_pid(*text);
}

void print_released(pid_t pid) {
    print_err(fmt::format("[INSTANCE-LOCK] PID {} libéré (arrêt ancienne instance / update) — on prend la main", pid));
}

// Says why the lock was free, from the identifier an earlier owner left.
void report_left_identifier(std::optional<pid_t> previous) {
    if (!previous || *previous == platform::own_process_id()) return;
    if (!platform::process_exists(*previous)) {
        print_err(fmt::format("[INSTANCE-LOCK] PID {} mort (crash précédent), on prend la main", *previous));
    } else if (is_own_process(*previous)) {
        // Alive and ours, yet not holding the lock: it is on its way out.
        print_released(*previous);
    } else {
        print_err(fmt::format("[INSTANCE-LOCK] PID {} vivant mais n'est pas Vantrel (reuse OS) — verrou orphelin",
                              *previous));
    }
}

void write_own_pid(const std::filesystem::path& path, int fd) {
    const std::string pid = std::to_string(platform::own_process_id());
    auto written = platform::truncate_file(fd, 0);
    if (written) written = platform::pwrite_all(fd, {reinterpret_cast<const std::uint8_t*>(pid.data()), pid.size()}, 0);
    if (!written)
        print_err(fmt::format("[INSTANCE-LOCK] ⚠️ écriture {} KO: {}", path.string(), written.error().text()));
}

// The file could not be opened or locked: the lock counts as taken, with
// nothing to hold.
InstanceLock take_without_file(const std::filesystem::path& path, const platform::FileError& error) {
    print_err(fmt::format("[INSTANCE-LOCK] ⚠️ écriture {} KO: {}", path.string(), error.text()));
    return InstanceLock(path, platform::UniqueFd());
}

InstanceLock take(const std::filesystem::path& path, platform::UniqueFd file) {
    write_own_pid(path, file.get());
    return InstanceLock(path, std::move(file));
}

}  // namespace

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
    if (this != &other) {
        release();
        path_ = std::move(other.path_);
        file_ = std::move(other.file_);
    }
    return *this;
}

InstanceLock::~InstanceLock() { release(); }

void InstanceLock::release() {
    if (!file_) return;
    // Removed while still locked, so that no newcomer takes a file that is
    // about to lose its name; and only when the name is still ours.
    if (path_names(path_, file_.get())) platform::remove_quietly(path_);
    file_.reset();
}

std::optional<pid_t> parse_lock_pid(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::int32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value <= 0) return std::nullopt;
    return static_cast<pid_t>(value);
}

bool is_own_process(pid_t pid) {
    if (pid < 1) return false;
    auto name = platform::process_program_name(pid);
    if (!name) return false;
    for (char& c : *name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return *name == "vantrel" || *name == "vantrel.exe";
}

std::expected<InstanceLock, std::string> acquire_instance_lock(const std::filesystem::path& data_dir,
                                                               InstanceLockWait wait) {
    const auto path = data_dir / kInstanceLockFileName;
    Attempt attempt = try_lock_file(path);
    if (attempt.outcome == Attempt::Outcome::Failed) return take_without_file(path, attempt.error);
    if (attempt.outcome == Attempt::Outcome::Taken) {
        report_left_identifier(read_lock_pid(attempt.file.get()));
        return take(path, std::move(attempt.file));
    }

    // Held by a live process: the owner writes its identifier right after
    // locking, so read it again on each round until it shows.
    std::optional<pid_t> owner = read_lock_pid(path);
    for (int round = 0; round < wait.attempts; ++round) {
        std::this_thread::sleep_for(wait.period);
        attempt = try_lock_file(path);
        if (attempt.outcome == Attempt::Outcome::Failed) return take_without_file(path, attempt.error);
        if (attempt.outcome == Attempt::Outcome::Taken) {
            print_released(owner.value_or(0));
            return take(path, std::move(attempt.file));
        }
        if (auto now = read_lock_pid(path)) owner = now;
    }
    return std::unexpected(
        fmt::format("Une autre instance de Vantrel tourne déjà (PID {}). Pour éviter de corrompre la "
                    "queue, ferme-la avant d'en lancer une nouvelle.",
                    owner.value_or(0)));
}

void release_instance_lock(InstanceLock& lock) { lock.release(); }

}  // namespace vantrel::app
