// The live stream's task in this process, with short intervals, against the
// stand-in backend: its chunks and their numbering, the final drain, the
// high watermark, the token each chunk carries, the buffer it leaves in the
// slot, and the chunk file of a failed write. And the downsampling.

#include "flows/live_stream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

#include "../backend/backend_test_helpers.h"
#include "app/tasks.h"
#include "audio/sample_conversion.h"
#include "backend/active_user_token.h"
#include "backend/chunked_protocol.h"
#include "support/audio_test_utils.h"
#include "support/backend_stub.h"
#include "support/fake_task_clock.h"
#include "support/scratch_folder.h"

namespace vantrel::flows {
namespace {

namespace fs = std::filesystem;
namespace vt = vantrel::testing;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using nlohmann::json;
using Samples = std::vector<std::int16_t>;

TEST(DownsamplePcm16, UsesTheRoundedWholeFactorAndBlockMeans) {
    struct Case {
        std::uint32_t rate;
        std::uint32_t expected_rate;
    };
    for (Case c : {Case{48000, 16000}, Case{44100, 14700}, Case{32000, 16000}, Case{24000, 12000}, Case{22050, 22050},
                   Case{16000, 16000}, Case{8000, 8000}}) {
        SCOPED_TRACE(c.rate);
        auto out = audio::downsample_pcm16(Samples(12, 7), c.rate);
        EXPECT_EQ(out.rate, c.expected_rate);
        const std::size_t factor = c.rate > 16000 ? (c.rate * 2 + 16000) / 32000 : 1;
        EXPECT_EQ(out.samples.size(), (12 + factor - 1) / factor);
    }
    // Means truncated toward zero; the last block shorter.
    auto out = audio::downsample_pcm16({1, 2, 4, -1, -2}, 48000);
    EXPECT_EQ(out.samples, (Samples{2, -1}));
    out = audio::downsample_pcm16({-32768, -32768, -32767, 32767}, 32000);
    EXPECT_EQ(out.samples, (Samples{-32768, 0}));
    out = audio::downsample_pcm16({5, 6, 7}, 22050);
    EXPECT_EQ(out.samples, (Samples{5, 6, 7}));
}

class LiveStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto uploader = backend::ChunkedUploader::from_api(vt::client_for(stub.base_url()));
        auto session = backend::start_session(uploader, "T", "key-1", std::string("rs_1"));
        ASSERT_TRUE(session.has_value()) << session.error().text();
        task.uploader = uploader;
        task.token = "T";
        task.upload_session_id = *session;
        task.recording_session_id = "rs_1";
        task.folder = folder / "stream-chunks";
        fs::create_directories(task.folder);
        task.buffer = recording::new_chunk_buffer();
        task.stop_flag = std::make_shared<std::atomic<bool>>(false);
        task.chunks_uploaded = std::make_shared<std::atomic<std::uint32_t>>(0);
        task.timing = {300ms, 100ms, 10ms, &app::steady_task_clock()};
        recording::install_stream_buffer(task.buffer);
    }
    void TearDown() override {
        task.stop_flag->store(true);
        if (running) running->wait();
        recording::uninstall_stream_buffer();
        backend::set_active_user_token(std::nullopt);
    }

    void start_task() {
        running = app::spawn_named_task("live-stream-test",
                                        [this](std::stop_token stop) { run_live_stream(task, stop); });
    }
    void stop_task() {
        task.stop_flag->store(true);
        ASSERT_TRUE(running);
        running->wait();
    }
    std::vector<json> chunks() const {
        std::vector<json> found;
        for (auto& entry : stub.requests())
            if (entry["path"] == "/api/chunked-upload/" + task.upload_session_id + "/chunk") found.push_back(entry);
        return found;
    }
    // Whether the stand-in has `count` chunks within 10 s: the ticks here are
    // 300 ms, and a busy machine may hold one up for seconds.
    bool chunks_reach(std::size_t count) const {
        for (auto deadline = Clock::now() + 10s; Clock::now() < deadline; std::this_thread::sleep_for(10ms))
            if (chunks().size() >= count) return true;
        return false;
    }
    static std::string field(const json& entry, const std::string& name) {
        for (const auto& p : entry["parts"])
            if (p["name"] == name) return p.contains("value") ? p["value"].get<std::string>() : std::string();
        return {};
    }
    static std::optional<std::string> header(const json& entry, const std::string& name) {
        for (const auto& h : entry["headers"])
            if (h[0] == name) return h[1].get<std::string>();
        return std::nullopt;
    }
    static std::uint64_t file_part_size(const json& entry) {
        for (const auto& p : entry["parts"])
            if (p["name"] == "file") return p["size"].get<std::uint64_t>();
        return 0;
    }

