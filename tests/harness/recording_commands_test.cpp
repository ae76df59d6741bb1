// The recording commands through the real harness, on the audio fixture's
// sound server (440 Hz into the microphone, 1000 Hz on the output) and the
// stand-in backend (which also answers the connectivity probe).

#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <fmt/format.h>
#include <algorithm>
#include <chrono>
#include <regex>
#include <set>
#include <thread>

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

// Has to match the message of the warning event byte for byte, as the heartbeat test compares the
// whole text.
constexpr const char* kExpired = "Session expirée. Reconnectez-vous pour ne pas perdre l'enregistrement en cours.";

// The names stay in the order they were sent, so a test can check the order too.
std::vector<std::string> header_names(const json& entry) {
    std::vector<std::string> names;
    for (const auto& h : entry["headers"]) names.push_back(h[0]);
    return names;
}

// Wall-clock time since the epoch, to compare with the start time the harness reports. The steady
// Clock used for durations has no fixed relation to it.
std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The names of the files made in a folder from now on, as inotify tells them.
class CreatedFiles {
public:
    // Non-blocking, so that names() can empty the descriptor and return instead of waiting for the
    // next file. IN_MOVED_TO also catches a file written elsewhere and renamed into the folder.
    // The watch uses the descriptor, so fd_ has to stay declared before watch_.
    explicit CreatedFiles(const fs::path& folder)
        : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
          watch_(fd_ < 0 ? -1 : ::inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_MOVED_TO)) {}
    ~CreatedFiles() {
        if (fd_ >= 0) ::close(fd_);
    }
    // To be checked before relying on an empty names(): without a watch the list is empty as well.
    bool watching() const { return watch_ >= 0; }
    // Every name made so far.
    std::vector<std::string> names() {
        // The records are read in place through a cast, so the buffer needs the alignment of the
        // event struct.
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            // Once the queue is drained the read fails instead of blocking, which ends the loop;
            // any other error ends it too.
            if (got <= 0) break;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // An event about the folder itself has no name and a len of 0. The name is padded
                // with null bytes, and building the string from a C string drops them.
                if (event->len > 0) names_.emplace_back(event->name);
                // Records vary in size: the 16-byte header is followed by len bytes of padded
                // name, so a len of 16 puts the next record 32 bytes further on.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        // The list grows over the calls, so a later call returns the earlier names too.
        return names_;
    }

private:
    int fd_;
    int watch_;
    std::vector<std::string> names_;
};

// A harness whose data folder is known, pointed at the stand-in backend.
class RecordingCommandsTest : public ::testing::Test {
protected:
    std::map<std::string, std::optional<std::string>> env(
        std::map<std::string, std::optional<std::string>> extra = {}) const {
        // emplace() leaves an existing key alone, so a value the test passes in wins over these
        // defaults.
        extra.emplace("XDG_DATA_HOME", (root / "data").string());
        extra.emplace("VANTREL_API_BASE_URL", stub.base_url());
        extra.emplace("VANTREL_PROBE_URL", stub.base_url() + "/generate_204");
        return extra;
    }
    fs::path data_dir() const { return root / "data/vantrel-desktop"; }
    fs::path audio_dir() const { return data_dir() / "audio"; }
    fs::path session_file() const { return data_dir() / "recording_session.json"; }

    // The stand-in's requests to `path`.
    std::vector<json> requests_to(const std::string& path) const {
        std::vector<json> found;
        // The whole path has to match, so asking for an upload session does not return the
        // requests for its chunks.
        for (auto& entry : stub.requests())
            if (entry["path"] == path) found.push_back(std::move(entry));
        return found;
    }

    ScratchFolder root;
    BackendStub stub;
};

