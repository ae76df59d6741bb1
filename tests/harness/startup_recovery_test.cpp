// The start-up recovery through the real harness killed with SIGKILL and
// started again on the same data folder, on the audio fixture's sound server
// (440 Hz into the microphone, 1000 Hz on the output) and the stand-in
// backend: a recording cut mid-way comes back as one job, at any moment of
// its life; an upload cut mid-way resumes where it stopped; a recording
// started right after start-up is left to its own stop.

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <thread>

#include "audio/wav_format.h"
#include "queue/queue_file.h"
#include "queue/queue_job.h"
#include "support/audio_fixture.h"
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

class StartupRecoveryHarnessTest : public ::testing::Test {
protected:
    fs::path data_dir() const { return root / "data" / "vantrel-desktop"; }
    fs::path audio_dir() const { return data_dir() / "audio"; }
    fs::path queue_path() const { return data_dir() / "queue.json"; }
    fs::path session_file() const { return data_dir() / "recording_session.json"; }

    // The harness on the one data folder; `recovery_ms` shortens the 3 s
    // before the recovery.
    std::unique_ptr<HarnessProcess> start(std::optional<int> recovery_ms = std::nullopt, bool token = true,
                                          std::vector<std::string> arguments = {"--no-retry-wait"}) {
        std::map<std::string, std::optional<std::string>> env{{"XDG_DATA_HOME", (root / "data").string()},
                                                              {"VANTREL_API_BASE_URL", stub.base_url()},
                                                              {"VANTREL_PROBE_URL", stub.base_url() + "/generate_204"}};
        if (recovery_ms) env["VANTREL_HARNESS_RECOVERY_MS"] = std::to_string(*recovery_ms);
        auto harness = std::make_unique<HarnessProcess>(env, VANTREL_HARNESS_PATH, arguments);
        if (token) {
            EXPECT_EQ(harness->call("set_active_user_token", {{"token", "T"}}), (json{{"ok", nullptr}}));
        }
        return harness;
    }
    void set_online(bool online) {
        stub.script({{"method", "GET"},
                     {"path", "/generate_204"},
                     {"responses", {{{"status", online ? 204 : 503}}}},
                     {"then", "repeat_last"}});
    }
    std::vector<queue::QueueJob> queue_on_disk() const {
        std::ifstream in(queue_path());
        std::string text((std::istreambuf_iterator<char>(in)), {});
        if (text.empty()) return {};
        auto parsed = queue::parse_queue_file(text);
        return parsed ? *parsed : std::vector<queue::QueueJob>{};
    }
    // The requests from the `from`-th on whose method and path match.
    std::vector<json> requests(const std::string& method, const std::string& pattern, std::size_t from = 0) const {
        std::vector<json> found;
        const std::regex method_matcher(method), path_matcher(pattern);
        auto all = stub.requests();
        for (std::size_t i = from; i < all.size(); ++i)
            if (std::regex_match(all[i]["method"].get<std::string>(), method_matcher) &&
                std::regex_match(all[i]["path"].get<std::string>(), path_matcher))
                found.push_back(all[i]);
        return found;
    }
    // The recordings in the audio folder itself.
    std::vector<std::string> recordings_left() const {
        std::vector<std::string> left;
        for (const auto& name : audio_left())
            if (name.find('/') == std::string::npos && name.ends_with(".wav")) left.push_back(name);
        return left;
    }
    // The WAV and partial files of the audio folder, at any depth.
    std::vector<std::string> audio_left() const {
        std::vector<std::string> left;
        if (!fs::exists(audio_dir())) return left;
        for (const auto& entry : fs::recursive_directory_iterator(audio_dir()))
            if (entry.is_regular_file()) left.push_back(fs::relative(entry.path(), audio_dir()).string());
        std::sort(left.begin(), left.end());
        return left;
    }
    // Seconds of sound in the longest track the recording left, by its
    // length on disk: what a recovery must keep whatever its header says.
    double longest_track_seconds() const {
        double longest = 0.0;
        for (const auto& entry : fs::directory_iterator(audio_dir())) {
            if (!entry.is_regular_file() || entry.path().extension() != ".wav") continue;
            const auto info = soxi(entry.path());
            if (!info || info->sample_rate == 0 || info->channels == 0 || info->bits_per_sample == 0) continue;
            const double bytes_per_second = double(info->sample_rate) * info->channels * (info->bits_per_sample / 8);
            const double data = entry.file_size() > audio::kWavHeaderSize
                                    ? double(entry.file_size() - audio::kWavHeaderSize)
                                    : 0.0;
            longest = std::max(longest, data / bytes_per_second);
        }
        return longest;
    }
    static int count_of(const std::string& text, const std::string& needle) {
        int count = 0;
        for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++count;
        return count;
    }
    // Polls take_recovery_summary until it answers a summary.
    static json wait_for_summary(HarnessProcess& harness, std::chrono::seconds timeout) {
        json summary;
        eventually(
            [&] {
                summary = harness.call("take_recovery_summary");
                return summary.contains("ok") && !summary["ok"].is_null();
            },
            timeout);
        return summary;
    }
    // Seconds of audio that reached the backend in the session that was
    // finalized: each chunk's latest copy, less its 44-byte header, at 16 kHz mono.
    double delivered_seconds(std::size_t from) const {
        const std::regex finalize(R"(/api/chunked-upload/([^/]+)/finalize)");
        std::string session;
        for (const auto& entry : requests("POST", ".*/finalize", from)) {
            std::smatch m;
            const std::string path = entry["path"];
            if (std::regex_match(path, m, finalize) && entry["response_status"] == 200) session = m[1];
        }
        if (session.empty()) return 0;
        std::map<std::string, double> chunks;
        for (const auto& entry : requests("POST", "/api/chunked-upload/" + session + "/chunk"))
            if (entry["response_status"] == 200)
                chunks[part(entry, "chunk_index")->at("value")] = part(entry, "file")->at("size").get<double>();
        double bytes = 0;
        for (const auto& [index, size] : chunks) bytes += size - audio::kWavHeaderSize;
        return bytes / 32000.0;
    }