    vt::ScratchFolder folder;
    vt::BackendStub stub;
    LiveStreamTask task;
    std::optional<app::TaskHandle> running;
};

TEST_F(LiveStreamTest, EachTickSendsTheNextChunkAndTheStopSendsTheRestWithTheActiveToken) {
    start_task();
    task.buffer->push_samples(Samples(48000, 100));  // 1 s at 48 kHz
    ASSERT_TRUE(chunks_reach(1));
    auto sent = chunks();
    EXPECT_EQ(field(sent[0], "chunk_index"), "0");
    EXPECT_EQ(file_part_size(sent[0]), 44u + 16000u * 2u);    // 16,000 samples at 16 kHz
    EXPECT_EQ(header(sent[0], "Authorization"), "Bearer T");  // no active token: the recording's
    EXPECT_EQ(header(sent[0], "X-Recording-Session-Id"), "rs_1");

    // The page renewed its token: the next chunks carry it (behaviour 3).
    backend::set_active_user_token(std::string("T2"));
    task.buffer->set_sample_rate(44100);
    task.buffer->push_samples(Samples(44100, 100));
    ::testing::internal::CaptureStdout();
    stop_task();
    const std::string printed = ::testing::internal::GetCapturedStdout();
    sent = chunks();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(field(sent[1], "chunk_index"), "1");
    EXPECT_EQ(header(sent[1], "Authorization"), "Bearer T2");
    EXPECT_EQ(file_part_size(sent[1]), 44u + 14700u * 2u);  // 44.1 kHz: factor 3, 14,700 Hz
    EXPECT_NE(printed.find("[STREAM] chunk #1 → 14700 samples @ 14700 Hz (1.0s, downsample 44100→14700)"),
              std::string::npos)
        << printed;
    EXPECT_NE(printed.find("[STREAM] Stop reçu, drain final…"), std::string::npos);
    EXPECT_NE(printed.find("[STREAM] Task terminée — 1 chunk(s) total uploadé(s)"), std::string::npos) << printed;
    EXPECT_EQ(task.chunks_uploaded->load(), 1u);
    EXPECT_EQ(recording::installed_stream_buffer(), nullptr);
    EXPECT_TRUE(vt::folder_names(task.folder).empty());  // every chunk file removed
}

TEST_F(LiveStreamTest, AboveTheHighWatermarkAChunkIsCutAtOnce) {
    task.timing.tick = 60s;
    task.buffer->push_samples(Samples(recording::kChunkBufferHighWatermark + 1, 3));
    ::testing::internal::CaptureStdout();
    start_task();
    const bool cut = chunks_reach(1);  // long before the 60 s tick
    stop_task();
    const std::string printed = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(cut);
    EXPECT_NE(printed.find("[STREAM] ⚠️ Drain anticipé (high watermark dépassé)"), std::string::npos) << printed;
    EXPECT_EQ(field(chunks()[0], "chunk_index"), "0");
}

// A tick that finds nothing to send (no samples came: the recording is
// paused, say) numbers no chunk. On the product's timing, run on a task
// clock of the test's: two empty ticks, then the first chunk is chunk 0;
// another empty tick, then chunk 1.
TEST_F(LiveStreamTest, TicksWithNothingToSendNumberNoChunk) {
    vt::FakeTaskClock clock(std::chrono::minutes(5));
    task.timing = LiveStreamTiming{};
    task.timing.clock = &clock;
    // Ticks at 30, 60, 90, 120 and 150 s.
    clock.at(75s, [&] { task.buffer->push_samples(Samples(16000, 1)); });
    clock.at(135s, [&] { task.buffer->push_samples(Samples(16000, 2)); });
    clock.at(165s, [&] { task.stop_flag->store(true); });
    run_live_stream(task, {});

    const auto sent = chunks();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(field(sent[0], "chunk_index"), "0");
    EXPECT_EQ(field(sent[1], "chunk_index"), "1");
    for (const json& e : sent) EXPECT_EQ(e["response_status"], 200);
    EXPECT_EQ(task.chunks_uploaded->load(), 2u);
    EXPECT_LT(clock.elapsed(), std::chrono::minutes(5)) << "ended on the stop, not on the clock's end";
}