TEST_F(RecordingCommandsTest, AStartTellsTheBackendMarksTheRecordingOnDiskAndASecondStartIsRefused) {
    VANTREL_REQUIRE_AUDIO_SERVER();
    HarnessProcess harness(env());
    // Taken before the call, so the start time has to lie between this moment and the check below.
    const auto asked_ms = now_ms();
    auto started = harness.call("start_record", {{"mode", "mic"}, {"token", "T"}, {"title", "Réunion 1"}});
    ASSERT_TRUE(started.contains("ok")) << started;
    const json& status = started["ok"];
    EXPECT_EQ(status["is_recording"], true);
    EXPECT_EQ(status["is_paused"], false);
    EXPECT_EQ(status["online"], true);
    ASSERT_TRUE(status.contains("recording_started_at_ms")) << status;
    // The lower bound is a second loose, so a start time cut down to whole seconds still passes.
    // The upper bound needs no slack, as both sides read the same machine's clock.
    EXPECT_GE(status["recording_started_at_ms"].get<std::int64_t>(), asked_ms - 1000);
    EXPECT_LE(status["recording_started_at_ms"].get<std::int64_t>(), now_ms());
    EXPECT_TRUE(status.contains("recording_duration_secs")) << status;

    // The backend hears of the start in the background.
    ASSERT_TRUE(eventually([&] { return requests_to("/api/recordings/start").size() == 1; }));
    auto starts = requests_to("/api/recordings/start");
    ASSERT_EQ(starts.size(), 1u);
    const json& start = starts[0];
    // Leaves out what the HTTP layer adds for itself, such as Host or Content-Length, and keeps
    // the application's headers in the order they were sent.
    std::vector<std::string> ours;
    for (const auto& name : header_names(start))
        if (name == "Authorization" || name.starts_with("X-") || name == "Content-Type") ours.push_back(name);
    EXPECT_EQ(ours, (std::vector<std::string>{"Authorization", "X-Device-Type", "X-Device-ID", "X-Device-Model",
                                              "X-App-Version", "Content-Type"}));
    EXPECT_EQ(header(start, "Authorization"), "Bearer T");
    // A missing header becomes an empty string, which fails the pattern below with a readable
    // message instead of throwing.
    const std::string device_id = header(start, "X-Device-ID").value_or("");
    const std::string model = header(start, "X-Device-Model").value_or("");
    EXPECT_TRUE(std::regex_match(device_id, std::regex("desktop-[0-9a-f]+"))) << device_id;
    EXPECT_TRUE(model.starts_with("Linux (")) << model;
    // The body is compared by its digest, so this text has to be exact: keys in alphabetical
    // order, no spaces, and the same device id and model as in the headers. A new field in the
    // request has to be added here in its place.
    const std::string body = R"({"app_version":"1.8.29","device_id":")" + device_id + R"(","device_model":")" + model +
                             R"(","device_type":"desktop","meeting_title":"Réunion 1"})";
    EXPECT_EQ(start["body_sha256"], sha256_hex(body)) << body;

    // Readable and writable by the owner alone.
    EXPECT_EQ(permission_bits(session_file()), 0600);
    const json session = json::parse(read_file(session_file()));
    std::set<std::string> keys;
    for (const auto& [key, value] : session.items()) keys.insert(key);
    // The exact set of keys, so the token given to the start must not have been saved with them.
    EXPECT_EQ(keys, (std::set<std::string>{"started_at", "title"}));
    EXPECT_EQ(session["title"], "Réunion 1");
    // The time is written in UTC, with its offset spelled out.
    EXPECT_TRUE(session["started_at"].get<std::string>().ends_with("+00:00")) << session;

    EXPECT_EQ(harness.call("start_record", {{"mode", "mic"}, {"token", "T"}}),
              (json{{"err", "recorder: Already recording"}}));
    EXPECT_EQ(requests_to("/api/recordings/start").size(), 1u);  // the refused start told nobody

    auto cancelled = harness.call("cancel_record");
    ASSERT_TRUE(cancelled.contains("ok")) << cancelled;
    EXPECT_EQ(cancelled["ok"]["is_recording"], false);
    // The key is absent once nothing is being recorded, not present with a null.
    EXPECT_FALSE(cancelled["ok"].contains("recording_started_at_ms"));
    EXPECT_EQ(harness.finish(), 0);
}