    ScratchFolder root{"vantrel-recovery-"};
    BackendStub stub;
};

TEST_F(StartupRecoveryHarnessTest, ARecordingKilledMidwayComesBackAsOneJobAndIsDelivered) {
    VANTREL_REQUIRE_AUDIO_SERVER();
    std::string recording_stderr;  // what the killed recording said, should its tones be missing
    {
        auto harness = start();
        auto started = harness->call("start_record", {{"mode", "both"}, {"token", "T"}, {"title", "Revue"}});
        ASSERT_TRUE(started.contains("ok")) << started;
        std::this_thread::sleep_for(15s);
        EXPECT_EQ(harness->kill_and_wait(SIGKILL), 128 + SIGKILL);
        recording_stderr = harness->standard_error();
    }
    EXPECT_TRUE(fs::exists(session_file()));
    // How much of the 15 s the tracks hold depends on how soon a busy
    // machine got the capture going; what they hold must all come back.
    const double recorded = longest_track_seconds();
    EXPECT_GE(recorded, 8.0) << recording_stderr;

    // Offline first, to see the recovered file before its delivery removes it.
    set_online(false);
    std::string standard_error;
    {
        auto harness = start();
        const json summary = wait_for_summary(*harness, 20s);
        ASSERT_TRUE(summary.contains("ok") && summary["ok"].is_object()) << summary;
        EXPECT_EQ(summary["ok"]["recovered_count"], 1);
        EXPECT_NEAR(summary["ok"]["total_duration_secs"].get<double>(), recorded, 1);
        EXPECT_TRUE(summary["ok"]["recovered_at"].is_string());
        EXPECT_EQ(harness->call("take_recovery_summary"), (json{{"ok", nullptr}}));
        EXPECT_EQ(harness->finish(), 0);
        standard_error = harness->standard_error();
    }
    // The recorder keeps each track's header sizes up to date as it writes, so
    // a killed track needs a repair only when its last writes came after the
    // last header update.
    EXPECT_LE(count_of(standard_error, "[RECOVERY] 🔧 Header WAV réparé"), 2) << standard_error;
    EXPECT_EQ(count_of(standard_error, "[RECOVERY] ✅ Re-merge mic+system réussi pour"), 1) << standard_error;
    EXPECT_FALSE(fs::exists(session_file()));

    auto jobs = queue_on_disk();
    ASSERT_EQ(jobs.size(), 1u);
    const queue::QueueJob job = jobs[0];
    EXPECT_TRUE(std::regex_match(fs::path(job.file_path).filename().string(),
                                 std::regex(R"(merged-\d{8}_\d{6}_[0-9a-f]{8}-16k\.wav)")))
        << job.file_path;
    EXPECT_EQ(job.title, "Revue");
    ASSERT_TRUE(job.duration_secs.has_value());
    EXPECT_NEAR(static_cast<double>(*job.duration_secs), recorded, 1);
    EXPECT_EQ(job.status, queue::JobStatus::Pending);
    auto samples = sox_decode_s16(job.file_path);
    ASSERT_TRUE(samples.has_value());
    // Both tracks made it into the merged file: each tone is clearly heard in
    // some second of it. (The fixture's players underrun on a busy machine,
    // so how much of the 15 s holds each tone is not the question here.)
    const auto loudest_second = [&](double frequency) {
        double loudest = 0.0;
        for (double second = 0.0; second + 1.0 <= 15.0; second += 1.0)
            loudest = std::max(loudest, tone(*samples, 16'000, frequency, second, second + 1.0));
        return loudest;
    };
    EXPECT_GT(loudest_second(kMicTone), kPresent / 2) << recording_stderr;
    EXPECT_GT(loudest_second(kOutputTone), kPresent / 2) << recording_stderr;
    EXPECT_EQ(recordings_left(), (std::vector<std::string>{fs::path(job.file_path).filename().string()}));

    // Online: the run at start delivers it, once.
    set_online(true);
    const std::size_t from = stub.requests().size();
    const int meetings = stub.meetings();
    {
        auto harness = start();
        ASSERT_TRUE(eventually(
            [&] {
                auto now = queue_on_disk();
                return now.size() == 1 && now[0].status == queue::JobStatus::Done;
            },
            30s));
        EXPECT_EQ(harness->finish(), 0);
    }
    EXPECT_EQ(stub.meetings() - meetings, 1);
    EXPECT_EQ(requests("POST", ".*/finalize", from).size(), 1u);
    EXPECT_NEAR(delivered_seconds(from), recorded, 1);
    EXPECT_TRUE(recordings_left().empty()) << ::testing::PrintToString(audio_left());
}

// Short recordings killed at moments drawn from a seeded generator, from
// the middle of the recording to the upload after its stop (its merge
// included): each recording reaches the backend exactly once, at most 1 s
// of it lost, and nothing is left in the audio folder.
TEST_F(StartupRecoveryHarnessTest, RecordingsKilledAtRandomMomentsAreEachDeliveredOnce) {
    VANTREL_REQUIRE_AUDIO_SERVER();
    const unsigned seed = static_cast<unsigned>(std::random_device{}());
    std::cout << "kill moments seed: " << seed << std::endl;
    RecordProperty("seed", std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> length_secs(2.0, 3.0);
    std::uniform_real_distribution<double> kill_after(0.2, 1.0);  // × (length + 2 s)
    constexpr int kRounds = 10;

    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(fmt::format("round {} (seed {})", round, seed));
        const double length = length_secs(random);
        // The last round waits for the merge of the stop to begin.
        const bool at_merge = round == kRounds - 1;
        const double moment = at_merge ? 0 : kill_after(random) * (length + 2.0);
        const std::size_t from = stub.requests().size();
        const int meetings = stub.meetings();

        double recorded = 0;
        {
            auto harness = start(800);
            auto started = harness->call("start_record",
                                         {{"mode", "both"}, {"token", "T"}, {"title", fmt::format("R{}", round)}});
            ASSERT_TRUE(started.contains("ok")) << started;
            const auto t0 = Clock::now();
            const auto stop_at = t0 +
                                 std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(length));
            const auto kill_at = t0 +
                                 std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(moment));
            if (at_merge || kill_at > stop_at) {
                std::this_thread::sleep_until(stop_at);
                harness->send("stop_record", {{"token", "T"}});
                recorded = length;
            }
            if (at_merge) {
                ASSERT_TRUE(eventually(
                    [&] { return harness->standard_error().find("Merging mic and system audio") != std::string::npos; },
                    10s));
            } else {
                std::this_thread::sleep_until(kill_at);
                if (recorded == 0) recorded = moment;
            }
            EXPECT_EQ(harness->kill_and_wait(SIGKILL), 128 + SIGKILL);
        }
        {
            auto harness = start(800);
            ASSERT_TRUE(eventually(
                [&] {
                    // Delivered jobs are purged at start-up (their audio is
                    // gone): this round's is the one left, done, unless the
                    // kill came after the stop had sent it already (a short
                    // recording is merged and sent in moments).
                    auto jobs = queue_on_disk();
                    const bool delivered = stub.meetings() - meetings == 1;
                    if (jobs.empty()) return delivered;
                    return delivered && jobs.size() == 1 && jobs[0].title == fmt::format("R{}", round) &&
                           jobs[0].status == queue::JobStatus::Done;
                },
                30s))
                << "moment " << moment << " s of " << length << " s\n"
                << queue::queue_file_text(queue_on_disk()) << "\n"
                << harness->standard_error();
            EXPECT_EQ(harness->finish(), 0);
        }
        EXPECT_EQ(stub.meetings() - meetings, 1) << "moment " << moment << " s of " << length << " s";
        EXPECT_GE(delivered_seconds(from), recorded - 1.0) << "moment " << moment << " s of " << length << " s";
        for (const auto& file : audio_left()) EXPECT_FALSE(file.ends_with(".wav") || file.ends_with(".part")) << file;
    }
}

