// The tray menu's entries and what choosing each does.

#include "desktop/tray_menu.h"

#include <gtest/gtest.h>

#include <memory>

#include "fake_main_window.h"

namespace vantrel::desktop {
namespace {

using Events = std::vector<std::pair<std::string, std::string>>;

// The order is part of the contract: the next test picks entries by their index, so inserting one
// here shifts the numbers used there.
TEST(TrayMenu, TenEntriesWithTheirLabelsAndSeparatorsInOrder) {
    const TrayMenu menu = build_tray_menu(false, false);
    // This has to stop the test on failure, because the loop runs to menu.size() and would read
    // past the end of the expected list if the menu were longer.
    ASSERT_EQ(menu.size(), 10u);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"show", "Afficher Vantrel"},
        {"hide", "Masquer"},
        {"widget", "Mode compact"},
        {"", ""},
        {"start_rec", "Démarrer l'enregistrement"},
        {"pause_rec", "Pause"},
        {"resume_rec", "Reprendre"},
        {"stop_rec", "Arrêter l'enregistrement"},
        {"", ""},
        {"quit", "Quitter Vantrel"},
    };
    for (std::size_t i = 0; i < menu.size(); ++i) {
        EXPECT_EQ(menu[i].separator, expected[i].first.empty()) << i;
        EXPECT_EQ(menu[i].id, expected[i].first) << i;
        EXPECT_EQ(menu[i].label, expected[i].second) << i;
    }
}

// Start is offered without a recording and stop with one. Pause needs a recording that is running,
// resume one that is paused: with both flags set, only resume and stop are enabled of the four.
TEST(TrayMenu, RecordingEntriesFollowTheRecordingAndPausedFlags) {
    struct Case {
        bool recording, paused;
        bool start, pause, resume, stop;
    };
    const Case cases[] = {
        {false, false, true, false, false, false},
        {true, false, false, true, false, true},
        {true, true, false, false, true, true},
        {false, true, true, false, false, false},  // paused without a recording counts as idle
    };
    for (const Case& c : cases) {
        const TrayMenu menu = build_tray_menu(c.recording, c.paused);
        SCOPED_TRACE(::testing::Message() << "recording " << c.recording << ", paused " << c.paused);
        // Show, hide, compact mode and quit stay available in every state. Indexes 3 and 8 are the
        // separators and are not checked.
        EXPECT_TRUE(menu[0].enabled && menu[1].enabled && menu[2].enabled && menu[9].enabled);
        EXPECT_EQ(menu[4].enabled, c.start);
        EXPECT_EQ(menu[5].enabled, c.pause);
        EXPECT_EQ(menu[6].enabled, c.resume);
        EXPECT_EQ(menu[7].enabled, c.stop);
    }
}

class TrayMenuChoice : public ::testing::Test {
protected:
    // The sink is not passed to the menu handler, so it is shared state outside the fixture;
    // TearDown removes it to keep later tests from reaching this recorder.
    void SetUp() override { install_event_sink(events); }
    void TearDown() override { install_event_sink(nullptr); }

    std::shared_ptr<testing::EventRecorder> events = std::make_shared<testing::EventRecorder>();
    testing::FakeMainWindow window;
};

// Starting a recording also shows the window, while pause, resume and stop only send their event
// and leave the window alone. The events carry no data, hence the payload "null".
TEST_F(TrayMenuChoice, EachEntryDoesItsOneThing) {
    struct Case {
        const char* id;
        std::vector<std::string> calls;
        Events events;
    };
    const Case cases[] = {
        {"show", {"show"}, {}},
        {"hide", {"hide"}, {}},
        {"widget", {"compact"}, {}},
        {"start_rec", {"show"}, {{"tray-start-recording", "null"}}},
        {"pause_rec", {}, {{"tray-pause-recording", "null"}}},
        {"resume_rec", {}, {{"tray-resume-recording", "null"}}},
        {"stop_rec", {}, {{"tray-stop-recording", "null"}}},
        {"quit", {"quit 0"}, {}},
    };
    for (const Case& c : cases) {
        // The same window serves all cases, so its calls are cleared each time. The recorder needs
        // no such step, as take() has to hand over the events and leave it empty for the next case
        // to match.
        window.calls.clear();
        handle_tray_menu_event(c.id, window);
        EXPECT_EQ(window.calls, c.calls) << c.id;
        EXPECT_EQ(events->take(), c.events) << c.id;
    }
}

// Ids are case-sensitive: "Show" differs from the known "show" only in its first letter.
TEST_F(TrayMenuChoice, AnUnknownIdPrintsOneLineAndDoesNothing) {
    ::testing::internal::CaptureStderr();
    handle_tray_menu_event("Show", window);
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed, "[TRAY] menu event inconnu: Show\n");
    EXPECT_TRUE(window.calls.empty());
    EXPECT_TRUE(events->take().empty());
}

}  // namespace
}  // namespace vantrel::desktop