// The start answers once the capture runs, whatever the backend does: a
// start notice or a live session start that hangs goes on in the
// background. A stop made meanwhile withdraws the live session that opens
// after it.
TEST_F(RecordingCommandsTest, AHungBackendDoesNotHoldTheStart) {
    VANTREL_REQUIRE_AUDIO_SERVER();
    // json::array is spelled out so that the inner braces become a list holding one answer, and
    // not some other JSON value.
    auto hang = [](const char* path) {
        return json{{"method", "POST"}, {"path", path}, {"responses", json::array({{{"hang", true}}})}};
    };
    struct Case {
        const char* name;
        std::vector<json> scripts;
        bool live_session_opens;                  // after the stop: it is discarded then
        std::optional<std::string> stop_session;  // the stop notice's recording session
    };
    // The stop notice can name a recording session just where the start notice was answered, as
    // the id comes with that answer. So the two cases in which it hangs expect no header, and the
    // others expect rs_1.
    const std::vector<Case> cases = {
        {"the start notice hangs", {hang("/api/recordings/start")}, false, std::nullopt},
        {"the live session's start hangs", {hang("/api/chunked-upload/start")}, false, "rs_1"},
        {"both hang", {hang("/api/recordings/start"), hang("/api/chunked-upload/start")}, false, std::nullopt},
        {"the live session opens after the stop",
         {{{"method", "POST"},
           {"path", "/api/chunked-upload/start"},
           {"responses", json::array({{{"route", true}, {"delay_ms", 6000}}})}}},
         true,
         "rs_1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the scripts and the log of the previous case and starts the ids anew, which is
        // why every case can expect rs_1 and ups_1.
        stub.reset();
        for (const auto& script : c.scripts) stub.script(script);
        HarnessProcess harness(env());
        const auto asked = Clock::now();
        // Sent and read apart to allow a long wait: a start that did wait for the backend still
        // gets its reply, and fails on the time measured rather than on a missing answer.
        harness.send("start_record", {{"mode", "mic"}, {"token", "T"}});
        auto reply = harness.read_reply(60s);
        const auto took = Clock::now() - asked;
        ASSERT_TRUE(reply);
        ASSERT_TRUE(reply->contains("ok")) << *reply;
        EXPECT_EQ((*reply)["ok"]["is_recording"], true);
        // The capture's own start, and a margin; a hung call holds on for 15 s.
        EXPECT_LT(took, 5s) << "the start waited for the backend";
        EXPECT_EQ(harness.call("is_paused"), (json{{"ok", false}}));
        // The live session's start is on its way once the start notice was
        // answered: the stop comes while it is.
        if (c.live_session_opens)
            ASSERT_TRUE(eventually(
                [&] {
                    return harness.standard_error().find("Backend notifié du début d'enregistrement") !=
                           std::string::npos;
                },
                10s));

        // The limit is below the 6 s by which the last case delays the live session, so a stop
        // that waited for that answer would be caught.
        const auto stop_asked = Clock::now();
        auto stopped = harness.call("stop_record", {{"token", "T"}});
        EXPECT_LT(Clock::now() - stop_asked, 3s) << "the stop waited for the start's notices";
        ASSERT_TRUE(stopped.contains("ok")) << stopped;
        EXPECT_EQ(stopped["ok"]["is_recording"], false);

        // Once the start's notices are done, the recording is ended on the
        // backend, and a live session that opened after the stop is
        // discarded without a chunk.
        ASSERT_TRUE(eventually([&] { return !requests_to("/api/recordings/stop").empty(); }, 60s));
        // An absent header reads as an empty optional, which equals the nullopt of the cases
        // without a session.
        const json stop = requests_to("/api/recordings/stop")[0];
        EXPECT_EQ(header(stop, "X-Recording-Session-Id"), c.stop_session);
        if (c.live_session_opens) {
            // The session opened for a recording that had already ended, so it has to be deleted,
            // with no chunk sent to it.
            ASSERT_TRUE(eventually([&] { return !requests_to("/api/chunked-upload/ups_1").empty(); }, 20s));
            EXPECT_EQ(requests_to("/api/chunked-upload/ups_1")[0]["method"], "DELETE");
            EXPECT_TRUE(requests_to("/api/chunked-upload/ups_1/chunk").empty());
        } else {
            // No session was ever opened in these cases, so there is nothing to withdraw.
            EXPECT_TRUE(requests_to("/api/chunked-upload/ups_1").empty());
        }
        EXPECT_EQ(harness.finish(), 0);
    }
}

TEST_F(RecordingCommandsTest, HeartbeatsAndPauseNoticesCarryTheSessionAndTheActiveToken) {
    VANTREL_REQUIRE_AUDIO_SERVER();
    // One value sets the harness's interval and the test's own waits and margins, so the two
    // cannot drift apart.
    constexpr int kIntervalMs = 1000;
    HarnessProcess harness(env({{"VANTREL_HARNESS_HEARTBEAT_MS", std::to_string(kIntervalMs)}}));
    ASSERT_TRUE(harness.call("start_record", {{"mode", "mic"}, {"token", "T"}}).contains("ok"));

    // Selecting by token tells the beats sent before the change of token from those sent after it,
    // as the log holds both.
    auto heartbeats_with = [&](const std::string& bearer) {
        std::vector<json> found;
        for (auto& beat : requests_to("/api/recordings/heartbeat"))
            if (header(beat, "Authorization") == bearer) found.push_back(std::move(beat));
        return found;
    };
    // Two beats are needed to measure the time between them.
    ASSERT_TRUE(eventually([&] { return heartbeats_with("Bearer T").size() >= 2; }));
    auto first = heartbeats_with("Bearer T");
    EXPECT_EQ(header(first[0], "X-Recording-Session-Id"), "rs_1");  // from the start's reply
    // An interval apart: a busy machine may delay the first beat, by far less
    // than half of it.
    EXPECT_GE(first[1]["time"].get<double>() - first[0]["time"].get<double>(), kIntervalMs / 1000.0 * 0.5);

    // The page refreshed its token: the heartbeats follow it.
    EXPECT_EQ(harness.call("set_active_user_token", {{"token", "T2"}}), (json{{"ok", nullptr}}));
    // A beat with the new token is awaited before the pause, so the notices below are sent when
    // the change has already taken effect.
    ASSERT_TRUE(eventually([&] { return !heartbeats_with("Bearer T2").empty(); }));

    // Pause and resume: the backend hears of both, with the session and the active token.
    EXPECT_EQ(harness.call("pause_record"), (json{{"ok", true}}));
    EXPECT_EQ(harness.call("is_paused"), (json{{"ok", true}}));
    EXPECT_EQ(harness.call("get_status")["ok"]["is_paused"], true);
    EXPECT_EQ(harness.call("resume_record"), (json{{"ok", true}}));
    EXPECT_EQ(harness.call("is_paused"), (json{{"ok", false}}));
    // The commands answer without waiting for the backend, so the notices are polled for.
    ASSERT_TRUE(eventually([&] {
        return !requests_to("/api/recordings/pause").empty() && !requests_to("/api/recordings/resume").empty();
    }));
    for (const char* path : {"/api/recordings/pause", "/api/recordings/resume"}) {
        auto notice = requests_to(path);
        // Exactly one notice for each command, carrying the refreshed token and not the one the
        // recording was started with.
        ASSERT_EQ(notice.size(), 1u) << path;
        EXPECT_EQ(header(notice[0], "X-Recording-Session-Id"), "rs_1");
        EXPECT_EQ(header(notice[0], "Authorization"), "Bearer T2");
    }

    // The token expires: heartbeats are refused, the user is told once.
    stub.script({{"method", "POST"},
                 {"path", "/api/recordings/heartbeat"},
                 {"responses", json::array({{{"status", 401}}})},
                 {"then", "repeat_last"}});
    // Counts by the answer given, as the log still holds the earlier beats that were accepted.
    auto refused = [&] {
        std::size_t count = 0;
        for (const auto& entry : requests_to("/api/recordings/heartbeat")) count += entry["response_status"] == 401;
        return count;
    };
    // Several refusals are awaited so that a warning sent for each one would show: three refusals
    // must still give a single warning below.
    ASSERT_TRUE(eventually([&] { return refused() >= 3; }));
    harness.call("is_paused");  // events sent before this reply come before it
    std::vector<json> warnings;
    for (const auto& event : harness.events())
        if (event["event"] == "mic-device-error") warnings.push_back(event["payload"]);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0]["message"], kExpired);
    EXPECT_EQ(warnings[0]["recoverable"], false);
    EXPECT_TRUE(harness.call("cancel_record").contains("ok"));

    // A start the backend gives no session id: no heartbeat, no pause notice.
    stub.reset();
    // The answer is a success, but its body holds no session id.
    stub.script({{"method", "POST"},
                 {"path", "/api/recordings/start"},
                 {"responses", json::array({{{"status", 200}, {"body", {{"message", "ok"}}}}})}});
    ASSERT_TRUE(harness.call("start_record", {{"mode", "mic"}, {"token", "T3"}}).contains("ok"));
    // Pausing still works locally when there is no session to report it for.
    EXPECT_EQ(harness.call("pause_record"), (json{{"ok", true}}));
    EXPECT_EQ(harness.call("resume_record"), (json{{"ok", true}}));
    // That nothing is sent can only be seen by waiting: in three intervals a running heartbeat
    // would have left its trace in the log.
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * kIntervalMs));
    // The start itself did reach the backend, so the empty lists below are not due to a lost
    // connection.
    EXPECT_EQ(requests_to("/api/recordings/start").size(), 1u);
    EXPECT_TRUE(requests_to("/api/recordings/heartbeat").empty());
    EXPECT_TRUE(requests_to("/api/recordings/pause").empty());
    EXPECT_TRUE(requests_to("/api/recordings/resume").empty());
    EXPECT_TRUE(harness.call("cancel_record").contains("ok"));
    EXPECT_EQ(harness.finish(), 0);
}