TEST_F(StartupRecoveryHarnessTest, AnUploadKilledMidChunkResumesWhereItStopped) {
    // A 12 MB recording: 3 chunks; the third hangs and the harness is killed.
    fs::create_directories(audio_dir());
    const fs::path file = audio_dir() / "merged-20250101_101010_abcdef01-16k.wav";
    write_pcm16_wav(file, 1, 16'000, noise(375 * 16'000, 375, 3000));
    const queue::QueueJob queued = queue::QueueJob::create(file, "Longue", 375);
    std::ofstream(queue_path()) << queue::queue_file_text(std::vector<queue::QueueJob>{queued});
    stub.script({{"method", "POST"},
                 {"path", "/api/chunked-upload/*/chunk"},
                 {"responses", {{{"route", true}}, {{"route", true}}, {{"hang", true}}}},
                 {"then", "repeat_last"}});
    {
        auto harness = start(600'000, true, {"--no-retry-wait", "--chunk-timeout-ms=60000"});
        harness->send_line(R"({"cmd": "retry_queue", "id": "run"})");
        ASSERT_TRUE(eventually([&] { return requests("POST", ".*/chunk").size() == 3; }));
        EXPECT_EQ(harness->kill_and_wait(SIGKILL), 128 + SIGKILL);
    }
    const auto cut = queue_on_disk().at(0);
    ASSERT_TRUE(cut.chunked_state.has_value());

    {
        SCOPED_TRACE("without a token");
        set_online(false);
        const std::size_t from = stub.requests().size();
        auto harness = start(200, false);
        ASSERT_TRUE(eventually([&] {
            return harness->standard_error().find("[RECOVERY-CHUNKED] Pas de token actif") != std::string::npos;
        }));
        EXPECT_EQ(harness->finish(), 0);
        for (const auto& entry : requests(".*", "/api/.*", from)) ADD_FAILURE() << entry["path"];
        const auto after = queue_on_disk().at(0);
        EXPECT_EQ(after.chunked_state, cut.chunked_state);
        EXPECT_EQ(after.status, queue::JobStatus::Pending);  // it was uploading when the program died
        for (const auto& chunk : cut.chunked_state->chunks) EXPECT_TRUE(fs::exists(chunk.path));
    }

    // With a token: the chunk answers slowly, and a retry_queue sent while
    // the resume runs waits for it, then finds the job delivered.
    set_online(true);
    stub.script({{"method", "POST"},
                 {"path", "/api/chunked-upload/*/chunk"},
                 {"responses", {{{"route", true}, {"delay_ms", 1500}}}},
                 {"then", "repeat_last"}});
    const std::size_t from = stub.requests().size();
    const int meetings = stub.meetings();
    auto harness = start(800);
    ASSERT_TRUE(eventually([&] { return requests("GET", ".*/reconcile", from).size() == 2; }));
    const json reply = harness->call("retry_queue");
    ASSERT_TRUE(reply.contains("ok")) << reply;
    ASSERT_EQ(reply["ok"].size(), 1u);
    EXPECT_EQ(reply["ok"][0]["status"], "done");
    EXPECT_EQ(reply["ok"][0]["upload_strategy"], "chunked_reconciled") << harness->standard_error();

    EXPECT_EQ(requests("GET", ".*/reconcile", from).size(), 2u);
    const auto chunks = requests("POST", ".*/chunk", from);
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(part(chunks[0], "chunk_index")->at("value"), "2");
    EXPECT_EQ(requests("POST", ".*/finalize", from).size(), 1u);
    EXPECT_TRUE(requests("POST", "/api/chunked-upload/start", from).empty());
    EXPECT_EQ(stub.meetings() - meetings, 1);
    EXPECT_EQ(harness->finish(), 0);
    const auto done = queue_on_disk().at(0);
    EXPECT_EQ(done.status, queue::JobStatus::Done);
    EXPECT_EQ(done.upload_strategy, backend::UploadStrategy::ChunkedReconciled);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(audio_left().empty()) << ::testing::PrintToString(audio_left());
}

