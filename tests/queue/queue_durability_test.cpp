// The queue file against crashes and full disks: a save killed at any moment
// leaves the old or the new list, and a save that finds no room fails
// without touching the file and keeps the change for the next save.

#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <random>
#include <thread>

#include "queue/queue_file.h"
#include "queue/queue_store.h"
#include "queue_test_jobs.h"
#include "support/audio_test_utils.h"
#include "support/scratch_folder.h"

namespace vantrel::queue {
namespace {

namespace fs = std::filesystem;
using namespace test;
using testing::read_file;
using testing::write_file;

// Generation g of the list the crash test saves: g % 7 + 1 jobs, all titled "gen-g".
std::vector<QueueJob> generation(std::uint64_t g) {
    std::vector<QueueJob> jobs;
    for (std::uint64_t i = 0; i <= g % 7; ++i) {
        QueueJob job;
        job.id = "job-" + std::to_string(i);
        job.file_path = "/audio/gen.wav";
        job.title = "gen-" + std::to_string(g);
        job.updated_at = job.created_at = march_5();
        jobs.push_back(job);
    }
    return jobs;
}

// The generation a file holds, or nothing when it is not one whole generation.
std::optional<std::uint64_t> generation_of(const std::vector<QueueJob>& jobs) {
    if (jobs.empty() || !jobs[0].title || !jobs[0].title->starts_with("gen-")) return std::nullopt;
    const std::uint64_t g = std::stoull(jobs[0].title->substr(4));
    if (jobs != generation(g)) return std::nullopt;
    return g;
}

// Fewer kills under the address sanitizer, whose forked children run slowly.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kKills = 50;
#else
constexpr int kKills = 200;
#endif

// A scratch folder in memory when the system has one (/dev/shm), else in
// the temporary folder. A killed process loses nothing the kernel already
// holds, so the disk's flushes only slow the crash test down.
class MemoryFolder {
public:
    MemoryFolder() {
        for (const fs::path& base : {fs::path("/dev/shm"), fs::temp_directory_path()}) {
            std::string pattern = (base / "vantrel-queue-crash-XXXXXX").string();
            if (::mkdtemp(pattern.data()) != nullptr) {
                path_ = pattern;
                return;
            }
        }
        throw std::runtime_error("mkdtemp failed");
    }
    ~MemoryFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    fs::path operator/(const char* name) const { return path_ / name; }

private:
    fs::path path_;
};

TEST(QueueDurabilityTest, ASaveKilledAtAnyMomentLeavesTheOldOrTheNewList) {
    MemoryFolder root;
    const fs::path queue_path = root / "queue.json";
    QueueStore first;
    first.path = queue_path;
    first.jobs = generation(0);
    ASSERT_TRUE(first.persist());

    std::mt19937 random(20240305);
    std::uint64_t last = 0;
    for (int kill = 0; kill < kKills; ++kill) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Saves the generations after the last one until it is killed (or
            // after 10 s). After its first save it reports how long that took.
            ::alarm(10);
            ::close(ready[0]);
            QueueStore store;
            store.path = queue_path;
            for (std::uint64_t next = last + 1;; ++next) {
                const auto start = std::chrono::steady_clock::now();
                store.jobs = generation(next);
                if (!store.persist()) ::_exit(4);
                if (next == last + 1) {
                    const long long took = std::chrono::duration_cast<std::chrono::microseconds>(
                                               std::chrono::steady_clock::now() - start)
                                               .count();
                    (void)!::write(ready[1], &took, sizeof took);
                }
            }
        }
        // Killed at a random moment of the next few saves, whatever their phase.
        ::close(ready[1]);
        long long save_us = 0;
        const bool saved_once = ::read(ready[0], &save_us, sizeof save_us) == sizeof save_us;
        ::close(ready[0]);
        if (saved_once)
            std::this_thread::sleep_for(std::chrono::microseconds(
                std::uniform_int_distribution<long long>(0, 3 * std::max(save_us, 1LL))(random)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(saved_once && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the saver ended by itself: " << status;

        auto jobs = parse_queue_file(read_file(queue_path));
        ASSERT_TRUE(jobs) << "after kill " << kill << ": " << jobs.error();
        auto g = generation_of(*jobs);
        ASSERT_TRUE(g) << "after kill " << kill << ": a mixed list\n" << read_file(queue_path);
        // The saver's first save completed before the kill: it is never lost.
        ASSERT_GT(*g, last) << "after kill " << kill << ": a saved list was lost";
        last = *g;
    }
}

// Saves a first list, then one that cannot be written for lack of room
// (`make_room_scarce`), then the same store again once room is back.
std::string save_without_room(const fs::path& folder, const std::function<std::string()>& make_room_scarce,
                              const std::function<void()>& give_room_back, const std::string& expected_error) {
    QueueStore store;
    store.path = folder / "queue.json";
    store.jobs = golden_jobs();
    if (!store.persist()) return "the first save failed";
    const std::string before = read_file(store.path);

    if (std::string failure = make_room_scarce(); !failure.empty()) return failure;
    auto added = store.enqueue(folder / "audio/new.wav", std::string(20000, 't'), 5);
    if (added) return "the save without room succeeded";
    if (added.error().text() != expected_error) return "error: " + added.error().text();
    if (read_file(store.path) != before) return "the previous file was changed";
    if (fs::exists(queue_temp_path(store.path))) return "a temporary file was left";
    if (store.jobs.size() != 3) return "the new job is not kept in memory";

    give_room_back();
    if (auto saved = store.persist(); !saved) return "the later save failed: " + saved.error().text();
    auto jobs = parse_queue_file(read_file(store.path));
    if (!jobs || *jobs != store.jobs) return "the later save did not write the kept job";
    return "";
}

TEST(QueueDurabilityTest, ASaveBeyondTheFileSizeLimitFailsAndKeepsTheChange) {
    testing::ScratchFolder root;
    std::string failure = testing::text_from_child([&] {
        // The limit makes writes fail instead of ending the process.
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit original{};
        ::getrlimit(RLIMIT_FSIZE, &original);
        return save_without_room(
            root.path(),
            [&] {
                rlimit small = original;
                small.rlim_cur = 8192;
                return ::setrlimit(RLIMIT_FSIZE, &small) == 0 ? "" : "setrlimit failed";
            },
            [&] { ::setrlimit(RLIMIT_FSIZE, &original); }, "io error: File too large (os error 27)");
    });
    EXPECT_EQ(failure, "");
}

TEST(QueueDurabilityTest, ASaveOnAFullFileSystemFailsAndKeepsTheChange) {
    testing::ScratchFolder root;
    std::string failure = testing::text_from_child([&]() -> std::string {
        // A small file system of our own, seen only by this child.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", root.path().c_str(), "tmpfs", 0, "size=256k") != 0)
            return "skip";
        const fs::path filler = root / "filler";
        return save_without_room(
            root.path(),
            [&]() -> std::string {
                std::FILE* file = std::fopen(filler.c_str(), "w");
                if (file == nullptr) return "no filler";
                std::string block(4096, 'f');
                while (std::fwrite(block.data(), 1, block.size(), file) == block.size() && std::fflush(file) == 0) {
                }
                std::fclose(file);
                return "";
            },
            [&] { fs::remove(filler); }, "io error: No space left on device (os error 28)");
    });
    if (failure == "skip") GTEST_SKIP() << "no permission to mount a small file system";
    EXPECT_EQ(failure, "");
}

}  // namespace
}  // namespace vantrel::queue
