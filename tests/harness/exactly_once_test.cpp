// Thirty recordings through a backend that fails half of what it is sent, in
// every way an answer can go wrong (refusals, resets before and after the
// work is done, answers later than the client waits, connections cut in the
// middle of the body), while the program is killed with SIGKILL at random
// moments and started again. The single request meets every fault too: its
// lost answer cannot be asked about, so such a job is held, its audio kept,
// for the user to check and retry. In the end the backend holds at most one
// meeting per recording, made of that recording's audio; a recording with
// none is a held job whose audio is intact, and the user's retry of it makes
// its one meeting. The audio folder keeps nothing that a delivered job named.
//
// The faults come from a seeded generator; the seed is printed, and
// VANTREL_EXACTLY_ONCE_SEED replays it.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "queue/queue_file.h"
#include "queue/queue_job.h"
#include "support/audio_test_utils.h"
#include "support/backend_stub.h"
#include "support/harness_process.h"
#include "support/scratch_folder.h"
#include "support/stub_requests.h"

namespace vantrel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

constexpr int kRecordings = 30;
constexpr std::uint32_t kRate = 16'000;
constexpr std::size_t kFrames = kRate * 2 / 5;  // 0.4 s: one chunk each
constexpr int kTimeoutMs = 700;                 // the client's time-out of every chunked call
constexpr int kLateMs = 1'000;                  // an answer or a piece of work after that time-out
constexpr int kKillingRounds = 10;
constexpr int kMaxRounds = 40;
constexpr int kRepliesPerRoute = 800;  // scripted faults, then the plain routes

enum class Fault {
    Status500,
    Status503,
    ResetBefore,
    ResetAfter,
    LateAnswer,
    WorkAfterTimeOut,
    CutMidBody,
    OddSuccess,  // the work done, and a 2xx whose body is no object or has no text id
};

json fault_reply(Fault fault) {
    switch (fault) {
        case Fault::Status500: return {{"status", 500}, {"body", "boom"}};
        case Fault::Status503: return {{"status", 503}};
        case Fault::ResetBefore: return {{"reset", true}};
        case Fault::ResetAfter: return {{"act", true}, {"reset", true}};
        case Fault::LateAnswer: return {{"route", true}, {"delay_ms", kLateMs}};
        case Fault::WorkAfterTimeOut: return {{"hang", true}, {"act_after_ms", kLateMs}};
        case Fault::CutMidBody: return {{"read_body_bytes", 200}, {"reset", true}};
        case Fault::OddSuccess: return {{"act", true}, {"status", 200}, {"body", json::array({"ok"})}};
    }
    return {{"route", true}};
}

// The faults each call meets.
struct Route {
    const char* method;
    const char* path;
    std::vector<Fault> faults;
};
const std::vector<Route>& routes() {
    static const std::vector<Fault> all{Fault::Status500,  Fault::Status503,  Fault::ResetBefore,
                                        Fault::ResetAfter, Fault::LateAnswer, Fault::WorkAfterTimeOut,
                                        Fault::CutMidBody};
    static const std::vector<Fault> finalize{Fault::Status500,  Fault::Status503,  Fault::ResetBefore,
                                             Fault::ResetAfter, Fault::LateAnswer, Fault::WorkAfterTimeOut,
                                             Fault::CutMidBody, Fault::OddSuccess};
    static const std::vector<Route> table{
        {"POST", "/api/chunked-upload/start", all},
        {"POST", "/api/chunked-upload/*/chunk", all},
        {"POST", "/api/chunked-upload/*/finalize", finalize},
        {"GET",
         "/api/chunked-upload/*/reconcile",
         {Fault::Status500, Fault::Status503, Fault::ResetBefore, Fault::LateAnswer}},
        {"DELETE", "/api/chunked-upload/*", {Fault::Status500, Fault::Status503, Fault::ResetBefore}},
        {"POST", "/simple/meetings/upload", finalize},
    };
    return table;
}

std::uint32_t chosen_seed() {
    if (const char* text = std::getenv("VANTREL_EXACTLY_ONCE_SEED"); text && *text)
        return static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10));
    return std::random_device{}();
}

class ExactlyOnceTest : public ::testing::Test {
protected:
    fs::path data_dir() const { return root / "data" / "vantrel-desktop"; }
    fs::path audio_dir() const { return data_dir() / "audio"; }
    fs::path queue_path() const { return data_dir() / "queue.json"; }