TEST_F(StartupRecoveryHarnessTest, ARecordingStartedRightAfterStartUpIsLeftToItsOwnStop) {
    VANTREL_REQUIRE_AUDIO_SERVER();
    // An earlier process's recording, cut by a crash.
    fs::create_directories(audio_dir());
    for (const char* name : {"mic-20250101_101010_00000000.wav", "system-20250101_101010_00000000.wav"}) {
        std::vector<std::uint8_t> bytes = wav_header(RawWavFormat{1, 1, 48'000, 16}, 0, 0);
        auto data = pcm16_bytes(sine_tone(440, 48'000, 96'000, 0.3));
        bytes.insert(bytes.end(), data.begin(), data.end());
        write_bytes(audio_dir() / name, bytes);
    }
    set_online(false);
    auto harness = start();
    std::this_thread::sleep_for(1s);
    auto started = harness->call("start_record", {{"mode", "both"}, {"token", "T"}, {"title", "Nouvelle"}});
    ASSERT_TRUE(started.contains("ok")) << started;

    const json summary = wait_for_summary(*harness, 20s);
    ASSERT_TRUE(summary.contains("ok") && summary["ok"].is_object()) << summary;
    EXPECT_EQ(summary["ok"]["recovered_count"], 1);
    // The running recording's tracks and its mark are still there, and only
    // the earlier recording was queued.
    std::vector<std::string> live;
    for (const auto& name : recordings_left())
        if (name.find("20250101_101010") == std::string::npos) live.push_back(name);
    EXPECT_EQ(live.size(), 2u) << ::testing::PrintToString(audio_left());
    EXPECT_TRUE(fs::exists(session_file()));
    auto jobs = queue_on_disk();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].title, "Enregistrement récupéré");
    EXPECT_EQ(fs::path(jobs[0].file_path).filename(), "merged-20250101_101010_00000000-16k.wav");

    auto stopped = harness->call("stop_record", {{"token", "T"}});
    ASSERT_TRUE(stopped.contains("ok")) << stopped;
    EXPECT_FALSE(stopped["ok"].contains("stop_error")) << stopped;
    EXPECT_EQ(harness->finish(), 0);
    jobs = queue_on_disk();
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[1].title, "Nouvelle");
    EXPECT_NE(jobs[1].file_path, jobs[0].file_path);
    EXPECT_EQ(recordings_left().size(), 2u) << ::testing::PrintToString(audio_left());
}