TEST_F(LiveStreamTest, AFailedChunkIsReportedAndTheNumberingGoesOn) {
    stub.script({{"method", "POST"},
                 {"path", "/api/chunked-upload/*/chunk"},
                 {"responses", json::array({{{"status", 422}, {"body", {{"detail", "no"}}}}})}});
    task.uploader.pacing.sleep = [](std::chrono::milliseconds) {};
    start_task();
    task.buffer->push_samples(Samples(16000, 1));
    EXPECT_TRUE(chunks_reach(1));  // the first tick sends chunk 0, which fails
    task.buffer->push_samples(Samples(16000, 1));
    EXPECT_TRUE(chunks_reach(2));
    stop_task();
    auto sent = chunks();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(field(sent[0], "chunk_index"), "0");
    EXPECT_EQ(sent[0]["response_status"], 422);
    EXPECT_EQ(field(sent.back(), "chunk_index"), "1");
    EXPECT_EQ(sent.back()["response_status"], 200);
}

// Behaviour 4: a task still at work after a quick stop and start leaves the
// next recording's buffer in the slot.
TEST_F(LiveStreamTest, TheTaskEmptiesTheSlotOnlyOfItsOwnBuffer) {
    stub.script({{"method", "POST"},
                 {"path", "/api/chunked-upload/*/chunk"},
                 {"responses", json::array({{{"route", true}, {"delay_ms", 1500}}})}});
    start_task();
    task.buffer->push_samples(Samples(16000, 1));
    task.stop_flag->store(true);  // the stop: the final chunk is under way, answered late
    std::this_thread::sleep_for(300ms);
    auto next = recording::new_chunk_buffer();
    recording::install_stream_buffer(next);  // the next recording starts meanwhile
    next->push_samples(Samples(100, 9));
    running->wait();
    EXPECT_EQ(recording::installed_stream_buffer(), next);
    EXPECT_EQ(chunks().size(), 1u);
    // The old task never took the new recording's samples.
    EXPECT_EQ(next->take_samples().first.size(), 100u);
}

TEST_F(LiveStreamTest, AStopRaisedBeforeTheUploadSkipsTheChunkAndRemovesNothingButItsSamples) {
    task.buffer->push_samples(Samples(16000, 1));
    task.stop_flag->store(true);
    auto outcome = upload_live_chunk(task, 4, true, {});
    ASSERT_TRUE(outcome.has_value());
    EXPECT_FALSE(*outcome);
    EXPECT_TRUE(chunks().empty());
    EXPECT_TRUE(vt::folder_names(task.folder).empty());
    // Nothing to send: false, no request.
    task.stop_flag->store(false);
    outcome = upload_live_chunk(task, 4, true, {});
    ASSERT_TRUE(outcome.has_value());
    EXPECT_FALSE(*outcome);
}

// Behaviour 5: on a full disk (here a file size limit) the chunk's partial
// file does not stay to take room from the recording.
TEST_F(LiveStreamTest, AChunkWhoseWriteFailsLeavesNoFileBehind) {
    task.buffer->push_samples(Samples(480000, 1));  // ≈ 320 KB once at 16 kHz
    const fs::path chunk = live_chunk_path(task.folder, 0);
    const int code = vt::run_in_child(
        [&] {
            auto outcome = upload_live_chunk(task, 0, true, {});
            if (outcome) return 10;
            return fs::exists(chunk) ? 11 : 0;
        },
        64 * 1024);
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(fs::exists(chunk));
    EXPECT_TRUE(chunks().empty());
}

TEST(LiveChunkPath, NumbersWithSixDigitsAtLeast) {
    EXPECT_EQ(live_chunk_path("/a", 0), fs::path("/a/stream_000000.wav"));
    EXPECT_EQ(live_chunk_path("/a", 1234567), fs::path("/a/stream_1234567.wav"));
}

}  // namespace
}  // namespace vantrel::flows