TEST_F(RecordingCommandsTest, ACancelDeletesThatRecordingsFilesOnly) {
    VANTREL_REQUIRE_AUDIO_SERVER();
    fs::create_directories(audio_dir());
    // The first two follow the naming of recorded files but carry another stamp, so a cancel that
    // deleted by pattern instead of by recording would be caught.
    const std::vector<std::string> others = {"mic-20200101_000000_deadbeef.wav", "merged-20200101_000000_deadbeef.wav",
                                             "queued.wav"};
    for (const auto& name : others) write_file(audio_dir() / name, "RIFF");
    HarnessProcess harness(env());
    // No token is given here, which the check of the requests at the end relies on.
    ASSERT_TRUE(harness.call("start_record", {{"mode", "both"}}).contains("ok"));
    EXPECT_TRUE(fs::exists(session_file()));
    // Gives both tracks time to appear on disk.
    std::this_thread::sleep_for(1500ms);
    std::vector<std::string> during = folder_names(audio_dir());
    // One file for each of the two tracks besides the three that were there: 3 + 2 = 5.
    EXPECT_EQ(during.size(), others.size() + 2) << ::testing::PrintToString(during);

    // Set up once the tracks exist, so their own creation is not reported, and before the cancel,
    // so that even a file made and deleted again at once would be.
    CreatedFiles created(audio_dir());
    ASSERT_TRUE(created.watching());
    auto cancelled = harness.call("cancel_record");
    ASSERT_TRUE(cancelled.contains("ok")) << cancelled;
    EXPECT_EQ(cancelled["ok"]["is_recording"], false);
    // The tracks were closed and deleted, never merged (nor anything else made).
    EXPECT_EQ(created.names(), std::vector<std::string>{});
    std::vector<std::string> expected = others;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folder_names(audio_dir()), expected);
    // The mark of a recording in progress has to go too.
    EXPECT_FALSE(fs::exists(session_file()));
    // No backend call without a token: the connection probe alone (one
    // reading of the log, as a background probe may come in at any time).
    for (const auto& request : stub.requests()) EXPECT_EQ(request["path"], "/generate_204") << request.dump();
    EXPECT_EQ(harness.finish(), 0);
}

