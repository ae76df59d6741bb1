// retry_queue and retry_single_job through the real harness and the
// stand-in backend (which also answers the connectivity probe), on queues
// written to the data folder before the harness starts.

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <fmt/format.h>
#include <csignal>
#include <fstream>
#include <thread>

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
using Clock = std::chrono::steady_clock;
using nlohmann::json;

constexpr std::uint32_t kRate = 16'000;
// 5 MiB of sample data, without the WAV header. At 16 kHz mono with two bytes a sample this is
// 5,242,880 / 32,000 = 163.84 s of sound.
constexpr std::size_t kChunkDataBytes = 5 * 1024 * 1024;

class QueueRunCommandsTest : public ::testing::Test {
protected:
    fs::path data_dir() const { return root / "data" / "vantrel-desktop"; }
    fs::path audio_dir() const { return data_dir() / "audio"; }
    fs::path queue_path() const { return data_dir() / "queue.json"; }

    // A 16 kHz mono recording of `seconds`, queued as a pending job.
    queue::QueueJob queue_recording(const std::string& name, std::size_t seconds, std::string title) {
        // Making the audio folder also makes data_dir() above it, which write_queue() needs.
        fs::create_directories(audio_dir());
        const fs::path path = audio_dir() / name;
        // The length also serves as the second argument of noise(), so a test can build the same
        // samples again from the length alone, as the first test does for its 375 s recording.
        write_pcm16_wav(path, 1, kRate, noise(seconds * kRate, static_cast<std::uint32_t>(seconds), 3000));
        // The fixture keeps its own copy in queue order: write_queue() saves it, and tests compare
        // the file on disk or the leftover recordings with it later.
        jobs.push_back(queue::QueueJob::create(path, std::move(title), seconds));
        return jobs.back();
    }
    // A file stream creates no folders, so queue_recording() has to have run for the file to
    // appear. The temporary stream closes at the end of the statement, so the text is complete
    // before a process can read it.
    void write_queue() { std::ofstream(queue_path()) << queue::queue_file_text(jobs); }
    // A file that does not parse fails the test with its text shown, and gives an empty list so
    // that the caller can go on.
    std::vector<queue::QueueJob> queue_on_disk() const {
        std::ifstream in(queue_path());
        std::string text((std::istreambuf_iterator<char>(in)), {});
        auto parsed = queue::parse_queue_file(text);
        EXPECT_TRUE(parsed.has_value()) << text;
        return parsed ? *parsed : std::vector<queue::QueueJob>{};
    }
    std::map<std::string, std::optional<std::string>> env() const {
        return {{"XDG_DATA_HOME", (root / "data").string()},
                {"VANTREL_API_BASE_URL", stub.base_url()},
                {"VANTREL_PROBE_URL", stub.base_url() + "/generate_204"}};
    }
    // The arguments replace the default list: a test that passes its own has to repeat
    // --no-retry-wait if it wants it.
    std::unique_ptr<HarnessProcess> start_harness(std::vector<std::string> arguments = {"--no-retry-wait"}) {
        // The queue has to be on disk before the process exists.
        write_queue();
        auto harness = std::make_unique<HarnessProcess>(env(), VANTREL_HARNESS_PATH, arguments);
        // EXPECT and not ASSERT, as a fatal assertion can only stand in a function that returns
        // void.
        EXPECT_EQ(harness->call("set_active_user_token", {{"token", "T"}}), (json{{"ok", nullptr}}));
        return harness;
    }
    // Matches the end of the path, as the upload session's id stands in the middle of it. The
    // order of the log is kept.
    std::vector<json> requests_ending(const std::string& tail) const {
        std::vector<json> found;
        for (auto& e : stub.requests())
            if (std::string(e["path"]).ends_with(tail)) found.push_back(e);
        return found;
    }

    ScratchFolder root{"vantrel-queue-run-"};
    BackendStub stub;
    std::vector<queue::QueueJob> jobs;
};

