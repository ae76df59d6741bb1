// The notice, permission and system commands, and the dispatcher's argument
// rules, through the real harness.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>

#include "support/harness_process.h"
#include "support/loop_filesystem.h"
#include "support/scratch_folder.h"
#include "support/stub_requests.h"

namespace vantrel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using Env = std::map<std::string, std::optional<std::string>>;

// The inner braces pair key and value, so the result is an object. ok(nullptr) is {"ok":null},
// which differs from an object without the key.
json ok(json value) { return json{{"ok", std::move(value)}}; }
json err(std::string text) { return json{{"err", std::move(text)}}; }

// Counts matches that do not overlap, since each search resumes behind the last match: "aa" is
// found twice in "aaaa". The part must hold at least one character, because an empty one would
// match at the same place forever.
std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// The order of the table matters to the checks after it: the online flag is read as true before
// get_status starts a probe, the three microphone calls give the three events compared later, and
// the two ready calls give the two log lines counted at the end.
TEST(NoticeCommands, AnswerAsTheirContractSays) {
    // The probe of get_status finds nothing listening: the stored flag goes false.
    HarnessProcess harness(Env{{"VANTREL_PROBE_URL", "http://127.0.0.1:9/generate_204"}});
    struct Case {
        const char* command;
        json args;
        json reply;
    };
    // With several keys missing, the error names one: log_write without arguments complains of
    // "level", not of "message". Unknown extra keys are ignored, numbers in quotes are not
    // converted, and a command name has to match exactly, so another case or a trailing space
    // makes it unknown. tcc_status answers 3 for every text tried, even an empty one, but refuses
    // a number.
    const Case cases[] = {
        {"notify_frontend_ready", json::object(), ok(nullptr)},
        {"notify_frontend_ready", json::object(), ok(nullptr)},
        {"quick_online_check", json::object(), ok(true)},
        {"send_native_notification", {{"title", "T"}, {"body", "B"}}, ok(nullptr)},
        {"send_native_notification", {{"title", "T"}, {"body", "B"}, {"identifier", nullptr}}, ok(nullptr)},
        {"send_native_notification",
         {{"title", "T"}},
         err("invalid args `body` for command `send_native_notification`: command send_native_notification "
             "missing required key body")},
        {"cancel_native_notification", json::object(),
         err("invalid args `identifier` for command `cancel_native_notification`: command "
             "cancel_native_notification missing required key identifier")},
        {"cancel_native_notification", {{"identifier", "n-1"}}, ok(nullptr)},
        {"schedule_native_notification",
         {{"title", "T"}, {"body", "B"}, {"identifier", "n-2"}, {"fireInSeconds", 0}},
         ok(nullptr)},
        {"schedule_native_notification",
         {{"title", "T"}, {"body", "B"}, {"identifier", "n-2"}, {"fireInSeconds", 2.5}},
         ok(nullptr)},
        {"schedule_native_notification",
         {{"title", "T"}, {"body", "B"}, {"identifier", "n-2"}},
         err("invalid args `fireInSeconds` for command `schedule_native_notification`: command "
             "schedule_native_notification missing required key fireInSeconds")},
        {"schedule_native_notification",
         {{"title", "T"}, {"body", "B"}, {"fireInSeconds", 1}},
         err("invalid args `identifier` for command `schedule_native_notification`: command "
             "schedule_native_notification missing required key identifier")},
        {"schedule_native_notification",
         {{"title", "T"}, {"body", "B"}, {"identifier", "n"}, {"fireInSeconds", "1"}},
         err("invalid args `fireInSeconds` for command `schedule_native_notification`: invalid type: string \"1\", "
             "expected f64")},
        {"request_notif_permission", json::object(), ok(0)},
        {"request_notif_permission", json::object(), ok(0)},
        {"tcc_status", {{"kind", "mic"}}, ok(3)},
        {"tcc_status", {{"kind", "screen"}}, ok(3)},
        {"tcc_status", {{"kind", "Mic"}}, ok(3)},
        {"tcc_status", {{"kind", ""}}, ok(3)},
        {"tcc_status", json::object(),
         err("invalid args `kind` for command `tcc_status`: command tcc_status missing required key kind")},
        {"tcc_status",
         {{"kind", 1}},
         err("invalid args `kind` for command `tcc_status`: invalid type: integer `1`, expected a string")},
        {"notify_mic_activity", json::object(), ok(false)},
        {"notify_mic_activity", {{"appName", nullptr}}, ok(false)},
        {"notify_mic_activity", {{"appName", "Zoom"}}, ok(false)},
        // The dispatcher's argument rules.
        {"log_write",
         {{"level", "info"}},
         err("invalid args `message` for command `log_write`: command log_write missing required key message")},
        {"log_write", json::object(),
         err("invalid args `level` for command `log_write`: command log_write missing required key level")},
        {"log_write", {{"level", "info"}, {"message", "m"}, {"extra", true}}, ok(nullptr)},
        {"set_active_user_token", json::object(), ok(nullptr)},
        {"set_active_user_token", {{"token", nullptr}}, ok(nullptr)},
        {"export_job",
         {{"jobId", 5}},
         err("invalid args `jobId` for command `export_job`: invalid type: integer `5`, expected a string")},
        {"Get_session_nonce", json::object(), err("Command Get_session_nonce not found")},
        {"get_session_nonce ", json::object(), err("Command get_session_nonce  not found")},
        // Commands of the windows.
        {"enter_compact_mode", json::object(), err("Command enter_compact_mode needs a window; the harness has none")},
        {"resize_floating_canvas",
         {{"width", 320}, {"height", 64}},
         err("Command resize_floating_canvas needs a window; the harness has none")},
    };
    for (const auto& c : cases) {
        // The same command appears with different arguments, so the trace needs both to tell which
        // row failed.
        SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
        EXPECT_EQ(harness.call(c.command, c.args), c.reply);
    }
    // Events arrive among the replies and are kept aside by the harness object. Filtering by name
    // keeps events of other commands out of the comparison.
    json mic_events = json::array();
    for (const auto& event : harness.events())
        if (event["event"] == "mic-activity-detected") mic_events.push_back(event["payload"]);
    // A missing name and a null one both become an empty text, and the events keep the order of
    // the calls.
    EXPECT_EQ(mic_events, json::array({"", "", "Zoom"}));

    // The flag as last stored, with nothing sent: the probe the status
    // started in the background found no network.
    ASSERT_TRUE(harness.call("get_status").contains("ok"));
    // get_status answers before its probe has ended, so the flag is asked for repeatedly, for up
    // to ten seconds, until it turns false.
    EXPECT_TRUE(eventually([&] { return harness.call("quick_online_check") == ok(false); }, 10s));

    // Free room of the data folder's file system, in whole MiB.
    json space = harness.call("get_available_disk_space_mb");
    // The exact figure depends on the machine, so only its kind is checked: a negative number, a
    // fraction or a text would fail.
    ASSERT_TRUE(space["ok"].is_number_unsigned()) << space;

    // regex_match has to cover the whole text, so 31 or 33 digits fail, and so do capital letters.
    const std::string nonce = harness.call("get_session_nonce")["ok"];
    EXPECT_TRUE(std::regex_match(nonce, std::regex("[0-9a-f]{32}"))) << nonce;
    // Within one process the value stays the same from call to call.
    EXPECT_EQ(harness.call("get_session_nonce"), ok(nonce));
    EXPECT_EQ(harness.finish(), 0);
    // Every ready call writes its line, not just the first. The count is taken after finish(),
    // when the harness has written all it will.
    EXPECT_EQ(count_of(harness.standard_error(), "[READY] frontend monté (notify_frontend_ready)\n"), 2u);

    HarnessProcess next;
    const json other = next.call("get_session_nonce");
    EXPECT_TRUE(std::regex_match(std::string(other["ok"]), std::regex("[0-9a-f]{32}"))) << other;
    EXPECT_NE(other, ok(nonce)) << "each process makes its own";
    EXPECT_EQ(next.finish(), 0);
}

