// stop_record through the real harness, on the audio fixture's sound server
// (440 Hz into the microphone, 1000 Hz on the output), the stand-in backend
// and a private session bus with a stand-in notification service: a
// recording's whole road (live chunks, stop, 16 kHz copy, the background
// upload), offline, a hung backend, a full disk, and a quick stop and start.
//
// The delivery by the background run (and retry_queue) needs the queue run
// (flows::process_queue); the assertions on it fail until it is there.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <fmt/format.h>
#include <chrono>
#include <cmath>
#include <iostream>
#include <regex>
#include <set>
#include <thread>

#include "support/audio_fixture.h"
#include "support/audio_test_utils.h"
#include "support/backend_stub.h"
#include "support/harness_process.h"
#include "support/notification_service.h"
#include "support/scratch_folder.h"
#include "support/stub_requests.h"

namespace vantrel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

// A tmpfs of a test's own (root only), unmounted when the object goes.
class Tmpfs {
public:
    static std::optional<std::string> unavailable() {
        if (::geteuid() != 0) return "not root";
        return std::nullopt;
    }
    explicit Tmpfs(std::uint64_t bytes) {
        const std::string options = fmt::format("size={},mode=0700", bytes);
        mounted_ = ::mount("tmpfs", folder_.path().c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~Tmpfs() {
        if (mounted_) ::umount2(folder_.path().c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    const fs::path& root() const { return folder_.path(); }
    std::uint64_t free_bytes() const {
        struct statvfs info {};
        if (::statvfs(folder_.path().c_str(), &info) != 0) return 0;
        return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
    }
    // Takes all the free room but `leave` bytes.
    bool fill_leaving(std::uint64_t leave) {
        const std::uint64_t room = free_bytes();
        if (room <= leave) return true;
        const int fd = ::open((folder_.path() / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        const bool ok = ::posix_fallocate(fd, 0, static_cast<off_t>(room - leave)) == 0;
        ::close(fd);
        return ok;
    }

private:
    ScratchFolder folder_{"vantrel-tmpfs-"};
    bool mounted_ = false;
};

class StopRecordTest : public ::testing::Test {
protected:
    std::map<std::string, std::optional<std::string>> env(fs::path data_home = {}) const {
        if (data_home.empty()) data_home = root / "data";
        return {{"XDG_DATA_HOME", data_home.string()},
                {"VANTREL_API_BASE_URL", stub.base_url()},
                {"VANTREL_PROBE_URL", stub.base_url() + "/generate_204"},
                {"DBUS_SESSION_BUS_ADDRESS", bus.address()}};
    }
    fs::path data_dir() const { return root / "data/vantrel-desktop"; }
    fs::path audio_dir() const { return data_dir() / "audio"; }
    fs::path session_file() const { return data_dir() / "recording_session.json"; }

    std::vector<json> requests(const std::string& method, const std::string& path_pattern) const {
        std::vector<json> found;
        const std::regex pattern(path_pattern);
        for (auto& entry : stub.requests())
            if (entry["method"] == method && std::regex_match(entry["path"].get<std::string>(), pattern))
                found.push_back(std::move(entry));
        return found;
    }

    // Sends a command and waits up to `timeout` for its reply; events met on
    // the way are kept in `events`.
    json reply_to(HarnessProcess& harness, const std::string& cmd, const json& args,
                  std::chrono::milliseconds timeout) {
        harness.send(cmd, args);
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            auto line = harness.read_line(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
            if (!line) break;
            if (line->contains("event")) {
                events.push_back(*line);
                continue;
            }
            return *line;
        }
        return json{{"err", "no reply within the time-out"}};
    }
    bool saw_event(const std::string& name) const {
        for (const auto& e : events)
            if (e["event"] == name) return true;
        return false;
    }
    json jobs(HarnessProcess& harness) {
        auto listed = reply_to(harness, "list_jobs", json::object(), 10s);
        return listed.contains("ok") ? listed["ok"] : json::array();
    }

    ScratchFolder root;
    BackendStub stub;
    PrivateBus bus;
    std::vector<json> events;
};

TEST_F(StopRecordTest, ARecordingsWholeRoadFromItsLiveChunksToTheBackgroundDelivery) {
    VANTREL_REQUIRE_AUDIO_SERVER();
    ASSERT_TRUE(bus.ready());
    FakeNotificationService notifications(bus.address());
    ASSERT_TRUE(notifications.serving());
    HarnessProcess harness(env());
    ASSERT_EQ(reply_to(harness, "set_active_user_token", {{"token", "T"}}, 10s), (json{{"ok", nullptr}}));
    const auto start_asked = Clock::now();
    auto started = reply_to(harness, "start_record", {{"mode", "both"}, {"token", "T"}, {"title", "Point hebdo"}}, 30s);
    ASSERT_TRUE(started.contains("ok")) << started;
    ASSERT_EQ(started["ok"]["is_recording"], true);
    // The live session, ups_1, opens in the background.
    ASSERT_TRUE(eventually([&] { return requests("POST", "/api/chunked-upload/start").size() == 1; }));
    // The queue run's session opens 3 s late: time to keep the queued file
    // before its delivery removes it.
    stub.script({{"method", "POST"},
                 {"path", "/api/chunked-upload/start"},
                 {"responses", json::array({{{"route", true}, {"delay_ms", 3000}}})}});

    std::this_thread::sleep_for(35s);
    const auto asked = Clock::now();
    auto stopped = reply_to(harness, "stop_record", {{"token", "T"}}, 60s);
    const auto took = Clock::now() - asked;
    ASSERT_TRUE(stopped.contains("ok")) << stopped;
    EXPECT_FALSE(stopped["ok"].contains("stop_error")) << stopped;
    EXPECT_EQ(stopped["ok"]["is_recording"], false);
    EXPECT_TRUE(saw_event("queue-updated"));
    EXPECT_LT(took, 20s);

    // The queued file, kept aside at once: found in the audio folder, as
    // listing the jobs would wait for the background run that deletes it.
    fs::path queued;
    for (const auto& entry : fs::directory_iterator(audio_dir()))
        if (entry.path().filename().string().ends_with("-16k.wav")) queued = entry.path();
    ASSERT_FALSE(queued.empty()) << ::testing::PrintToString(folder_names(audio_dir()));
    const fs::path kept = root / "kept.wav";
    std::error_code linked;
    fs::create_hard_link(queued, kept, linked);
    ASSERT_FALSE(linked) << linked.message() << " " << queued;
    EXPECT_TRUE(std::regex_match(queued.filename().string(), std::regex(R"(merged-\d{8}_\d{6}_[0-9a-f]{8}-16k\.wav)")))
        << queued;
    auto info = soxi(kept);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->sample_rate, 16000u);
    EXPECT_EQ(info->channels, 1u);
    const double seconds = static_cast<double>(info->samples) / info->sample_rate;
    // The 35 s, and the 1.5 s the stop waits for the live stream's last
    // chunk before it stops the captures: never shorter, and never longer
    // than the time from asking the start to the stop's reply.
    const double wall = std::chrono::duration<double>(Clock::now() - start_asked).count();
    EXPECT_GE(seconds, 36.0);
    EXPECT_LE(seconds, wall) << "recorded " << seconds << " s in " << wall << " s";
    auto mono = mono_samples(kept, 1);
    EXPECT_GT(tone(mono, 16000, kMicTone), 0.05);
    EXPECT_GT(tone(mono, 16000, kOutputTone), 0.05);
    EXPECT_FALSE(fs::exists(session_file()));

    // The live stream: chunk 0 of 30 s at 16 kHz, then the session's withdrawal.
    auto live_chunks = requests("POST", "/api/chunked-upload/ups_1/chunk");
    ASSERT_GE(live_chunks.size(), 1u);
    auto index0 = part(live_chunks[0], "chunk_index");
    ASSERT_TRUE(index0);
    EXPECT_EQ((*index0)["value"], "0");
    auto file0 = part(live_chunks[0], "file");
    ASSERT_TRUE(file0);
    EXPECT_NEAR((*file0)["size"].get<double>(), 960044.0, 6400.0);
    EXPECT_EQ(header(live_chunks[0], "Authorization"), "Bearer T");
    // The withdrawal and the stop's notice go out in the background.
    ASSERT_TRUE(eventually([&] { return requests("POST", "/api/recordings/stop").size() == 1; }, 20s));
    auto discards = requests("DELETE", "/api/chunked-upload/ups_1");
    ASSERT_EQ(discards.size(), 1u);
    EXPECT_GT(discards[0]["seq"].get<int>(), live_chunks[0]["seq"].get<int>());
    auto stops = requests("POST", "/api/recordings/stop");
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_GT(stops[0]["seq"].get<int>(), discards[0]["seq"].get<int>());
    EXPECT_EQ(header(stops[0], "X-Recording-Session-Id"), "rs_1");

    // The page is not in front (there is none): the user is told.
    EXPECT_TRUE(notifications.received_title("Vantrel"));
    auto shown = notifications.received(1);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown[0], std::make_pair(std::string("Vantrel"), std::string("Enregistrement terminé")));

    // The background run delivers it (needs the queue run).
    ASSERT_TRUE(eventually(
        [&] {
            auto now = jobs(harness);
            return now.size() == 1 && now[0]["status"] == "done";
        },
        60s))
        << jobs(harness);
    EXPECT_EQ(jobs(harness)[0]["title"], "Point hebdo");
    auto sessions = requests("POST", "/api/chunked-upload/start");
    ASSERT_EQ(sessions.size(), 2u);
    const std::regex chunk_path(R"(/api/chunked-upload/([^/]+)/chunk)");
    std::string delivery_session;
    std::set<int> indexes;
    int chunk_count = 0;
    for (const auto& entry : requests("POST", "/api/chunked-upload/.*/chunk")) {
        std::smatch m;
        const std::string path = entry["path"];
        if (!std::regex_match(path, m, chunk_path) || m[1] == "ups_1") continue;
        delivery_session = m[1];
        auto file = part(entry, "file");
        auto index = part(entry, "chunk_index");
        ASSERT_TRUE(file && index);
        EXPECT_EQ(header(entry, "X-Chunk-SHA256"), (*file)["sha256"].get<std::string>());
        indexes.insert(std::stoi((*index)["value"].get<std::string>()));
        ++chunk_count;
        EXPECT_EQ(entry["response_status"], 200);
    }
    EXPECT_GE(chunk_count, 1);
    EXPECT_EQ(static_cast<std::size_t>(chunk_count), indexes.size());  // every chunk once
    auto finals = requests("POST", "/api/chunked-upload/" + delivery_session + "/finalize");
    ASSERT_EQ(finals.size(), 1u);
    auto title = part(finals[0], "title");
    ASSERT_TRUE(title);
    EXPECT_EQ((*title)["value"], "Point hebdo");
    EXPECT_FALSE(fs::exists(queued));
    if (fs::exists(audio_dir() / "chunks")) EXPECT_TRUE(folder_names(audio_dir() / "chunks").empty());
    EXPECT_EQ(harness.finish(), 0);
}

// A pause records neither side: the microphone and the system audio both
// get silence of the pause's length (the tracks stay in step for the merge),
// and a recording stopped while paused ends where its last pause began, so
// the time the user spends naming it is not in the file. Checked second by
// second on the file the backend received, against the fixture's two tones.
TEST_F(StopRecordTest, APauseSilencesBothSourcesAndAStopWhilePausedEndsWhereThePauseBegan) {
    VANTREL_REQUIRE_AUDIO_SERVER();
    HarnessProcess harness(env());
    ASSERT_EQ(reply_to(harness, "set_active_user_token", {{"token", "T"}}, 10s), (json{{"ok", nullptr}}));
    // The delivery's session opens 3 s late: time to keep the queued file.
    stub.script({{"method", "POST"},
                 {"path", "/api/chunked-upload/start"},
                 {"responses", json::array({{{"route", true}, {"delay_ms", 3000}}})}});
    auto seconds_since = [](Clock::time_point from, Clock::time_point to) {
        return std::chrono::duration<double>(to - from).count();
    };
    // Each command's moments: asked, answered. The capture's own moment lies
    // between the two.
    struct Moment {
        Clock::time_point asked, answered;
    };
    auto command = [&](const std::string& cmd, const json& args) {
        Moment m{Clock::now(), {}};
        auto reply = reply_to(harness, cmd, args, 60s);
        m.answered = Clock::now();
        EXPECT_TRUE(reply.contains("ok")) << cmd << ": " << reply;
        return m;
    };
    constexpr auto kStretch = 4s;
    const Moment start = command("start_record", {{"mode", "both"}, {"title", "Pause"}});
    std::this_thread::sleep_for(kStretch);
    const Moment pause = command("pause_record", json::object());
    std::this_thread::sleep_for(kStretch);
    const Moment resume = command("resume_record", json::object());
    std::this_thread::sleep_for(kStretch);
    const Moment last_pause = command("pause_record", json::object());
    std::this_thread::sleep_for(3s);  // the save dialog
    const Moment stop = command("stop_record", {{"title", "Pause"}});
    (void)stop;

    fs::path queued;
    for (const auto& entry : fs::directory_iterator(audio_dir()))
        if (entry.path().filename().string().ends_with("-16k.wav")) queued = entry.path();
    ASSERT_FALSE(queued.empty()) << ::testing::PrintToString(folder_names(audio_dir()));
    const fs::path kept = root / "kept.wav";
    std::error_code linked;
    fs::create_hard_link(queued, kept, linked);
    ASSERT_FALSE(linked) << linked.message() << " " << queued;

    // What reached the backend is that file.
    ASSERT_TRUE(eventually([&] { return stub.meetings() == 1; }, 60s)) << stub.meetings();
    const auto bytes = read_bytes(kept);
    ASSERT_GT(bytes.size(), 44u);
    EXPECT_EQ(stub.meeting_audio().at(0), sha256_hex(std::span(bytes).subspan(44)));

    auto info = soxi(kept);
    ASSERT_TRUE(info);
    ASSERT_EQ(info->sample_rate, 16000u);
    const double length = static_cast<double>(info->samples) / info->sample_rate;
    // The two stretches recorded and the pause between them, not the last
    // pause: between the shortest and the longest they can have been.
    const double shortest = seconds_since(start.answered, last_pause.asked);
    const double longest = seconds_since(start.asked, last_pause.answered);
    EXPECT_GE(length, shortest - 0.5) << "between " << shortest << " and " << longest << " s";
    EXPECT_LE(length, longest + 0.5) << "between " << shortest << " and " << longest << " s";

    // Second by second, each second surely inside one stretch: the file's
    // time is the wall's since the capture began, somewhere within the start.
    auto mono = mono_samples(kept, 1);
    struct Stretch {
        const char* name;
        double from, to;  // file seconds surely inside
        bool heard;
    };
    constexpr double kMargin = 0.3;
    const std::vector<Stretch> stretches = {
        {"first stretch", 0.0, seconds_since(start.answered, pause.asked) - kMargin, true},
        {"pause", seconds_since(start.asked, pause.answered) + kMargin,
         seconds_since(start.answered, resume.asked) - kMargin, false},
        {"second stretch", seconds_since(start.asked, resume.answered) + kMargin,
         std::min(length, seconds_since(start.answered, last_pause.asked)) - kMargin, true},
    };
    for (const auto& stretch : stretches) {
        int looked = 0;
        for (double second = std::ceil(stretch.from); second + 1.0 <= stretch.to; second += 1.0, ++looked) {
            for (const double frequency : {kMicTone, kOutputTone}) {
                const double level = tone(mono, 16000, frequency, second, second + 1.0);
                if (stretch.heard)
                    EXPECT_GT(level, 0.05) << stretch.name << ", " << frequency << " Hz in second " << second;
                else EXPECT_LT(level, kAbsent) << stretch.name << ", " << frequency << " Hz in second " << second;
            }
        }
        EXPECT_GE(looked, 2) << stretch.name << " from " << stretch.from << " to " << stretch.to;
    }
    EXPECT_EQ(harness.finish(), 0);
}

TEST_F(StopRecordTest, OfflineAtTheStopTheJobWaitsAndRetryQueueDeliversItLater) {
    VANTREL_REQUIRE_AUDIO_SERVER();
    HarnessProcess harness(env());
    auto started = reply_to(harness, "start_record", {{"mode", "mic"}, {"token", "T"}}, 30s);
    ASSERT_TRUE(started.contains("ok")) << started;
    std::this_thread::sleep_for(3s);
    stub.script({{"method", "GET"},
                 {"path", "/generate_204"},
                 {"responses", json::array({{{"status", 503}}})},
                 {"then", "repeat_last"}});
    auto stopped = reply_to(harness, "stop_record", {{"token", "T"}}, 60s);
    ASSERT_TRUE(stopped.contains("ok")) << stopped;
    EXPECT_FALSE(stopped["ok"].contains("stop_error")) << stopped;
    // The reply carries the last known flag at once; the probe it starts in
    // the background finds the backend gone.
    EXPECT_TRUE(eventually([&] { return harness.call("get_status")["ok"]["online"] == false; }, 20s));
    std::this_thread::sleep_for(2s);  // the upload task has had its probe
    auto waiting = jobs(harness);
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(waiting[0]["status"], "pending");
    EXPECT_EQ(waiting[0]["retries"], 0);
    EXPECT_EQ(waiting[0]["last_error"], nullptr);
    EXPECT_EQ(requests("POST", "/api/chunked-upload/start").size(), 1u);  // the live one only

    stub.script({{"method", "GET"},
                 {"path", "/generate_204"},
                 {"responses", json::array({{{"status", 204}}})},
                 {"then", "repeat_last"}});
    // Needs the queue run's retry_queue.
    auto retried = reply_to(harness, "retry_queue", json::object(), 60s);
    EXPECT_TRUE(retried.contains("ok")) << retried;
    ASSERT_TRUE(eventually(
        [&] {
            auto now = jobs(harness);
            return now.size() == 1 && now[0]["status"] == "done";
        },
        60s))
        << jobs(harness);
    EXPECT_EQ(harness.finish(), 0);
}

// A backend that hangs, or a connectivity probe that never gets an answer,
// holds neither the capture nor the stop's reply: the recording ends at the
// stop (and the live stream's 1.5 s for its last chunk), the reply follows
// at once (with the last known online flag), and the live session's withdrawal and
// the stop's notice go on in the background, each call once, before the
// delivery.
TEST_F(StopRecordTest, AHungBackendHoldsNeitherTheCaptureNorTheStopsReply) {
    VANTREL_REQUIRE_AUDIO_SERVER();
    struct Case {
        const char* name;
        std::vector<json> scripts;
        std::size_t reconciles;
    };
    auto hang = [](const char* method, const char* path) {
        return json{{"method", method},
                    {"path", path},
                    {"responses", json::array({{{"hang", true}}})},
                    {"then", "repeat_last"}};
    };
    const std::vector<Case> cases = {
        {"the discard hangs", {hang("DELETE", "/api/chunked-upload/*")}, 1},
        {"the discard fails, the reconcile hangs",
         {{{"method", "DELETE"},
           {"path", "/api/chunked-upload/*"},
           {"responses", json::array({{{"status", 500}}})},
           {"then", "repeat_last"}},
          hang("GET", "/api/chunked-upload/*/reconcile")},
         1},
        {"the stop notice hangs", {hang("POST", "/api/recordings/stop")}, 0},
        // Two probes of 4 s each would hold the reply 8 s.
        {"the connectivity probe hangs", {hang("GET", "/generate_204")}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        stub.reset();
        ScratchFolder home;
        HarnessProcess harness(env(home.path()));
        const fs::path audio = home.path() / "vantrel-desktop/audio";
        const auto start_asked = Clock::now();
        auto started = reply_to(harness, "start_record", {{"mode", "both"}, {"token", "T"}}, 30s);
        ASSERT_TRUE(started.contains("ok")) << started;
        std::this_thread::sleep_for(3s);
        for (const auto& script : c.scripts) stub.script(script);

        const auto asked = Clock::now();
        auto stopped = reply_to(harness, "stop_record", {{"token", "T"}}, 60s);
        const auto took = Clock::now() - asked;
        ASSERT_TRUE(stopped.contains("ok")) << stopped;
        EXPECT_FALSE(stopped["ok"].contains("stop_error")) << stopped;
        EXPECT_LT(took, 3s) << "the stop waited for the backend";

        fs::path queued;
        for (const auto& entry : fs::directory_iterator(audio))
            if (entry.path().filename().string().ends_with("-16k.wav")) queued = entry.path();
        ASSERT_FALSE(queued.empty()) << ::testing::PrintToString(folder_names(audio));
        auto info = soxi(queued);
        ASSERT_TRUE(info);
        const double length = static_cast<double>(info->samples) / info->sample_rate;
        const double until_stop = std::chrono::duration<double>(asked - start_asked).count();
        EXPECT_LE(length, until_stop + 2.0) << "recorded on after the stop";
        EXPECT_GE(length, until_stop - 1.0);

        // The withdrawal and the notice still reach the backend, once each.
        EXPECT_TRUE(eventually(
            [&] {
                return requests("DELETE", "/api/chunked-upload/ups_1").size() == 1 &&
                       requests("GET", "/api/chunked-upload/ups_1/reconcile").size() == c.reconciles &&
                       requests("POST", "/api/recordings/stop").size() == 1;
            },
            40s));
        auto waiting = jobs(harness);
        EXPECT_EQ(waiting.size(), 1u) << waiting;
        EXPECT_EQ(harness.finish(), 0);
    }
}

TEST_F(StopRecordTest, AFullDiskDuringThePostProcessingLosesNeitherTrackAndLeavesNoPartialFile) {
    VANTREL_REQUIRE_AUDIO_SERVER();
    if (auto why = Tmpfs::unavailable()) {
        if (fixtures_required()) FAIL() << *why;
        GTEST_SKIP() << *why;
    }
    Tmpfs disk(64u << 20);
    ASSERT_TRUE(disk.mounted());
    const fs::path data = disk.root() / "vantrel-desktop";
    const fs::path audio = data / "audio";
    HarnessProcess harness(env(disk.root()));
    const auto start_asked = Clock::now();
    auto started = reply_to(harness, "start_record", {{"mode", "both"}, {"title", "Plein"}}, 30s);
    ASSERT_TRUE(started.contains("ok")) << started;
    std::this_thread::sleep_for(20s);
    // Room for the tracks' last seconds (≈ 0.3 MB/s for both) but not for a
    // merge of 20 s (≈ 1.9 MB).
    ASSERT_TRUE(disk.fill_leaving(1200u << 10));
    auto stopped = reply_to(harness, "stop_record", json::object(), 60s);
    const double wall = std::chrono::duration<double>(Clock::now() - start_asked).count();
    ASSERT_TRUE(stopped.contains("ok")) << stopped;
    std::cout << "stop_record on a full disk replied: " << stopped.dump() << "\n";

    std::vector<std::string> names = folder_names(audio);
    for (const auto& entry : fs::recursive_directory_iterator(disk.root())) {
        const std::string name = entry.path().filename().string();
        EXPECT_FALSE(name.ends_with(".part") || name.ends_with(".tmp")) << entry.path();
        if (entry.path().parent_path().filename() == "stream-chunks") ADD_FAILURE() << entry.path();
    }
    std::vector<fs::path> tracks;
    for (const auto& name : names)
        if (name.starts_with("mic-") || name.starts_with("system-")) tracks.push_back(audio / name);
    ASSERT_EQ(tracks.size(), 2u) << ::testing::PrintToString(names);
    for (const auto& track : tracks) {
        auto info = python_wave_info(track);
        ASSERT_TRUE(info) << track;
        const double seconds = static_cast<double>(info->frames) / info->frame_rate;
        // The 20 s and the stop's wait, and never longer than the time from
        // asking the start to the stop's reply.
        EXPECT_GE(seconds, 20.0) << track;
        EXPECT_LE(seconds, wall) << track << ": recorded " << seconds << " s in " << wall << " s";
        auto mono = mono_samples(track, static_cast<std::uint16_t>(info->channels));
        const bool mic = track.filename().string().starts_with("mic-");
        EXPECT_GT(tone(mono, info->frame_rate, mic ? kMicTone : kOutputTone), kPresent) << track;
    }
    // What failed is said, and the tracks wait with the session file for the
    // start-up recovery (or are queued).
    auto queued = jobs(harness);
    if (queued.empty()) {
        ASSERT_TRUE(stopped["ok"].contains("stop_error")) << stopped;
        EXPECT_EQ(stopped["ok"]["stop_error"]["kind"], "other");
        EXPECT_NE(stopped["ok"]["stop_error"]["message"].get<std::string>().find("fusion"), std::string::npos)
            << stopped;
        EXPECT_TRUE(fs::exists(data / "recording_session.json"));
    } else {
        for (const auto& job : queued) EXPECT_TRUE(fs::exists(job["file_path"].get<std::string>())) << job;
    }
    EXPECT_EQ(harness.finish(), 0);
}

TEST_F(StopRecordTest, AStopThenAStartAtOnceWhileTheLastLiveChunkHangsKeepsTheNewRecordingsLiveChunks) {
    VANTREL_REQUIRE_AUDIO_SERVER();
    // Offline for the probe: the first recording's job waits in the queue, so
    // the only chunked sessions are the two live ones.
    stub.script({{"method", "GET"},
                 {"path", "/generate_204"},
                 {"responses", json::array({{{"status", 503}}})},
                 {"then", "repeat_last"}});
    HarnessProcess harness(env());
    auto first = reply_to(harness, "start_record", {{"mode", "mic"}, {"token", "T"}}, 30s);
    ASSERT_TRUE(first.contains("ok")) << first;
    std::this_thread::sleep_for(3s);
    // The first recording's last chunk is answered 10 s late.
    stub.script({{"method", "POST"},
                 {"path", "/api/chunked-upload/ups_1/chunk"},
                 {"responses", json::array({{{"route", true}, {"delay_ms", 10000}}})}});
    auto stopped = reply_to(harness, "stop_record", {{"token", "T"}}, 60s);
    ASSERT_TRUE(stopped.contains("ok")) << stopped;
    auto second = reply_to(harness, "start_record", {{"mode", "mic"}, {"token", "T"}}, 30s);
    ASSERT_TRUE(second.contains("ok")) << second;
    ASSERT_TRUE(eventually([&] { return requests("POST", "/api/chunked-upload/start").size() == 2; }));
    EXPECT_EQ(requests("POST", "/api/chunked-upload/ups_1/chunk").size(), 1u);  // the hanging last chunk

    ASSERT_TRUE(eventually([&] { return !requests("POST", "/api/chunked-upload/ups_2/chunk").empty(); }, 40s));
    auto chunk = requests("POST", "/api/chunked-upload/ups_2/chunk")[0];
    auto file = part(chunk, "file");
    ASSERT_TRUE(file);
    EXPECT_GT((*file)["size"].get<double>(), 900000.0);  // ≈ 30 s at 16 kHz
    EXPECT_EQ((*part(chunk, "chunk_index"))["value"], "0");
    auto cancelled = reply_to(harness, "cancel_record", json::object(), 30s);
    EXPECT_TRUE(cancelled.contains("ok")) << cancelled;
    EXPECT_EQ(harness.finish(), 0);
}

// The page may stop without a token: the stop then goes with the token the
// recording started with, so the live session is withdrawn (no duplicate of
// the recording waits on the backend) and the recording session is ended.
TEST_F(StopRecordTest, AStopWithoutATokenUsesTheRecordingsOwnToWithdrawTheLiveSessionAndEndTheRecording) {
    VANTREL_REQUIRE_AUDIO_SERVER();
    HarnessProcess harness(env());
    auto started = reply_to(harness, "start_record", {{"mode", "mic"}, {"token", "T1"}}, 30s);
    ASSERT_TRUE(started.contains("ok")) << started;
    // The live session, ups_1.
    ASSERT_TRUE(eventually([&] { return requests("POST", "/api/chunked-upload/start").size() == 1; }));
    std::this_thread::sleep_for(2s);
    auto stopped = reply_to(harness, "stop_record", json::object(), 60s);
    ASSERT_TRUE(stopped.contains("ok")) << stopped;
    EXPECT_FALSE(stopped["ok"].contains("stop_error")) << stopped;

    ASSERT_TRUE(eventually([&] { return requests("POST", "/api/recordings/stop").size() == 1; }, 20s));
    auto discards = requests("DELETE", "/api/chunked-upload/ups_1");
    ASSERT_EQ(discards.size(), 1u);
    EXPECT_EQ(header(discards[0], "Authorization"), "Bearer T1");
    auto stops = requests("POST", "/api/recordings/stop");
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(header(stops[0], "Authorization"), "Bearer T1");
    EXPECT_EQ(header(stops[0], "X-Recording-Session-Id"), "rs_1");
    EXPECT_EQ(jobs(harness).size(), 1u);
    EXPECT_EQ(harness.finish(), 0);
}

// The merge that a full disk stopped is made by the background
// synchronisation once room is freed, at the offsets the stop kept, and its
// recording queued under its title: it does not wait for the next start.
TEST_F(StopRecordTest, AMergeStoppedByAFullDiskIsMadeOnceRoomIsFreedWithoutARestart) {
    VANTREL_REQUIRE_AUDIO_SERVER();
    if (auto why = Tmpfs::unavailable()) {
        if (fixtures_required()) FAIL() << *why;
        GTEST_SKIP() << *why;
    }
    Tmpfs disk(64u << 20);
    ASSERT_TRUE(disk.mounted());
    const fs::path data = disk.root() / "vantrel-desktop";
    const fs::path audio = data / "audio";
    auto environment = env(disk.root());
    environment["VANTREL_HARNESS_SYNC_MS"] = "500";
    HarnessProcess harness(environment);
    auto started = reply_to(harness, "start_record", {{"mode", "both"}, {"title", "Plein"}}, 30s);
    ASSERT_TRUE(started.contains("ok")) << started;
    std::this_thread::sleep_for(20s);
    ASSERT_TRUE(disk.fill_leaving(1200u << 10));  // the tracks' last seconds fit, a merge does not
    auto stopped = reply_to(harness, "stop_record", json::object(), 60s);
    ASSERT_TRUE(stopped.contains("ok")) << stopped;
    ASSERT_TRUE(stopped["ok"].contains("stop_error")) << stopped;
    ASSERT_TRUE(fs::exists(data / "recording_session.json"));
    const json session = json::parse(read_file(data / "recording_session.json"));
    ASSERT_TRUE(session.contains("pending_merge")) << session;
    EXPECT_GE(session["pending_merge"]["mic_offset"].get<double>(), 0.0);
    EXPECT_EQ(session["title"], "Plein");
    std::this_thread::sleep_for(2s);  // a few cycles of the synchronisation: no room, no try
    EXPECT_TRUE(jobs(harness).empty());

    fs::remove(disk.root() / "filler");
    ASSERT_TRUE(eventually([&] { return jobs(harness).size() == 1; }, 30s)) << jobs(harness);
    const json job = jobs(harness)[0];
    EXPECT_EQ(job["title"], "Plein");
    EXPECT_TRUE(std::regex_match(fs::path(job["file_path"].get<std::string>()).filename().string(),
                                 std::regex(R"(merged-\d{8}_\d{6}_[0-9a-f]{8}-16k\.wav)")))
        << job;
    EXPECT_FALSE(fs::exists(data / "recording_session.json"));
    for (const auto& name : folder_names(audio))
        EXPECT_FALSE(name.starts_with("mic-") || name.starts_with("system-")) << name;
    EXPECT_EQ(harness.finish(), 0);
}

}  // namespace
}  // namespace vantrel::testing