TEST_F(QueueRunCommandsTest, RetryQueueDeliversEveryJobChunkedExactlyOnce) {
    queue_recording("a.wav", 375, "Grande réunion");  // 12 MB of audio: 3 chunks
    queue_recording("b.wav", 20, "Point");
    queue_recording("c.wav", 5, "Court");
    auto harness = start_harness();

    // The reply comes with the jobs in their final state, so nothing below has to poll.
    const json reply = harness->call("retry_queue");
    ASSERT_TRUE(reply.contains("ok")) << reply;
    ASSERT_EQ(reply["ok"].size(), 3u);
    for (const json& job : reply["ok"]) {
        EXPECT_EQ(job["status"], "done");
        EXPECT_EQ(job["upload_strategy"], "chunked");
        // The text is built from the job's own title and chunk count, so a result filed under the
        // wrong job shows. "Point" is 20 * 32,000 = 640,000 bytes, hence one chunk.
        EXPECT_EQ(job["result"]["transcript"],
                  fmt::format("transcript of {} ({} chunks)", job["title"].get<std::string>(),
                              job["chunked_state"]["chunks"].size()));
        EXPECT_EQ(job["result"]["summary"], "summary of " + job["title"].get<std::string>());
    }
    EXPECT_EQ(reply["ok"][0]["chunked_state"]["chunks"].size(), 3u);
    EXPECT_TRUE(std::ranges::any_of(harness->events(), [](const json& e) { return e["event"] == "queue-updated"; }));

    // One start, one finalize and one meeting per job: a delivery made twice would raise these
    // counts.
    EXPECT_EQ(requests_ending("/start").size(), 3u);
    EXPECT_EQ(requests_ending("/finalize").size(), 3u);
    EXPECT_EQ(stub.meetings(), 3);

    // The first job's chunks against the test's own cut of the recording:
    // the same header, 5 MiB of the data each.
    const auto samples = noise(375 * kRate, 375, 3000);
    const auto data = pcm16_bytes(samples);
    const std::string session = reply["ok"][0]["chunked_state"]["upload_session_id"];
    std::vector<json> chunks;
    // The log mixes the chunks of three jobs. The slashes around the id keep one id from matching
    // a longer one that begins with it.
    for (auto& e : requests_ending("/chunk"))
        if (std::string(e["path"]).find("/" + session + "/") != std::string::npos) chunks.push_back(e);
    ASSERT_EQ(chunks.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(part(chunks[i], "chunk_index")->at("value"), std::to_string(i));
        // For 12,000,000 bytes the cuts begin at 0, 5,242,880 and 10,485,760; the min() below ends
        // the last one at the end of the data, leaving 1,514,240 bytes.
        const std::size_t begin = i * kChunkDataBytes;
        const std::size_t end = std::min(data.size(), begin + kChunkDataBytes);
        auto expected = wav_file_bytes(RawWavFormat{1, 1, kRate, 16},
                                       std::span<const std::uint8_t>(data).subspan(begin, end - begin));
        // The digest covers header and data together, as each chunk is a WAV file of its own. The
        // digest announced in the header and that of the file part must both match it.
        EXPECT_EQ(header(chunks[i], "X-Chunk-SHA256"), sha256_hex(expected));
        EXPECT_EQ(part(chunks[i], "file")->at("sha256"), sha256_hex(expected));
    }
    // The first finalize belongs to the first job, as the queue is worked through in order.
    const json finalize = requests_ending("/finalize")[0];
    EXPECT_EQ(part(finalize, "title")->at("value"), "Grande réunion");
    EXPECT_EQ(part(finalize, "total_chunks")->at("value"), "3");
    EXPECT_EQ(part(finalize, "total_duration")->at("value"), "375.0");

    for (const auto& job : jobs) EXPECT_FALSE(fs::exists(job.file_path));
    // is_empty() throws on a missing path, so the folder itself has to outlive its chunks.
    EXPECT_TRUE(fs::is_empty(audio_dir() / "chunks"));
    // A second JSON parser, independent of the project's own, has to accept the file too.
    auto tool = run_program({"/usr/bin/python3", "-m", "json.tool", queue_path().string()});
    EXPECT_EQ(tool.exit_code, 0);
    for (const auto& job : queue_on_disk()) EXPECT_EQ(job.status, queue::JobStatus::Done);

    const json status = harness->call("get_status");
    // The last result is that of the job delivered last.
    EXPECT_EQ(status["ok"]["last_result"]["summary"], "summary of Court");
    EXPECT_EQ(status["ok"]["pending_queue_count"], 0);
    EXPECT_EQ(harness->finish(), 0);
}