TEST_F(RecordingCommandsTest, StatusPollsOnASwallowedProbeAnswerAtOnceAndHoldUpNoOtherCommand) {
    // Every probe hangs, so the harness can learn the state of the network only by giving up.
    stub.script({{"method", "GET"},
                 {"path", "/generate_204"},
                 {"responses", json::array({{{"hang", true}}})},
                 {"then", "repeat_last"}});
    HarnessProcess harness(env());
    const auto sent = Clock::now();
    // All are sent before any reply is read, so they are pending together.
    for (int id = 1; id <= 8; ++id) harness.send_line(json{{"cmd", "get_status"}, {"id", id}}.dump());
    // Two commands of other kinds follow the polls, to show that waiting polls do not block them.
    harness.send_line(json{{"cmd", "log_write"}, {"args", {{"level", "warn"}, {"message", "m"}}}, {"id", 9}}.dump());
    harness.send_line(json{{"cmd", "list_jobs"}, {"id", 10}}.dump());

    std::map<int, Clock::duration> answered;
    // Replies may come in any order, so they are filed by id until all ten are there.
    while (answered.size() < 10) {
        auto line = harness.read_line(10s);
        ASSERT_TRUE(line) << "only " << answered.size() << " replies";
        // Lines without an id are events, not replies.
        if (!line->contains("id")) continue;
        const int id = (*line)["id"];
        // Measured from before the first line was sent, so it includes the time spent behind other
        // commands.
        answered[id] = Clock::now() - sent;
        if (id <= 8) {
            ASSERT_TRUE(line->contains("ok")) << *line;
            EXPECT_EQ((*line)["ok"]["online"], true);  // the last known flag
        } else {
            EXPECT_TRUE(line->contains("ok")) << *line;
        }
    }
    // Neither the statuses nor the other commands wait for the 4 s probe,
    // which runs once, in the background; once it gave up, a poll shows
    // its answer.
    for (int id = 1; id <= 10; ++id) EXPECT_LT(answered[id], 2s) << id;
    // The flag turns only after the probe has given up, hence the longer wait.
    EXPECT_TRUE(eventually([&] { return harness.call("get_status")["ok"]["online"] == false; }, 15s));
    int probes = 0;
    for (const auto& entry : stub.requests()) probes += entry["path"] == "/generate_204";
    // The eight polls share one probe, and the later polls may have started a second. A probe for
    // each poll would give at least eight.
    EXPECT_LE(probes, 2) << "one probe at a time";
    EXPECT_EQ(harness.finish(), 0);
}

