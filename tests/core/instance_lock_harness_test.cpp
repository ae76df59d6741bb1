// Two or more real harnesses on one data folder: only one owns it; a
// refused launch waits, hands its arguments over and exits with 0.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/harness_process.h"
#include "support/scratch_folder.h"

extern char** environ;

namespace vantrel::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Env = std::map<std::string, std::optional<std::string>>;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class InstanceLockHarnessTest : public ::testing::Test {
protected:
    Env env() const {
        return {{"XDG_DATA_HOME", (root_ / "data").string()}, {"XDG_STATE_HOME", (root_ / "state").string()}};
    }
    fs::path data_dir() const { return root_ / "data/vantrel-desktop"; }
    std::string owner_pid() const { return read_file(data_dir() / "vantrel.pid"); }
    // A harness that has started (it answered a call).
    std::unique_ptr<HarnessProcess> running() {
        auto harness = std::make_unique<HarnessProcess>(env());
        EXPECT_TRUE(harness->call("log_write", {{"level", "INFO"}, {"message", "up"}}).contains("ok"));
        return harness;
    }
    // A harness that has started, and how long it took from the banner it
    // prints just before its first look at the lock to the line saying it
    // holds it: the lock's own wait, without the process's start, which
    // takes seconds under the sanitizers on a busy machine.
    std::pair<std::unique_ptr<HarnessProcess>, Clock::duration> running_timed_from_banner() {
        auto harness = std::make_unique<HarnessProcess>(env());
        const auto give_up = Clock::now() + std::chrono::seconds(60);
        auto wait_for = [&](const std::string& text) {
            while (!contains(harness->standard_error(), text) && Clock::now() < give_up)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        };
        wait_for("VANTREL DESKTOP STARTING");
        const auto banner = Clock::now();
        wait_for("[INSTANCE-LOCK] ✅ Verrou acquis (PID ");
        const auto took = Clock::now() - banner;
        EXPECT_TRUE(harness->call("log_write", {{"level", "INFO"}, {"message", "up"}}).contains("ok"));
        return {std::move(harness), took};
    }

    ScratchFolder root_;
};

TEST_F(InstanceLockHarnessTest, ASecondLaunchWaitsThenHandsItsArgumentsToTheFirst) {
    auto first = running();
    const std::string pid = owner_pid();

    const auto started = Clock::now();
    HarnessProcess second(env());
    EXPECT_EQ(second.finish(), 0);
    const auto waited = Clock::now() - started;
    // The wait is 8 looks 500 ms apart; past it the newcomer gives up at once.
    EXPECT_GE(waited, std::chrono::milliseconds(3900));
    EXPECT_LT(waited, std::chrono::seconds(10));
    const std::string refused = second.standard_error();
    EXPECT_TRUE(contains(refused, "[INSTANCE-LOCK] ❌ Une autre instance de Vantrel tourne déjà (PID " + pid +
                                      "). Pour éviter de corrompre la queue, ferme-la avant d'en lancer une nouvelle.\n"
                                      "[INSTANCE-LOCK] wake.json déposé → instance #1 va focus\n"))
        << refused;
    EXPECT_FALSE(contains(refused, "[LOGGING]")) << "nothing of the start-up runs after a refusal";
    const auto exited = Clock::now();

    // The owner looks for the wake file every 500 ms.
    auto event = first->read_line(std::chrono::seconds(5));
    ASSERT_TRUE(event.has_value());
    EXPECT_LT(Clock::now() - exited, std::chrono::seconds(5));
    EXPECT_EQ((*event)["event"], "second-instance-launched");
    const auto& payload = (*event)["payload"];
    EXPECT_EQ(payload["args"], nlohmann::json::array({VANTREL_HARNESS_PATH}));
    EXPECT_EQ(payload["cwd"], fs::current_path().string());
    EXPECT_TRUE(payload["timestamp_ms"].is_number_integer());
    EXPECT_FALSE(fs::exists(data_dir() / "wake.json"));
    EXPECT_TRUE(contains(first->standard_error(), "[WAKE-WATCHER] 2e instance détectée → focus + relai args\n"));

    EXPECT_EQ(owner_pid(), pid) << "the owner's file is untouched";
    EXPECT_EQ(first->finish(), 0);
    EXPECT_FALSE(fs::exists(data_dir() / "vantrel.pid")) << "released at exit";
}