// An earlier version kept the token in the session file; the start-up takes
// it out, and the file still reads as the interrupted recording's mark: its
// title names the recovered job, and the file is consumed.
TEST_F(StartupRecoveryHarnessTest, ASessionFileOfAnEarlierVersionKeepsItsTitleForTheRecoveredRecording) {
    fs::create_directories(audio_dir());
    const fs::path track = audio_dir() / "mic-20250101_101010_00000000.wav";
    std::vector<std::uint8_t> bytes = wav_header(RawWavFormat{1, 1, 48'000, 16}, 0, 0);
    auto data = pcm16_bytes(sine_tone(440, 48'000, 96'000, 0.3));
    bytes.insert(bytes.end(), data.begin(), data.end());
    write_bytes(track, bytes);
    write_file(session_file(), R"({"started_at": "2025-01-01T10:10:10+00:00", "title": "Comité", "token": "OLD"})");
    const auto an_hour_ago = fs::file_time_type::clock::now() - 1h;
    fs::last_write_time(track, an_hour_ago);
    fs::last_write_time(session_file(), an_hour_ago);
    set_online(false);

    auto harness = start(200, /*token=*/false);
    const json summary = wait_for_summary(*harness, 20s);
    ASSERT_TRUE(summary.contains("ok") && summary["ok"].is_object()) << summary;
    EXPECT_EQ(summary["ok"]["recovered_count"], 1);
    EXPECT_EQ(harness->finish(), 0);
    auto jobs = queue_on_disk();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].title, "Comité");
    EXPECT_FALSE(fs::exists(session_file()));
}

