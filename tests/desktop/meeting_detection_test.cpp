// Meeting detection: the tables' order and thresholds on a scripted desktop,
// the process scan on generated /proc trees and on real processes, and the
// window titles of a real X display.

#include "desktop/meeting_detection.h"

#include <algorithm>
#include <map>

#include <gtest/gtest.h>

#include "platform/process_sockets.h"
#include "platform/window_titles.h"
#include "support/fake_meeting_app.h"
#include "support/fake_proc_tree.h"
#include "support/scratch_folder.h"

namespace vantrel::desktop {
namespace {

using testing::FakeAppCall;
using testing::FakeMeetingApp;

// Feeds the detection functions from fixed names, counts and titles, so that the table tests can
// check an answer without a real desktop. It also records which names were counted and how often
// titles were read, because some tests check the work done and not only the result. The tests
// further down replace this script with a generated process tree, live processes and real windows,
// and expect counts in the same form. A ConnectionCount is written with TCP first and UDP second
// throughout, so {4, 0} is four TCP connections and no UDP.
class ScriptedDesktop final : public DesktopView {
public:
    ScriptedDesktop(std::vector<std::string> names, std::map<std::string, ConnectionCount> counts,
                    std::vector<std::string> titles = {})
        : names_(std::move(names)), counts_(std::move(counts)), titles_(std::move(titles)) {}
    // Hands out a reference to the member, so the list is valid only as long as this desktop
    // lives.
    const std::vector<std::string>& process_names() override { return names_; }
    // The name is logged before the lookup, so a name without a scripted count still shows up in
    // counted and yields zero connections. The lookup here is exact about case, unlike the live
    // view tested below.
    ConnectionCount count_app_connections(std::string_view name) override {
        counted.emplace_back(name);
        auto it = counts_.find(std::string(name));
        return it == counts_.end() ? ConnectionCount{} : it->second;
    }
    std::vector<std::string> browser_window_titles() override {
        ++title_reads;
        return titles_;
    }
    // Keeps call order and duplicates, which lets a test compare the whole sequence and notice a
    // name counted twice.
    std::vector<std::string> counted;
    int title_reads = 0;

private:
    std::vector<std::string> names_;
    std::map<std::string, ConnectionCount> counts_;
    std::vector<std::string> titles_;
};

// Thresholds are pinned by neighbouring counts: Zoom is found at 4 TCP and not at 3, a browser at
// 3 UDP and not at 2. The same 3 TCP that fails for Zoom and Skype is enough for GoToMeeting, so a
// row's limit can't be shared or moved without a case failing.
TEST(MeetingDetectionTest, RowsInOrderWithTheirThresholds) {
    struct Case {
        const char* what;
        std::vector<std::string> names;
        std::map<std::string, ConnectionCount> counts;
        std::vector<std::string> titles;
        // The second value of MeetingFound is set to true for results that come from a browser.
        // Native rows leave it at its default, and since the whole object is compared, a Zoom call
        // from the application differs from one named by a browser title.
        std::optional<MeetingFound> found;
    };
    // In the Teams case only teams-for-linux is in the process list, yet the 4 TCP that pass the
    // limit belong to the name teams. A row that matches is therefore counted under its other
    // names too. In the browser case with 2 UDP, neither 40 TCP nor a title naming Google Meet
    // makes up for the missing UDP connection.
    const Case cases[] = {
        {"no process", {}, {}, {}, std::nullopt},
        {"no known process", {"bash", "systemd"}, {{"bash", {9, 9}}}, {}, std::nullopt},
        {"Zoom on UDP", {"bash", "zoom"}, {{"zoom", {0, 1}}}, {}, MeetingFound{"Zoom"}},
        {"Zoom on 4 TCP", {"zoom"}, {{"zoom", {4, 0}}}, {}, MeetingFound{"Zoom"}},
        {"Zoom on 3 TCP is no call", {"zoom"}, {{"zoom", {3, 0}}}, {}, std::nullopt},
        {"Teams takes the larger TCP of its names",
         {"teams-for-linux"},
         {{"teams-for-linux", {1, 0}}, {"teams", {4, 0}}},
         {},
         MeetingFound{"Microsoft Teams"}},
        {"a failed row goes on to the next",
         {"zoom", "discord"},
         {{"zoom", {3, 0}}, {"discord", {0, 1}}},
         {},
         MeetingFound{"Discord"}},
        {"Discord counts UDP only", {"discord"}, {{"discord", {50, 0}}}, {}, std::nullopt},
        {"GoToMeeting on 3 TCP", {"goto"}, {{"goto", {3, 0}}}, {}, MeetingFound{"GoToMeeting"}},
        {"Skype on 3 TCP is no call", {"skypeforlinux"}, {{"skypeforlinux", {3, 0}}}, {}, std::nullopt},
        {"a browser with 2 UDP", {"chrome"}, {{"chrome", {40, 2}}}, {"Google Meet"}, std::nullopt},
        {"a browser with 3 UDP, no title",
         {"chrome"},
         {{"chrome", {0, 3}}},
         {"Inbox"},
         MeetingFound{"Réunion web (Chrome)", true}},
        {"the first title that names a service",
         {"chrome"},
         {{"chrome", {0, 3}}},
         {"News", "Standup - Google Meet", "Zoom Meeting"},
         MeetingFound{"Google Meet", true}},
        {"a title naming Zoom", {"msedge"}, {{"msedge", {0, 3}}}, {"Zoom Meeting"}, MeetingFound{"Zoom", true}},
        {"a meeting host in the title",
         {"brave"},
         {{"brave", {0, 4}}},
         {"meet.jit.si/abc"},
         MeetingFound{"Jitsi Meet", true}},
        {"Firefox ESR", {"firefox-esr"}, {{"firefox-esr", {0, 3}}}, {"Whereby room"}, MeetingFound{"Whereby", true}},
        {"Opera always falls back",
         {"opera"},
         {{"opera", {0, 3}}},
         {"Google Meet"},
         MeetingFound{"Réunion web (Opera)", true}},
        {"native rows before browsers",
         {"chrome", "slack"},
         {{"chrome", {0, 9}}, {"slack", {0, 1}}},
         {},
         MeetingFound{"Slack"}},
        {"a browser after a failed one",
         {"chrome", "firefox"},
         {{"chrome", {0, 1}}, {"firefox", {0, 3}}},
         {},
         MeetingFound{"Réunion web (Firefox)", true}},
    };
    for (const Case& c : cases) {
        // A new desktop for each case keeps the counters and the scripted data of one case out of
        // the next.
        ScriptedDesktop desktop(c.names, c.counts, c.titles);
        EXPECT_EQ(detect_meeting_app(desktop), c.found) << c.what;
    }
}

TEST(MeetingDetectionTest, EachRowIsCountedOnceAndOperaTitlesAreNotRead) {
    // The process is listed twice and no counts are scripted. The row must still ask once for each
    // of its two names, in the row's order, and then give up because both counts are zero.
    ScriptedDesktop teams({"teams-for-linux", "teams-for-linux"}, {});
    EXPECT_EQ(detect_meeting_app(teams), std::nullopt);
    EXPECT_EQ(teams.counted, (std::vector<std::string>{"teams-for-linux", "teams"}));

    // 3 UDP connections pass the browser limit, and the scripted title would name Google Meet if
    // it were read. Zero title reads show that Opera's fallback name is chosen without asking for
    // titles at all.
    ScriptedDesktop opera({"opera"}, {{"opera", {0, 3}}}, {"Google Meet"});
    (void)detect_meeting_app(opera);
    EXPECT_EQ(opera.title_reads, 0);

    // No row matches bash, so no connections may be counted: a name has to match before its row is
    // counted.
    ScriptedDesktop idle({"bash"}, {});
    (void)detect_meeting_app(idle);
    EXPECT_TRUE(idle.counted.empty()) << "a desktop without meeting applications counts nothing";
}

// An active call is looked for first, and an application that merely runs is reported only if none
// is found. Zoom with 3 TCP fails the call limit and comes back as process_only with the call flag
// false. The source follows the way the call was found, not the name: Zoom is network from its own
// process and browser_url from a Chrome title.
TEST(MeetingDetectionTest, CallStateSaysWhereTheAnswerCameFrom) {
    struct Case {
        const char* what;
        std::vector<std::string> names;
        std::map<std::string, ConnectionCount> counts;
        std::vector<std::string> titles;
        std::optional<ActiveCallState> state;
    };
    // Loom has 9 UDP connections and is still reported as inactive, so its row must not be given a
    // call threshold by mistake.
    const Case cases[] = {
        {"nothing", {"bash"}, {}, {}, std::nullopt},
        {"a native call", {"zoom"}, {{"zoom", {0, 1}}}, {}, ActiveCallState{"Zoom", true, "network"}},
        {"a native GoToMeeting call",
         {"goto"},
         {{"goto", {3, 0}}},
         {},
         ActiveCallState{"GoToMeeting", true, "network"}},
        {"Zoom named from a browser title",
         {"chrome"},
         {{"chrome", {0, 3}}},
         {"Zoom Meeting"},
         ActiveCallState{"Zoom", true, "browser_url"}},
        {"the browser fallback",
         {"chrome"},
         {{"chrome", {0, 3}}},
         {},
         ActiveCallState{"Réunion web (Chrome)", true, "browser_url"}},
        {"Zoom running without a call",
         {"zoom"},
         {{"zoom", {3, 0}}},
         {},
         ActiveCallState{"Zoom", false, "process_only"}},
        {"Loom only ever runs", {"loom"}, {{"loom", {0, 9}}}, {}, ActiveCallState{"Loom", false, "process_only"}},
    };
    for (const Case& c : cases) {
        ScriptedDesktop desktop(c.names, c.counts, c.titles);
        EXPECT_EQ(get_active_call_state(desktop), c.state) << c.what;
    }
    // The comparison is on the serialized text, so it fixes the key names, their order and the
    // compact form, not just the values.
    EXPECT_EQ(to_json(ActiveCallState{"Zoom", true, "network"}).dump(),
              R"({"app_name":"Zoom","is_call_active":true,"source":"network"})");
}

TEST(MeetingDetectionTest, VideoApplicationsAndTitles) {
    // Zoom stands before Teams in the process list but Teams is the answer, so the table's order
    // decides and not the order of the processes. No counts are scripted: for this function a
    // running process is enough.
    ScriptedDesktop desktop({"bash", "zoom", "teams-for-linux"}, {});
    EXPECT_EQ(get_active_video_app(desktop), std::optional<std::string>("Microsoft Teams"));
    ScriptedDesktop none({"bash"}, {});
    EXPECT_EQ(get_active_video_app(none), std::nullopt);

    // A host name is recognised in capitals and after non-ASCII text. The next lines cover a
    // service name followed by other words and a host followed by a path.
    EXPECT_EQ(platform_from_window_title("Réunion — MEET.GOOGLE.COM"), std::optional<std::string>("Google Meet"));
    EXPECT_EQ(platform_from_window_title("Microsoft Teams - Chat"), std::optional<std::string>("Microsoft Teams"));
    EXPECT_EQ(platform_from_window_title("zoom.us/j/123"), std::optional<std::string>("Zoom"));
    EXPECT_EQ(platform_from_window_title("Inbox"), std::nullopt);
}

// The numbers in braces are the sockets a process holds, and add_socket places the same numbers in
// a protocol table with a state. A count has to join the two: the process says which sockets it
// owns, the table says whether each is TCP or UDP and whether it is a connection.
TEST(ProcessSnapshotTest, ReadsNamesAndCountsEachSocketOnceInItsState) {
    testing::ScratchFolder folder;
    testing::FakeProcTree tree(folder / "proc");
    tree.add_process(100, "/opt/zoom/zoom", "zoom", {11, 12, 13, 21, 22});
    // Linux appends this suffix to the link of a running program whose file was removed, for
    // instance by an update. It must be cut off, or the process would no longer be recognised as
    // zoom.
    tree.add_process(101, "/opt/zoom/zoom (deleted)", "zoom", {11, 23, 31});  // 11 shared with 100
    tree.add_process(102, std::nullopt, "Discord", {41});                     // no exe link: comm
    tree.add_process(103, "/usr/bin/bash", "bash", {});
    std::filesystem::create_directories(folder / "proc/self");  // not a process
    tree.add_socket("tcp", 11, 1);
    tree.add_socket("tcp", 12, 1);
    tree.add_socket("tcp", 13, 10);  // listening: not a connection
    tree.add_socket("tcp6", 31, 1);
    tree.add_socket("udp", 21, 7);
    tree.add_socket("udp6", 22, 7);
    tree.add_socket("udp6", 23, 7);
    tree.add_socket("udp", 41, 7);
    // The tables have to be on disk before anything is counted, so this call comes after the last
    // add_socket.
    tree.write_tables();

    auto snapshot = platform::ProcessSnapshot::take(tree.root());
    std::vector<std::pair<int, std::string>> seen;
    for (const auto& process : snapshot.processes()) seen.emplace_back(process.pid, process.program_name);
    // The order in which a directory is listed is not specified, so the result is sorted before it
    // is compared.
    std::ranges::sort(seen);
    EXPECT_EQ(seen, (std::vector<std::pair<int, std::string>>{
                        {100, "zoom"}, {101, "zoom"}, {102, "Discord"}, {103, "bash"}}));

    const pid_t zoom[] = {100, 101};
    // TCP is 11, 12 and 31: socket 11 is held by both processes but counted once, and 13 is only
    // listening. UDP is 21, 22 and 23. Adding up per-process counts instead would give 4 TCP.
    EXPECT_EQ(snapshot.count_connections(zoom), (ConnectionCount{3, 3}));
    const pid_t discord[] = {102};
    EXPECT_EQ(snapshot.count_connections(discord), (ConnectionCount{0, 1}));
    // A process id that isn't in the tree counts as zero rather than as an error.
    const pid_t gone[] = {4242};
    EXPECT_EQ(snapshot.count_connections(gone), (ConnectionCount{0, 0}));

    // Names are matched whole, case ignored.
    LiveDesktopView desktop(tree.root());
    EXPECT_EQ(desktop.count_app_connections("ZOOM"), (ConnectionCount{3, 3}));
    EXPECT_EQ(desktop.count_app_connections("zoo"), (ConnectionCount{0, 0}));
    // The 3 TCP connections are below Zoom's limit of 4, so it is the UDP sockets that make this a
    // call.
    EXPECT_EQ(detect_meeting_app(desktop), std::optional<MeetingFound>(MeetingFound{"Zoom"}));
}

TEST(ProcessSnapshotTest, MissingTablesOrRootCountNothing) {
    testing::ScratchFolder folder;
    testing::FakeProcTree tree(folder / "proc");
    // The process owns socket 11, but write_tables is not called, so nothing tells which protocol
    // the socket belongs to and it can't be counted.
    tree.add_process(100, "/opt/zoom/zoom", "zoom", {11});
    const pid_t zoom[] = {100};
    EXPECT_EQ(platform::ProcessSnapshot::take(tree.root()).count_connections(zoom), (ConnectionCount{0, 0}));
    EXPECT_TRUE(platform::ProcessSnapshot::take(folder / "nowhere").processes().empty());
}

TEST(ProcessSnapshotTest, SeesARealProcessAndItsSocketsUnderItsProgramName) {
    // Declared before the application so that the port is open when it connects, and destroyed
    // after it, since locals are destroyed in reverse order.
    testing::LoopbackListener listener;
    FakeMeetingApp zoom("zoom", FakeAppCall{.udp = 2, .tcp = 3, .tcp_port = listener.port()});
    // The snapshot must wait for this, otherwise it could run before the child has opened its
    // sockets.
    ASSERT_TRUE(zoom.ready());

    auto snapshot = platform::ProcessSnapshot::take();
    const auto& processes = snapshot.processes();
    auto it = std::ranges::find(processes, zoom.pid(), &platform::RunningProcess::pid);
    // Stops the test here, because the next line dereferences the iterator.
    ASSERT_NE(it, processes.end());
    EXPECT_EQ(it->program_name, "zoom");
    const pid_t pid[] = {zoom.pid()};
    EXPECT_EQ(snapshot.count_connections(pid), (ConnectionCount{3, 2}));

    // Killed between the listing and the count: no sockets, no failure.
    auto later = platform::ProcessSnapshot::take();
    zoom.kill();
    // The same process gave {3, 2} while it lived. Zero now shows that sockets are looked up when
    // they are counted and are not kept in the snapshot.
    EXPECT_EQ(later.count_connections(pid), (ConnectionCount{0, 0}));
}

TEST(WindowTitlesTest, ReadsATitleAndItsProcessAndSurvivesVanishingWindows) {
    VANTREL_REQUIRE_X_DISPLAY();
    FakeMeetingApp chrome("chrome", FakeAppCall{.title = "Réunion d'équipe – Google Meet"});
    ASSERT_TRUE(chrome.ready());
    auto titles = platform::list_window_titles();
    ASSERT_TRUE(titles);
    // Process id and title must match on the same window, since another window on the display
    // could carry either one. The accents and the long dash also check that non-ASCII titles
    // arrive unchanged.
    EXPECT_NE(std::ranges::find_if(*titles,
                                   [&](const platform::WindowTitle& w) {
                                       return w.pid == chrome.pid() && w.title == "Réunion d'équipe – Google Meet";
                                   }),
              titles->end());

    FakeMeetingApp churn("chrome", FakeAppCall{.churn = true});
    ASSERT_TRUE(churn.ready());
    // Windows come and go while the list is being read, so each of the 200 rounds may meet one
    // that has just vanished. Only success is required, as the titles present at a given moment
    // can't be predicted.
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(platform::list_window_titles());
}

TEST(WindowTitlesTest, NoDisplayNoTitles) {
    testing::ScopedEnv no_display("DISPLAY", std::nullopt);
    // No value at all is expected, which a caller can tell apart from an empty list on a display
    // without windows.
    EXPECT_EQ(platform::list_window_titles(), std::nullopt);
}

}  // namespace
}  // namespace vantrel::desktop