TEST_F(RecordingCommandsTest, TheStandAloneSystemAudioHoldsTheOutputsToneOnly) {
    VANTREL_REQUIRE_AUDIO_SERVER();
    HarnessProcess harness(env());
    auto started = harness.call("start_system_audio");
    ASSERT_TRUE(started.contains("ok")) << started;
    // The two kinds of recording have separate flags: this one leaves is_recording false.
    EXPECT_EQ(started["ok"]["is_system_audio_recording"], true);
    EXPECT_EQ(started["ok"]["is_recording"], false);
    // A second start is refused and leaves the running capture alone, as the single file found
    // below confirms.
    EXPECT_EQ(harness.call("start_system_audio"), (json{{"err", "system audio: Already recording"}}));
    std::this_thread::sleep_for(3s);
    auto stopped = harness.call("stop_system_audio");
    ASSERT_TRUE(stopped.contains("ok")) << stopped;
    EXPECT_EQ(stopped["ok"]["is_system_audio_recording"], false);
    EXPECT_EQ(harness.call("stop_system_audio"), (json{{"err", "system audio: Not recording"}}));
    // The process has ended before its files are read, so nothing is still being written.
    EXPECT_EQ(harness.finish(), 0);

    auto names = folder_names(audio_dir());
    ASSERT_EQ(names.size(), 1u) << ::testing::PrintToString(names);
    // Eight digits of date and six of time, with nothing after them.
    EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(system_audio_\d{8}_\d{6}\.wav)"))) << names[0];
    const fs::path file = audio_dir() / names[0];
    auto info = soxi(file);
    ASSERT_TRUE(info);
    // Samples divided by the rate give seconds: 144,000 at 48,000 Hz would be 3.0. One of the
    // three seconds is left as a margin for starting the capture. The cast avoids an integer
    // division.
    EXPECT_GT(static_cast<double>(info->samples) / info->sample_rate, 2.0);
    auto mono = mono_samples(file, info->channels);
    // The output's tone has to be clearly there and the microphone's at least ten times weaker
    // than that limit, which shows that the microphone did not get into the file.
    EXPECT_GT(tone(mono, info->sample_rate, 1000.0), 0.1);
    EXPECT_LT(tone(mono, info->sample_rate, 440.0), 0.01);
}

TEST_F(RecordingCommandsTest, ALegacyTokenLeavesTheSessionFileAtStartUpAndIsShownNowhere) {
    const std::string secret = "legacy-S3CR3T-9f8e7d";
    fs::create_directories(data_dir());
    // Written before the harness is built, as the token has to be removed while it starts.
    write_file(session_file(), R"({"token": ")" + secret + R"(", "title": "Réunion"})");
    HarnessProcess harness(env());
    // The replies are collected to be searched below; the warning also gives the log something to
    // hold.
    std::string output = harness.call("log_write", {{"level", "warn"}, {"message", "m"}}).dump();
    output += harness.call("get_status").dump();
    // The harness has ended before its files and error output are searched, so nothing can be
    // added after the search.
    EXPECT_EQ(harness.finish(), 0);

    const std::string after = read_file(session_file());
    EXPECT_EQ(after.find(secret), std::string::npos) << after;
    // The whole object is compared: the token is gone and the title has survived.
    EXPECT_EQ(json::parse(after), (json{{"title", "Réunion"}}));
    // The file was put there by the test's own helper, so the harness has to leave it with the
    // narrow permissions itself.
    EXPECT_EQ(permission_bits(session_file()), 0600);
    EXPECT_EQ(output.find(secret), std::string::npos);
    EXPECT_EQ(harness.standard_error().find(secret), std::string::npos);
    // The iterator throws if the log folder is missing, so this loop cannot pass for want of a
    // folder.
    for (const auto& log : fs::directory_iterator(data_dir() / "logs"))
        EXPECT_EQ(read_file(log.path()).find(secret), std::string::npos) << log.path();
    // The whole request is searched, so the token would be found in a header or a path as well.
    for (const auto& request : stub.requests()) EXPECT_EQ(request.dump().find(secret), std::string::npos);
}

}  // namespace
}  // namespace vantrel::testing