// The room left is the one of the file system that holds the data folder,
// here a small one mounted inside the scratch folder's.
TEST(NoticeCommands, DiskSpaceIsThatOfTheMountHoldingTheDataFolder) {
    // Where such a mount cannot be made the test is skipped with the reason given, rather than
    // failed.
    if (auto why = LoopFilesystem::unavailable()) GTEST_SKIP() << *why;
    // 64 shifted left by 20 is 67,108,864 bytes, or 64 MiB. Declared before the harness and so
    // destroyed after it: the mount is released only once no process of this test uses it.
    auto mounted = LoopFilesystem::create(64u << 20);
    ASSERT_TRUE(mounted) << mounted.error();
    const fs::path data_home = **mounted / "data";
    HarnessProcess harness(Env{{"XDG_DATA_HOME", data_home.string()}});
    json space = harness.call("get_available_disk_space_mb");

    // What the system says of that mount: available blocks and their size.
    std::unique_ptr<FILE, decltype(&pclose)> stat(
        popen(("stat -f -c '%a %S' '" + (data_home / "vantrel-desktop").string() + "'").c_str(), "r"), &pclose);
    // The pointer closes the pipe with pclose on each way out, also when an assertion leaves the
    // test early. The folder given to stat is not created by the test; it relies on the harness
    // having made it at its start.
    ASSERT_TRUE(stat);
    unsigned long long blocks = 0, block_size = 0;
    // fscanf returns how many numbers it converted, so a stat that failed and printed nothing is
    // caught here, before the zeros are used.
    ASSERT_EQ(fscanf(stat.get(), "%llu %llu", &blocks, &block_size), 2);
    // Bytes first, then whole MiB rounded down: 15,000 blocks of 4,096 bytes are 61,440,000 bytes,
    // about 58.6 MiB, and give 58. Shifting before multiplying would lose the blocks altogether.
    EXPECT_EQ(space, ok((blocks * block_size) >> 20));
    // The file system's own structures take up part of the 64 MiB, so the room left is strictly
    // less. This also guards against both readings agreeing on the wrong file system.
    EXPECT_LT(space["ok"].get<unsigned long long>(), 64u) << "the mounted file system's, not the one below it";
    EXPECT_EQ(harness.finish(), 0);
}

}  // namespace
}  // namespace vantrel::testing
