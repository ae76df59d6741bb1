// A normal end (SIGTERM, as the session's logout or the tray's quit end the
// program) through the real harness while a backend call hangs on the
// stand-in backend: no call holds the exit up to its time-out (300 s for an
// upload's calls, 15 s for the live stream's start).

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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
using nlohmann::json;

// The exit may take what the program's own end takes (the tasks stopped and
// joined), far from the hung call's time-out.
constexpr auto kEndBound = 5s;

class EndSignalTest : public ::testing::Test {
protected:
    std::map<std::string, std::optional<std::string>> env() const {
        return {{"XDG_DATA_HOME", (root / "data").string()},
                {"VANTREL_API_BASE_URL", stub.base_url()},
                {"VANTREL_PROBE_URL", stub.base_url() + "/generate_204"},
                {"VANTREL_HARNESS_RECOVERY_MS", "200"},
                {"VANTREL_HARNESS_SYNC_MS", "500"}};
    }
    fs::path audio_dir() const { return root / "data/vantrel-desktop/audio"; }
    void hang(const std::string& method, const std::string& path) {
        stub.script({{"method", method},
                     {"path", path},
                     {"responses", json::array({{{"hang", true}}})},
                     {"then", "repeat_last"}});
    }
    // SIGTERM ends the program with 0 within kEndBound.
    static void expect_a_prompt_clean_end(HarnessProcess& harness) {
        const auto signalled = std::chrono::steady_clock::now();
        const auto code = harness.kill_and_wait_for(SIGTERM, 60s);
        const auto took = std::chrono::steady_clock::now() - signalled;
        ASSERT_TRUE(code.has_value()) << "still running 60 s after SIGTERM";
        EXPECT_EQ(*code, 0);
        EXPECT_LT(took, kEndBound);
    }

    bool asked(const std::string& method, const std::string& path) const {
        for (const auto& entry : stub.requests())
            if (entry["method"] == method && entry["path"] == path) return true;
        return false;
    }

    ScratchFolder root;
    BackendStub stub;
};

// An upload of the queue (here of a recording the start-up recovered) whose
// session start hangs.
TEST_F(EndSignalTest, AnUploadWhoseSessionStartHangsDoesNotHoldUpTheEnd) {
    fs::create_directories(audio_dir());
    std::vector<std::uint8_t> bytes = wav_header(RawWavFormat{1, 1, 48'000, 16}, 0, 0);
    auto data = pcm16_bytes(sine_tone(440, 48'000, 96'000, 0.3));
    bytes.insert(bytes.end(), data.begin(), data.end());
    write_bytes(audio_dir() / "mic-20250101_101010_00000000.wav", bytes);
    fs::last_write_time(audio_dir() / "mic-20250101_101010_00000000.wav", fs::file_time_type::clock::now() - 1h);
    hang("POST", "/api/chunked-upload/start");

    HarnessProcess harness(env());
    ASSERT_EQ(harness.call("set_active_user_token", {{"token", "T"}}), (json{{"ok", nullptr}}));
    ASSERT_TRUE(eventually([&] { return asked("POST", "/api/chunked-upload/start"); }, 30s));

    ASSERT_NO_FATAL_FAILURE(expect_a_prompt_clean_end(harness));
}

// The start of a recording whose live stream's session start hangs.
TEST_F(EndSignalTest, ARecordingStartWhoseLiveSessionStartHangsDoesNotHoldUpTheEnd) {
    VANTREL_REQUIRE_AUDIO_SERVER();
    hang("POST", "/api/chunked-upload/start");
    HarnessProcess harness(env());
    harness.send("start_record", {{"mode", "mic"}, {"token", "T"}});
    ASSERT_TRUE(eventually([&] { return asked("POST", "/api/chunked-upload/start"); }, 30s));

    ASSERT_NO_FATAL_FAILURE(expect_a_prompt_clean_end(harness));
    // The recording was finalised on the way out, as the program does.
    std::vector<std::string> tracks;
    for (const auto& entry : fs::directory_iterator(audio_dir()))
        if (entry.path().filename().string().starts_with("mic-")) tracks.push_back(entry.path().string());
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_TRUE(soxi(tracks[0]).has_value()) << tracks[0];
}

// The end comes while a stop is under way, before the stop has queued the
// recording: the end finishes the recording, and the next start recovers it
// under the name the stop gave it, not as a recording without one.
TEST_F(EndSignalTest, AnEndDuringAStopKeepsTheTitleTheStopGave) {
    VANTREL_REQUIRE_AUDIO_SERVER();
    const fs::path session_file = root / "data/vantrel-desktop/recording_session.json";
    {
        HarnessProcess harness(env());
        ASSERT_TRUE(harness.call("start_record", {{"mode", "mic"}}).contains("ok"));
        std::this_thread::sleep_for(2s);
        harness.send("stop_record", {{"title", "Point du lundi"}});
        // The stop has begun once it named the recording on disk (the
        // live stream's 1.5 s follow before it ends the capture).
        (void)eventually(
            [&] {
                std::ifstream file(session_file);
                const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
                return text.find("Point du lundi") != std::string::npos;
            },
            1s);
        ASSERT_NO_FATAL_FAILURE(expect_a_prompt_clean_end(harness));
    }
    HarnessProcess harness(env());
    json listed;
    ASSERT_TRUE(eventually(
        [&] {
            listed = harness.call("list_jobs");
            return listed.contains("ok") && listed["ok"].size() == 1;
        },
        30s))
        << listed;
    EXPECT_EQ(listed["ok"][0]["title"], "Point du lundi") << listed;
    EXPECT_EQ(harness.finish(), 0);
}

}  // namespace
}  // namespace vantrel::testing