// A stop that could not merge a recording's tracks kept where each starts:
// the start-up recovery merges them at those offsets (the microphone opened
// half a second after the system capture here), so the voices stay where
// they were against the other participants.
TEST_F(StartupRecoveryHarnessTest, TracksLeftByAFailedMergeAreMergedAgainAtTheirKeptOffsets) {
    fs::create_directories(audio_dir());
    const std::string key = "20250101_101010_0000abcd";
    const fs::path mic = audio_dir() / ("mic-" + key + ".wav");
    const fs::path system = audio_dir() / ("system-" + key + ".wav");
    write_pcm16_wav(mic, 1, 48'000, sine_tone(440, 48'000, 96'000, 0.3));
    write_pcm16_wav(system, 1, 48'000, sine_tone(1000, 48'000, 96'000, 0.3));
    write_file(session_file(), R"({"pending_merge": {"mic_offset": 0.5, "recording": ")" + key +
                                   R"(", "system_offset": 0.0}, "started_at": "2025-01-01T10:10:10+00:00", )"
                                   R"("title": "Revue"})");
    const auto an_hour_ago = fs::file_time_type::clock::now() - 1h;
    for (const auto& file : {mic, system, session_file()}) fs::last_write_time(file, an_hour_ago);
    set_online(false);

    auto harness = start(200, /*token=*/false);
    const json summary = wait_for_summary(*harness, 20s);
    ASSERT_TRUE(summary.contains("ok") && summary["ok"].is_object()) << summary;
    EXPECT_EQ(harness->finish(), 0);
    auto jobs = queue_on_disk();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].title, "Revue");
    EXPECT_EQ(fs::path(jobs[0].file_path).filename(), "merged-" + key + "-16k.wav");
    EXPECT_FALSE(fs::exists(session_file()));
    auto mixed = mono_samples(jobs[0].file_path, 1);
    EXPECT_NEAR(static_cast<double>(mixed.size()) / 16'000, 2.5, 0.05);  // the microphone's 2 s from 0.5 s on
    EXPECT_GT(tone(mixed, 16'000, 1000, 0.0, 0.4), 0.05);
    EXPECT_LT(tone(mixed, 16'000, 440, 0.0, 0.4), 0.01);  // not yet the microphone
    EXPECT_GT(tone(mixed, 16'000, 440, 0.6, 2.4), 0.05);
}

// One of a recording's two tracks no longer reads as a recording: the other
// is sent alone, as the stop's fall-back sends it, and the unreadable one is
// kept aside: one job for one recording.
TEST_F(StartupRecoveryHarnessTest, WhenOneTrackIsUnreadableTheOtherIsSentAloneAsOneJob) {
    fs::create_directories(audio_dir());
    const std::string key = "20250101_101010_0000beef";
    write_pcm16_wav(audio_dir() / ("mic-" + key + ".wav"), 1, 48'000, sine_tone(440, 48'000, 96'000, 0.3));
    write_file(audio_dir() / ("system-" + key + ".wav"), std::string(4096, 'x'));
    const auto an_hour_ago = fs::file_time_type::clock::now() - 1h;
    for (const auto& entry : fs::directory_iterator(audio_dir())) fs::last_write_time(entry.path(), an_hour_ago);
    set_online(false);

    auto harness = start(200, /*token=*/false);
    const json summary = wait_for_summary(*harness, 20s);
    ASSERT_TRUE(summary.contains("ok") && summary["ok"].is_object()) << summary;
    EXPECT_EQ(summary["ok"]["recovered_count"], 1);
    EXPECT_EQ(harness->finish(), 0);
    auto jobs = queue_on_disk();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_TRUE(fs::path(jobs[0].file_path).filename().string().starts_with("mic-" + key)) << jobs[0].file_path;
    for (const auto& name : recordings_left()) EXPECT_FALSE(name.starts_with("system-")) << name;
}

}  // namespace
}  // namespace vantrel::testing
