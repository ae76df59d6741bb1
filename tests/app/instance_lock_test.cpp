// The instance lock in this process: what a lock file holds, the messages a
// newcomer prints, the wait, and the release.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/instance_lock.h"
#include "support/scratch_folder.h"

// posix_spawnp takes the environment as an argument, and POSIX leaves it to the program to declare
// this variable.
extern char** environ;

namespace vantrel::app {
namespace {

namespace fs = std::filesystem;
using testing::permission_bits;
using testing::read_file;
using testing::ScratchFolder;
using testing::write_file;

// Three waits of 20 ms, so a refusal takes at least 60 ms; the test of a held lock measures
// exactly that.
constexpr InstanceLockWait kShortWait{3, std::chrono::milliseconds(20)};
// Looks far apart: a lock taken at the first look answers long before the second.
constexpr InstanceLockWait kSlowLooks{8, std::chrono::seconds(5)};

// White space around the number and one plus sign are accepted, anything else beside the digits is
// not. 2147483647 is the largest identifier that fits; one more gives nothing instead of wrapping
// to a negative number.
TEST(InstanceLockTest, ReadsOnlyADecimalIdentifierAboveZero) {
    struct Case {
        const char* text;
        std::optional<pid_t> pid;
    };
    const Case cases[] = {
        {"1234", 1234},        {" \t1234\r\n\n", 1234}, {"+77", 77},           {"2147483647", 2147483647},
        {"0", std::nullopt},   {"-5", std::nullopt},    {"abc", std::nullopt}, {"", std::nullopt},
        {" ", std::nullopt},   {"12a", std::nullopt},   {"1 2", std::nullopt}, {"2147483648", std::nullopt},
        {"+-3", std::nullopt}, {"0x10", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_lock_pid(c.text), c.pid) << '"' << c.text << '"';
}

// A child process: `sleep` running, or one that has already ended.
class ChildProcess {
public:
    explicit ChildProcess(const char* seconds, const std::string& program = "sleep") {
        const char* argv[] = {program.c_str(), seconds, nullptr};
        // A plain name such as "sleep" is searched for in PATH, while a name with a slash is run
        // as that very file. After a failed start the identifier is set to -1, so that end() has
        // nothing to kill.
        if (posix_spawnp(&pid_, program.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
    }
    ~ChildProcess() { end(); }
    // The wait after the kill matters: until it is reaped, a killed child remains as a zombie and
    // its identifier still counts as in use. The number moves to ended_ so that a test can go on
    // naming the dead process, and a second call returns at once.
    void end() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        ended_ = pid_;
        pid_ = -1;
    }
    // Gives the same number before and after end(), or -1 when the child never started.
    pid_t pid() const { return pid_ > 0 ? pid_ : ended_; }

private:
    pid_t pid_ = -1;
    pid_t ended_ = -1;
};

// What one attempt came to: error is filled only on a refusal, printed holds whatever went to
// stderr either way.
struct Outcome {
    bool taken = false;
    std::string error;
    std::string printed;
};

// Runs one attempt with stderr captured. Without keep, a lock that was taken goes away on return
// and is thereby released, so a test that needs an owner has to pass it. GoogleTest allows one
// stderr capture at a time, so this must not be called from several threads at once.
Outcome acquire_capturing(const fs::path& data_dir, InstanceLockWait wait,
                          std::optional<InstanceLock>* keep = nullptr) {
    ::testing::internal::CaptureStderr();
    auto lock = acquire_instance_lock(data_dir, wait);
    Outcome outcome;
    outcome.printed = ::testing::internal::GetCapturedStderr();
    outcome.taken = lock.has_value();
    if (!lock) outcome.error = lock.error();
    else if (keep) keep->emplace(std::move(*lock));
    return outcome;
}

TEST(InstanceLockTest, AFreeLockIsTakenAtOnceWithAMessageThatSaysWhatTheLeftIdentifierWas) {
    // One child stays alive as a process that is not Vantrel but has the identifier found in the
    // file; the other is ended and reaped, so its identifier no longer names a running process.
    ChildProcess alive("30");
    ChildProcess dead("30");
    dead.end();
    const std::string own = std::to_string(getpid());
    struct Case {
        std::optional<std::string> left;  // nothing: no file
        std::string printed;
    };
    // The lock is free in all of these cases, so the text left behind decides only what is
    // printed. Text that is no valid identifier prints nothing, and the last case also shows that
    // white space around the number is skipped.
    const Case cases[] = {
        {std::nullopt, ""},
        {own, ""},  // our own identifier left by a predecessor: no wait, no message
        {"0", ""},
        {"-5", ""},
        {"abc", ""},
        {std::to_string(dead.pid()),
         "[INSTANCE-LOCK] PID " + std::to_string(dead.pid()) + " mort (crash précédent), on prend la main\n"},
        {" " + std::to_string(alive.pid()) + "\n", "[INSTANCE-LOCK] PID " + std::to_string(alive.pid()) +
                                                       " vivant mais n'est pas Vantrel (reuse OS) — verrou orphelin\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.left.value_or("(no file)"));
        ScratchFolder data;
        if (c.left) write_file(data / "vantrel.pid", *c.left);
        const auto started = std::chrono::steady_clock::now();
        std::optional<InstanceLock> lock;
        Outcome outcome = acquire_capturing(data.path(), kSlowLooks, &lock);
        // The second look would come only after 5 s, so finishing within 1 s proves that the first
        // one took the lock.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1)) << "taken at the first look";
        EXPECT_TRUE(outcome.taken);
        EXPECT_EQ(outcome.printed, c.printed);
        // The old content is replaced as a whole by the bare number, with no line break after it.
        EXPECT_EQ(read_file(data / "vantrel.pid"), own);
        EXPECT_EQ(permission_bits(data / "vantrel.pid"), 0600);
    }
}

TEST(InstanceLockTest, AHeldLockRefusesAfterTheWaitEvenWhenItsFileNamesAProcessThatIsGone) {
    ScratchFolder data;
    std::optional<InstanceLock> owner;
    // Owner and newcomer are both this process, which is why the refusal below names getpid().
    ASSERT_TRUE(acquire_capturing(data.path(), kShortWait, &owner).taken);

    const auto started = std::chrono::steady_clock::now();
    Outcome refused = acquire_capturing(data.path(), kShortWait);
    // Only a lower bound, 3 times 20 ms: a busy machine may take longer.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(60));
    EXPECT_FALSE(refused.taken);
    EXPECT_EQ(refused.error, "Une autre instance de Vantrel tourne déjà (PID " + std::to_string(getpid()) +
                                 "). Pour éviter de corrompre la queue, ferme-la avant d'en lancer une nouvelle.");
    EXPECT_EQ(refused.printed, "");
    EXPECT_EQ(read_file(data / "vantrel.pid"), std::to_string(getpid())) << "the owner's file is untouched";

    // The identifier only chooses the message: a file that names a dead
    // process does not open a lock that is held.
    ChildProcess dead("30");
    dead.end();
    write_file(data / "vantrel.pid", std::to_string(dead.pid()));
    refused = acquire_capturing(data.path(), kShortWait);
    EXPECT_FALSE(refused.taken);
    EXPECT_NE(refused.error.find("(PID " + std::to_string(dead.pid()) + ")"), std::string::npos) << refused.error;
}

TEST(InstanceLockTest, ALockLetGoDuringTheWaitIsTakenWithTheReleasedMessage) {
    ScratchFolder data;
    std::optional<InstanceLock> owner;
    // The lock is free here, so the default wait plays no part.
    ASSERT_TRUE(acquire_capturing(data.path(), {}, &owner).taken);
    // Declared after owner, so the thread is joined before the lock it refers to is destroyed,
    // even if the test ends early.
    std::jthread ender([&owner] {
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
        release_instance_lock(*owner);
    });
    const auto started = std::chrono::steady_clock::now();
    // Looks every 50 ms for up to 5 s: the release comes long before the last.
    Outcome taken = acquire_capturing(data.path(), {100, std::chrono::milliseconds(50)});
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_TRUE(taken.taken);
    EXPECT_GE(waited, std::chrono::milliseconds(120));
    EXPECT_LT(waited, std::chrono::seconds(4)) << "taken at a look soon after the release, not at the wait's end";
    // The identifier in the message is that of the holder that let go, read from its file; here it
    // happens to be our own.
    EXPECT_EQ(taken.printed, "[INSTANCE-LOCK] PID " + std::to_string(getpid()) +
                                 " libéré (arrêt ancienne instance / update) — on prend la main\n");
}

TEST(InstanceLockTest, ReleaseRemovesTheFileOnlyWhileItIsStillTheOneHeld) {
    ScratchFolder data;
    {
        // The inner scope ends the lock without an explicit release, so the check after it is
        // about the destructor.
        std::optional<InstanceLock> lock;
        ASSERT_TRUE(acquire_capturing(data.path(), {}, &lock).taken);
        EXPECT_TRUE(lock->holds_file());
    }
    EXPECT_FALSE(fs::exists(data / "vantrel.pid")) << "released when the lock goes away";

    std::optional<InstanceLock> lock;
    ASSERT_TRUE(acquire_capturing(data.path(), {}, &lock).taken);
    // Removing the file first makes the name stand for another file, while the lock is still on
    // the old one, which no longer has a name. The release has to notice this and leave the
    // newcomer's file alone.
    fs::remove(data / "vantrel.pid");
    write_file(data / "vantrel.pid", "someone else's");
    release_instance_lock(*lock);
    EXPECT_EQ(read_file(data / "vantrel.pid"), "someone else's");
    release_instance_lock(*lock);  // a second release does nothing
}

// Takers racing for the lock, each with a file description of its own (so
// to the lock they are as many processes): a release removes the file while
// others have it open or are about to lock it, and whoever locks a file that
// lost its name must not count as holding the lock. Never two holders.
TEST(InstanceLockTest, TakersRacingInALoopNeverHoldTheLockTwice) {
    constexpr int kTakers = 4;
    constexpr int kRoundsEach = 4000;
    // Ends the loop early on a slow machine; the rounds are the limit on a fast one.
    constexpr auto kLongest = std::chrono::seconds(3);
    ScratchFolder data;
    std::atomic<int> holders = 0;
    std::atomic<int> most = 0;
    std::atomic<int> taken = 0;
    std::atomic<int> refused = 0;
    std::atomic<bool> printed = false;
    const auto until = std::chrono::steady_clock::now() + kLongest;
    {
        // The threads are joined when this block ends, so the counters are final before they are
        // checked below.
        std::vector<std::jthread> takers;
        for (int t = 0; t < kTakers; ++t) {
            takers.emplace_back([&] {
                for (int round = 0; round < kRoundsEach && std::chrono::steady_clock::now() < until; ++round) {
                    // No wait at all: a taker that meets a holder is refused at once and tries
                    // again in its next round, which keeps the contention high.
                    auto lock = acquire_instance_lock(data.path(), InstanceLockWait{0, std::chrono::milliseconds(0)});
                    if (!lock) {
                        ++refused;
                        continue;
                    }
                    if (!lock->holds_file()) printed = true;  // took it without a file: said so on stderr
                    const int now = ++holders;
                    // Raises the record to now unless it is already as high. A failed exchange
                    // loads the current value into seen, so the condition is tested afresh, and a
                    // highest count reached by another thread is not overwritten by a lower one.
                    for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
                    }
                    ++taken;
                    std::this_thread::yield();  // held a moment, for the others to try
                    // Has to come before the release. The other way round, the next taker could
                    // count itself in while this one was still counted, and the test would report
                    // two holders where there was one.
                    --holders;
                    release_instance_lock(*lock);
                }
            });
        }
    }
    // Exactly 1 also rules out that nobody ever took the lock, which would leave 0.
    EXPECT_EQ(most.load(), 1) << taken.load() << " takes, " << refused.load() << " refusals";
    EXPECT_FALSE(printed.load()) << "a take that could not hold the file";
    // More takes than there are takers means that the lock was taken again after a release, and
    // not just once by each.
    EXPECT_GT(taken.load(), kTakers);
    EXPECT_GT(refused.load(), 0) << "the takers never met";
    EXPECT_FALSE(fs::exists(data / "vantrel.pid")) << "the last release removed the file";
}

TEST(InstanceLockTest, AFileThatCannotBeOpenedStillLetsTheStartGoOn) {
    ScratchFolder data;
    // A directory under the lock's name cannot be opened for writing, not even by root, which
    // makes the failure the same for whoever runs the test.
    fs::create_directory(data / "vantrel.pid");
    std::optional<InstanceLock> lock;
    Outcome outcome = acquire_capturing(data.path(), {}, &lock);
    EXPECT_TRUE(outcome.taken);
    EXPECT_FALSE(lock->holds_file());
    EXPECT_EQ(outcome.printed, "[INSTANCE-LOCK] ⚠️ écriture " + (data / "vantrel.pid").string() +
                                   " KO: Is a directory (os error 21)\n");
    // Letting go of a lock that holds no file must not remove what stands under its name.
    lock.reset();
    EXPECT_TRUE(fs::is_directory(data / "vantrel.pid"));
}

TEST(InstanceLockTest, OnlyTheProgramsOwnNameCountsAsThisProgram) {
    ScratchFolder bin;
    // Case does not matter and an .exe ending is allowed. The copies are all the sleep program, so
    // only the name can make the difference.
    for (const char* name : {"VANTREL", "vantrel.exe", "Vantrel.EXE"}) {
        fs::copy_file("/bin/sleep", bin / name);
        // The path has a slash, so this copy is run and not one found in PATH. The child is killed
        // at the end of each turn.
        ChildProcess ours("30", (bin / name).string());
        EXPECT_TRUE(is_own_process(ours.pid())) << name;
    }
    // The same program under its usual name is not taken for ours.
    ChildProcess other("30");
    EXPECT_FALSE(is_own_process(other.pid()));
    EXPECT_FALSE(is_own_process(getpid())) << "the test program is not named vantrel";
    // Zero and negative numbers name no single process, so they are refused like a stranger.
    EXPECT_FALSE(is_own_process(0));
    EXPECT_FALSE(is_own_process(-5));
}

}  // namespace
}  // namespace vantrel::app