    std::vector<queue::QueueJob> queue_on_disk() const {
        std::ifstream in(queue_path());
        std::string text((std::istreambuf_iterator<char>(in)), {});
        auto parsed = queue::parse_queue_file(text);
        EXPECT_TRUE(parsed.has_value()) << text;
        return parsed ? *parsed : std::vector<queue::QueueJob>{};
    }
    std::unique_ptr<HarnessProcess> start_harness() {
        std::map<std::string, std::optional<std::string>> env{
            {"XDG_DATA_HOME", (root / "data").string()},
            {"VANTREL_API_BASE_URL", stub.base_url()},
            {"VANTREL_PROBE_URL", stub.base_url() + "/generate_204"},
            {"VANTREL_HARNESS_RECOVERY_MS", "50"},
        };
        const std::vector<std::string> arguments{"--no-retry-wait", fmt::format("--chunk-timeout-ms={}", kTimeoutMs),
                                                 fmt::format("--call-timeout-ms={}", kTimeoutMs),
                                                 fmt::format("--single-timeout-ms={}", kTimeoutMs)};
        auto harness = std::make_unique<HarnessProcess>(env, VANTREL_HARNESS_PATH, arguments);
        EXPECT_EQ(harness->call("set_active_user_token", {{"token", "T"}}), (json{{"ok", nullptr}}));
        return harness;
    }

    // A failure depends on timing as well as on the seed: what the runs
    // said, the queue and the backend's request log stay behind.
    void keep_for_inspection(std::uint32_t seed, const std::vector<std::string>& run_logs) const {
        const fs::path kept = fs::temp_directory_path() / fmt::format("vantrel-exactly-once-failure-{}", seed);
        std::error_code ignored;
        fs::remove_all(kept, ignored);
        fs::create_directories(kept);
        fs::copy(stub.log_path(), kept / "requests.jsonl", ignored);
        fs::copy(queue_path(), kept / "queue.json", ignored);
        for (std::size_t i = 0; i < run_logs.size(); ++i)
            std::ofstream(kept / fmt::format("run-{:02}.stderr", i)) << run_logs[i];
        std::cout << "[exactly-once] kept for inspection: " << kept.string() << std::endl;
    }

    ScratchFolder root{"vantrel-exactly-once-"};
    BackendStub stub;
};