TEST_F(QueueRunCommandsTest, OfflineTheRunIsRefusedAndNothingChanges) {
    queue_recording("a.wav", 2, "Point");
    // Scripted before the harness starts, so that no probe can find the network up; repeat_last
    // keeps the refusal for every later one.
    stub.script(
        {{"method", "GET"}, {"path", "/generate_204"}, {"responses", {{{"status", 503}}}}, {"then", "repeat_last"}});
    auto harness = start_harness();
    EXPECT_EQ(harness->call("retry_queue"), (json{{"err", "api: offline"}}));
    EXPECT_EQ(harness->call("retry_single_job", {{"jobId", jobs[0].id}}), (json{{"err", "api: offline"}}));
    EXPECT_EQ(harness->finish(), 0);
    // Checked after the process has ended, when no further event can come.
    EXPECT_TRUE(std::ranges::none_of(harness->events(), [](const json& e) { return e["event"] == "queue-updated"; }));
    // Whole jobs are compared, so a changed status or retry count would show as well.
    EXPECT_EQ(queue_on_disk(), jobs);
    EXPECT_TRUE(requests_ending("/start").empty());
}

// A backend that refuses the uploads while the network is there: the job
// fails, and is tried again while online once the back-off has passed, by
// the queue's own road: one meeting, without a restart or the user's retry.
TEST_F(QueueRunCommandsTest, AFailedUploadIsTriedAgainWhileOnlineAfterTheBackOff) {
    queue_recording("a.wav", 5, "Point");
    // start_harness() takes no extra environment, so its steps are done by hand here.
    write_queue();
    // Both upload routes are refused, so the job cannot get through by the other one.
    for (const char* path : {"/api/chunked-upload/*", "/simple/meetings/upload"})
        stub.script({{"method", "POST"}, {"path", path}, {"responses", {{{"status", 503}}}}, {"then", "repeat_last"}});
    auto environment = env();
    environment["VANTREL_HARNESS_SYNC_MS"] = "500";
    environment["VANTREL_HARNESS_RETRY_BASE_MS"] = "2000";
    environment["VANTREL_HARNESS_RECOVERY_MS"] = "200";
    HarnessProcess harness(environment, VANTREL_HARNESS_PATH, {"--no-retry-wait"});
    ASSERT_EQ(harness.call("set_active_user_token", {{"token", "T"}}), (json{{"ok", nullptr}}));
    // The start-up's own delivery (its one fresh start of failed jobs
    // before it) meets the refusing backend: the job fails.
    json listed;
    ASSERT_TRUE(eventually(
        [&] {
            listed = harness.call("list_jobs");
            return listed.contains("ok") && listed["ok"].size() == 1 && listed["ok"][0]["status"] == "failed";
        },
        30s))
        << listed;
    // One failure so far: the poll caught the job before its next try.
    EXPECT_EQ(listed["ok"][0]["retries"], 1) << listed;
    EXPECT_EQ(stub.meetings(), 0);

    // This also empties the request log, so the finalize count below starts from here.
    stub.reset();  // the backend answers again
    ASSERT_TRUE(eventually(
        [&] {
            listed = harness.call("list_jobs");
            return listed.contains("ok") && listed["ok"].size() == 1 && listed["ok"][0]["status"] == "done";
        },
        60s))
        << listed;
    EXPECT_EQ(stub.meetings(), 1);
    EXPECT_EQ(requests_ending("/finalize").size(), 1u);
    EXPECT_EQ(harness.finish(), 0);
    EXPECT_NE(harness.standard_error().find("job(s) en échec → nouvel essai"), std::string::npos);
}