TEST_F(InstanceLockHarnessTest, AnOwnerEndingDuringTheWaitLetsTheNewcomerIn) {
    auto first = running();
    const std::string pid = owner_pid();
    const auto started = Clock::now();
    HarnessProcess second(env());
    // The newcomer prints its banner just before its first look at the lock;
    // a busy machine may take seconds to get there.
    const auto starting = Clock::now() + std::chrono::seconds(30);
    while (!contains(second.standard_error(), "VANTREL DESKTOP STARTING") && Clock::now() < starting)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(contains(second.standard_error(), "VANTREL DESKTOP STARTING")) << second.standard_error();
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_EQ(first->finish(), 0);
    const auto ended = Clock::now();
    ASSERT_TRUE(second.call("log_write", {{"level", "INFO"}, {"message", "second"}}).contains("ok"));
    const auto waited = Clock::now() - started;
    // Its looks run on its own clock from its start: what is sure is that
    // none let it in before the owner's end.
    EXPECT_GE(waited, std::chrono::milliseconds(1200)) << "not before the owner's end";
    // Its next look is at most 500 ms after the owner's end.
    EXPECT_LT(Clock::now() - ended, std::chrono::seconds(2)) << "taken at the look after the owner's end";
    const std::string printed = second.standard_error();
    EXPECT_TRUE(contains(
        printed, "[INSTANCE-LOCK] PID " + pid + " libéré (arrêt ancienne instance / update) — on prend la main\n"))
        << printed;
    EXPECT_TRUE(contains(printed, "[INSTANCE-LOCK] ✅ Verrou acquis (PID ")) << printed;
    EXPECT_NE(owner_pid(), pid);
    EXPECT_EQ(second.finish(), 0);
}

TEST_F(InstanceLockHarnessTest, AnOwnerKilledLeavesALockTheNextStartTakesAtOnce) {
    auto first = running();
    const std::string pid = owner_pid();
    EXPECT_EQ(first->kill_and_wait(SIGKILL), 128 + SIGKILL);
    ASSERT_EQ(owner_pid(), pid);

    auto [second, took] = running_timed_from_banner();
    // Not after the 4 s of looks a held lock gets (the line below tells the
    // first look from a later one).
    EXPECT_LT(took, std::chrono::seconds(4));
    EXPECT_TRUE(contains(second->standard_error(),
                         "[INSTANCE-LOCK] PID " + pid + " mort (crash précédent), on prend la main\n"))
        << second->standard_error();
    EXPECT_EQ(second->finish(), 0);
}

TEST_F(InstanceLockHarnessTest, ALeftIdentifierOfAnotherProgramOrNoIdentifierStartsAtOnce) {
    pid_t sleeper = -1;
    const char* argv[] = {"sleep", "30", nullptr};
    ASSERT_EQ(posix_spawnp(&sleeper, "sleep", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    struct Case {
        std::string left;
        std::string printed;  // empty: no take-over line at all
    };
    const Case cases[] = {
        {std::to_string(sleeper), "[INSTANCE-LOCK] PID " + std::to_string(sleeper) +
                                      " vivant mais n'est pas Vantrel (reuse OS) — verrou orphelin\n"},
        {"0", ""},
        {"-5", ""},
        {"abc", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.left);
        fs::create_directories(data_dir());
        write_file(data_dir() / "vantrel.pid", c.left);
        auto [harness, took] = running_timed_from_banner();
        EXPECT_LT(took, std::chrono::seconds(4)) << "not after the 4 s of looks a held lock gets";
        const std::string printed = harness->standard_error();
        if (c.printed.empty()) EXPECT_FALSE(contains(printed, "[INSTANCE-LOCK] PID")) << printed;
        else EXPECT_TRUE(contains(printed, c.printed)) << printed;
        EXPECT_EQ(harness->finish(), 0);
    }
    kill(sleeper, SIGKILL);
    waitpid(sleeper, nullptr, 0);
}

TEST_F(InstanceLockHarnessTest, OfTwentyHarnessesStartedTogetherExactlyOneRuns) {
    std::vector<std::unique_ptr<HarnessProcess>> harnesses;
    for (int i = 0; i < 20; ++i) harnesses.push_back(std::make_unique<HarnessProcess>(env()));
    std::vector<int> codes;
    std::unique_ptr<HarnessProcess>* owner = nullptr;
    // The refused ones end by themselves after their wait; the owner stays.
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    int refused = 0;
    while (Clock::now() < deadline) {
        refused = 0;
        for (auto& h : harnesses)
            if (contains(h->standard_error(), "[INSTANCE-LOCK] wake.json déposé")) ++refused;
        if (refused == 19) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(refused, 19);
    int owners = 0;
    for (auto& h : harnesses) {
        if (contains(h->standard_error(), "[INSTANCE-LOCK] ✅ Verrou acquis")) {
            ++owners;
            owner = &h;
        }
    }
    ASSERT_EQ(owners, 1);
    EXPECT_TRUE((*owner)->call("log_write", {{"level", "INFO"}, {"message", "still here"}}).contains("ok"));
    for (auto& h : harnesses) EXPECT_EQ(h->finish(), 0);
}

TEST_F(InstanceLockHarnessTest, AWakeFileLeftWhileNoInstanceRanIsTakenOnTheFirstLook) {
    fs::create_directories(data_dir());
    write_file(data_dir() / "wake.json", "{\"args\": [], \"cwd\": null, \"timestamp_ms\": 1000}");
    auto harness = running();
    for (int i = 0; i < 50 && fs::exists(data_dir() / "wake.json"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(fs::exists(data_dir() / "wake.json"));
    EXPECT_EQ(harness->finish(), 0);
    EXPECT_TRUE(contains(harness->standard_error(), "[WAKE-WATCHER] wake.json stale (Δ=")) << harness->standard_error();
    EXPECT_TRUE(harness->events().empty());
}

}  // namespace
}  // namespace vantrel::testing