TEST_F(ExactlyOnceTest, EveryRecordingBecomesExactlyOneMeetingThroughFaultsAndKills) {
    const std::uint32_t seed = chosen_seed();
    std::cout << "[exactly-once] seed " << seed << " (VANTREL_EXACTLY_ONCE_SEED replays it)" << std::endl;
    RecordProperty("seed", std::to_string(seed));
    std::mt19937 random(seed);
    auto chance = [&](double p) { return std::bernoulli_distribution(p)(random); };

    // The recordings, each its own noise, queued before the first start.
    fs::create_directories(audio_dir());
    std::map<std::string, std::string> audio_of;     // samples' SHA-256 -> recording
    std::map<std::string, std::string> file_digest;  // recording -> its file's SHA-256
    std::vector<queue::QueueJob> jobs;
    for (int i = 0; i < kRecordings; ++i) {
        const fs::path path = audio_dir() / fmt::format("rec-{:02}.wav", i);
        const auto samples = noise(kFrames, seed + static_cast<std::uint32_t>(i) + 1, 8000);
        write_pcm16_wav(path, 1, kRate, samples);
        audio_of[sha256_hex(pcm16_bytes(samples))] = path.string();
        file_digest[path.string()] = sha256_hex(read_file(path));
        jobs.push_back(queue::QueueJob::create(path, fmt::format("Réunion {}", i), 1));
    }
    ASSERT_EQ(audio_of.size(), static_cast<std::size_t>(kRecordings));
    std::ofstream(queue_path()) << queue::queue_file_text(jobs);

    // Half of every call's answers go wrong.
    for (const Route& route : routes()) {
        json replies = json::array();
        std::uniform_int_distribution<std::size_t> pick(0, route.faults.size() - 1);
        for (int i = 0; i < kRepliesPerRoute; ++i)
            replies.push_back(chance(0.5) ? fault_reply(route.faults[pick(random)]) : json{{"route", true}});
        stub.script({{"method", route.method}, {"path", route.path}, {"responses", replies}, {"then", "default"}});
    }

    std::set<std::string> delivered;    // every file a done job named
    std::vector<std::string> run_logs;  // each run's error output, kept for a failure's inspection
    int kills = 0;
    int rounds = 0;
    bool all_done = false;
    for (int round = 0; round < kMaxRounds && !all_done; ++round, ++rounds) {
        SCOPED_TRACE(fmt::format("round {}", round));
        auto harness = start_harness();
        if (chance(0.3)) {
            EXPECT_TRUE(harness->call("purge_successful").contains("ok"));
        }
        harness->send("retry_queue");
        if (round < kKillingRounds) {
            const auto wait = std::chrono::milliseconds(std::uniform_int_distribution<int>(50, 3'000)(random));
            const bool answered = harness->read_reply(wait).has_value();
            if (answered) {
                EXPECT_EQ(harness->finish(), 0);
            } else {
                EXPECT_EQ(harness->kill_and_wait(SIGKILL), 128 + SIGKILL);
                ++kills;
            }
        } else {
            auto reply = harness->read_reply(110s);
            ASSERT_TRUE(reply.has_value()) << "no answer to retry_queue";
            EXPECT_EQ(harness->finish(), 0) << harness->standard_error();
        }

        run_logs.push_back(harness->standard_error());

        // Settled: delivered, or held for the user.
        all_done = true;
        for (const auto& job : queue_on_disk()) {
            if (job.status == queue::JobStatus::Done) delivered.insert(job.file_path);
            else if (!is_held(job)) all_done = false;
        }
    }
    std::map<std::string, int> outcomes;  // what the requests met, to see the faults were there
    for (const json& entry : stub.requests()) {
        const std::string outcome = entry["outcome"];
        ++outcomes[outcome == "answered" ? fmt::format("HTTP {}", entry["response_status"].dump()) : outcome];
    }
    std::cout << fmt::format("[exactly-once] {} run(s), {} kill(s);", rounds, kills);
    for (const auto& [outcome, count] : outcomes) std::cout << fmt::format(" {}: {}", outcome, count);
    std::cout << std::endl;
    ASSERT_TRUE(all_done) << "recordings still waiting after " << kMaxRounds << " runs";

    // The backend: at most one meeting per recording, made of its audio; a
    // recording without one is held, its audio as it was recorded.
    auto meetings_per_recording = [&] {
        std::map<std::string, std::vector<std::string>> meetings_of;  // recording -> the requests behind its meetings
        const std::vector<json> audio = stub.meeting_audio();
        const std::vector<std::string> made_by = stub.meeting_requests();
        EXPECT_EQ(audio.size(), made_by.size());
        for (std::size_t i = 0; i < audio.size() && i < made_by.size(); ++i) {
            EXPECT_TRUE(audio[i].is_string()) << "a meeting whose audio was not kept";
            if (!audio[i].is_string()) continue;
            auto found = audio_of.find(audio[i].get<std::string>());
            EXPECT_NE(found, audio_of.end()) << "a meeting whose audio is no recording";
            if (found != audio_of.end()) meetings_of[found->second].push_back(made_by[i]);
        }
        return meetings_of;
    };
    std::map<std::string, queue::QueueJob> job_of;  // recording -> its job, while the queue lists it
    for (const auto& job : queue_on_disk()) job_of[job.file_path] = job;
    auto meetings_of = meetings_per_recording();
    std::vector<std::string> to_retry;  // held, and the backend has nothing: the user retries them
    int held = 0;
    for (const auto& [digest, recording] : audio_of) {
        const auto& made = meetings_of[recording];
        EXPECT_LE(made.size(), 1u) << recording << " made by " << fmt::format("{}", fmt::join(made, ", "));
        const auto job = job_of.find(recording);
        if (job == job_of.end() || !is_held(job->second)) {
            EXPECT_EQ(made.size(), 1u) << recording << " is neither delivered nor held";
            continue;
        }
        ++held;
        ASSERT_TRUE(fs::exists(recording)) << "a held job lost its audio";
        EXPECT_EQ(sha256_hex(read_file(recording)), file_digest[recording]) << recording;
        if (made.empty()) to_retry.push_back(job->second.id);
    }
    std::cout << fmt::format("[exactly-once] {} held job(s), {} without a meeting", held, to_retry.size()) << std::endl;

    // The user checks their meetings and retries the held jobs that made
    // none, once the backend answers plainly again.
    if (!to_retry.empty()) {
        for (const Route& route : routes())
            stub.script({{"method", route.method},
                         {"path", route.path},
                         {"responses", json::array({{{"route", true}}})},
                         {"then", "default"}});
        auto harness = start_harness();
        for (const std::string& id : to_retry) {
            const json reply = harness->call("retry_single_job", {{"jobId", id}});
            EXPECT_EQ(reply["ok"]["status"], "done") << reply.dump();
        }
        EXPECT_EQ(harness->finish(), 0);
        meetings_of = meetings_per_recording();
        for (const auto& [digest, recording] : audio_of) EXPECT_LE(meetings_of[recording].size(), 1u) << recording;
        for (const auto& job : queue_on_disk())
            if (job.status == queue::JobStatus::Done) delivered.insert(job.file_path);
    }
    for (const auto& [digest, recording] : audio_of) EXPECT_EQ(meetings_of[recording].size(), 1u) << recording;
    EXPECT_EQ(stub.meetings(), kRecordings);

    // The audio folder keeps nothing a delivered job named, and only the
    // audio of jobs still held.
    for (const std::string& file : delivered) EXPECT_FALSE(fs::exists(file)) << file;
    std::set<std::string> still_held;
    for (const auto& job : queue_on_disk())
        if (is_held(job)) still_held.insert(job.file_path);
    for (const auto& entry : fs::directory_iterator(audio_dir())) {
        if (entry.path().extension() == ".wav") {
            EXPECT_TRUE(still_held.contains(entry.path().string())) << entry.path();
        }
    }
    if (HasFailure()) keep_for_inspection(seed, run_logs);
}

}  // namespace
}  // namespace vantrel::testing