TEST_F(QueueRunCommandsTest, RetrySingleJobAnswersNullForAnUnknownId) {
    auto harness = start_harness();
    // An unknown id is no error: the answer is ok with null, and the update event is still sent.
    EXPECT_EQ(harness->call("retry_single_job", {{"jobId", "nope"}}), (json{{"ok", nullptr}}));
    EXPECT_TRUE(std::ranges::any_of(harness->events(), [](const json& e) { return e["event"] == "queue-updated"; }));
    EXPECT_EQ(harness->finish(), 0);
    EXPECT_NE(harness->standard_error().find("⚠️ [CORIX] Job nope not found"), std::string::npos);
}

// A run holds the queue for its whole length; the status never waits for it.
TEST_F(QueueRunCommandsTest, TheStatusAnswersAtOnceWhileAChunkHangs) {
    queue_recording("a.wav", 375, "Longue");
    // Answers are used in order: two chunks pass and the third hangs, as would any chunk sent
    // after it.
    stub.script({{"method", "POST"},
                 {"path", "/api/chunked-upload/*/chunk"},
                 {"responses", {{{"status", 200}}, {{"status", 200}}, {{"hang", true}}}},
                 {"then", "repeat_last"}});
    auto harness = start_harness({"--no-retry-wait", "--chunk-timeout-ms=60000"});
    // Sent without waiting, as call() would block on a reply that the hanging chunk holds back.
    harness->send_line(R"({"cmd": "retry_queue", "id": "run"})");
    ASSERT_TRUE(eventually([&] { return requests_ending("/chunk").size() == 3; }));
    // These ask for the queue while the run holds it; the status sent after them has to get past
    // them.
    for (int i = 0; i < 8; ++i) harness->send_line(fmt::format(R"({{"cmd": "list_jobs", "id": "list-{}"}})", i));

    const auto asked = Clock::now();
    harness->send_line(R"({"cmd": "get_status", "id": "status"})");
    std::optional<json> status;
    while (!status) {
        // Other replies and events may come first and are skipped.
        auto line = harness->read_line(10s);
        ASSERT_TRUE(line.has_value());
        if (line->value("id", "") == "status") status = line;
    }
    // The chunk hangs for a minute: an answer within seconds did not wait for
    // it (the margin is for a loaded machine, not for the run).
    EXPECT_LT(Clock::now() - asked, 5s);
    // The uploading job still counts in the length of the queue, but no longer as pending.
    EXPECT_EQ((*status)["ok"]["queue_len"], 1);
    EXPECT_EQ((*status)["ok"]["pending_queue_count"], 0);  // the job is uploading

    // Killed in the middle of the hang: the queue file holds the progress.
    EXPECT_EQ(harness->kill_and_wait(SIGKILL), 128 + SIGKILL);
    auto on_disk = queue_on_disk();
    ASSERT_EQ(on_disk.size(), 1u);
    EXPECT_EQ(on_disk[0].status, queue::JobStatus::Uploading);
    ASSERT_TRUE(on_disk[0].chunked_state.has_value());
    const auto& chunks = on_disk[0].chunked_state->chunks;
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_TRUE(chunks[0].uploaded);
    EXPECT_TRUE(chunks[1].uploaded);
    EXPECT_FALSE(chunks[2].uploaded);
    // The chunk files remain, even the two already uploaded.
    for (const auto& chunk : chunks) EXPECT_TRUE(fs::exists(chunk.path));
}

}  // namespace
}  // namespace vantrel::testing
