// The main window's behaviour on the recording fake: which geometry it
// remembers, how the restore from compact mode sizes, places and shows the
// window in its timed steps, what a hide to the tray does to a restore in
// progress, how saves are spaced, and what the close box does.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "desktop/main_window.h"
#include "desktop/window_flags.h"
#include "support/fake_windows.h"
#include "support/scratch_folder.h"

namespace vantrel::desktop {
namespace {

using namespace std::chrono_literals;
using testing::FakeWindow;

constexpr MonitorArea kScreen{0, 0, 1920, 1080};

// Drives MainWindow by events and direct calls over a fake window system. Timed steps run only
// when a test calls windows.advance, so the limits can be checked to the millisecond without real
// waiting.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // These flags are set through free functions and outlive a test, so each test starts by
        // clearing them.
        set_main_hidden_by_user(false);
        set_window_transition_active(false);
        set_shell_recording_active(false);
        set_tray_host_present(false);
        FakeWindow main;
        // At scale 2.0 the 2400 x 1700 pixels are 1200 x 850 logical, so the window starts in its
        // large form.
        main.scale = 2.0;
        main.inner = {2400, 1700};
        main.position = {10, 20};
        main.visible = true;
        main.monitor = kScreen;
        windows.windows.emplace("main", main);
        windows.monitor_list = {kScreen};
        windows.primary = kScreen;
        windows.pill_monitor = kScreen;
    }

    std::string file_text() {
        // Saves go through a writer that may still hold one, so it is flushed before the file is
        // read. A file that was never written gives an empty text.
        state.writer().flush();
        std::ifstream in(folder / kWindowStateFileName, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void resize_event(PhysicalSize size) {
        // The fake window gets the size before the event is sent, so the handler finds the same
        // value in the event and on the window.
        windows.main().inner = size;
        main_window.handle_window_event("main", {WindowEvent::Kind::Resized, size, {}});
    }
    bool restore_done = false;
    void start_restore() {
        // Drops earlier calls so that calls.at(0) is the restore's own first step. restore_done is
        // not reset here; a test that restores twice clears it itself.
        windows.calls.clear();
        main_window.exit_compact_mode([this] { restore_done = true; });
    }

    testing::ScratchFolder folder;
    testing::FakeWindows windows;
    testing::MemoryPreferences preferences;
    testing::WindowEventLog events;
    WindowStateStore state;
    FloatingPill pill{windows, preferences.access()};
    std::vector<int> quits;
    // Declared last because it is built from the members above; it is therefore destroyed first,
    // while they still exist.
    MainWindow main_window{windows, state,
                           pill,    preferences.access(),
                           events,  MainWindowServices{[this](int code) { quits.push_back(code); }}};
};

TEST_F(MainWindowTest, AResizeIsRememberedOnlyInTheLargeForm) {
    state.set_window_state_folder(folder.path());
    resize_event({600, 400});  // 300 logical at 2.0: the compact form
    EXPECT_EQ(state.snapshot(), PersistedWindowState{});
    EXPECT_EQ(state.writer().writes_done(), 0u);

    // 602 at 2.0 is 301 logical, just past the 300 that still counted as compact.
    resize_event({602, 400});
    // One resize stores the size, the scale and the window's current position together, so the
    // three belong to the same moment.
    EXPECT_EQ(state.snapshot(), (PersistedWindowState{PhysicalSize{602, 400}, 2.0, PhysicalPosition{10, 20}, {}}));
    EXPECT_EQ(file_text(), encode_window_state(state.snapshot()));

    // An unreadable scale counts as 2.0.
    windows.main().scale = 1.0;
    // At the real scale of 1.0 the 500 pixels below would be 500 logical and would be remembered.
    // With 2.0 assumed they are 250, the compact form, and the old size stays.
    windows.main().scale_unreadable = true;
    windows.advance(1s);
    resize_event({500, 400});
    EXPECT_EQ(state.large_size_slot.get(), (PhysicalSize{602, 400}));
}

TEST_F(MainWindowTest, MovesAreRememberedOutsideARestoreAndNeverForThePill) {
    main_window.handle_window_event("main", {WindowEvent::Kind::Moved, {}, {-8, 0}});
    EXPECT_EQ(state.large_position_slot.get(), (PhysicalPosition{-8, 0}));

    // While a restore runs, the moves and resizes come from the program itself; remembering them
    // would replace the user's own geometry.
    set_window_transition_active(true);
    main_window.handle_window_event("main", {WindowEvent::Kind::Moved, {}, {300, 300}});
    main_window.handle_window_event("main", {WindowEvent::Kind::Resized, {3000, 2000}, {}});
    set_window_transition_active(false);
    ASSERT_TRUE(pill.open_floating_pill());
    main_window.handle_window_event("floating", {WindowEvent::Kind::Moved, {}, {500, 500}});
    // The size and scale are still empty, so the resize to 3000 x 2000 during the transition was
    // ignored as well, not only the moves.
    EXPECT_EQ(state.snapshot(), (PersistedWindowState{{}, {}, PhysicalPosition{-8, 0}, {}}));

    // A compact main window's moves are not remembered either.
    windows.main().inner = {500, 800};
    main_window.handle_window_event("main", {WindowEvent::Kind::Moved, {}, {1, 1}});
    EXPECT_EQ(state.large_position_slot.get(), (PhysicalPosition{-8, 0}));
}

TEST_F(MainWindowTest, SaveLargeWindowStateNeedsAPhysicalWidthOf401AndWritesNoFile) {
    state.set_window_state_folder(folder.path());
    windows.main().scale = 1.0;
    // The limit here is in physical pixels and differs from that of a resize event: 400 at scale
    // 1.0 is 400 logical, which an event would remember, but this call does not.
    windows.main().inner = {400, 900};
    main_window.save_large_window_state();
    EXPECT_EQ(state.snapshot(), PersistedWindowState{});
    windows.main().inner = {401, 900};
    main_window.save_large_window_state();
    EXPECT_EQ(state.snapshot(), (PersistedWindowState{PhysicalSize{401, 900}, 1.0, PhysicalPosition{10, 20}, {}}));
    // The flush makes the next check mean something: a save that had been handed to the writer
    // would now be on disk.
    state.writer().flush();
    EXPECT_FALSE(std::filesystem::exists(folder / kWindowStateFileName));
}

TEST_F(MainWindowTest, TheRestoreSizesAndPlacesTheWindow) {
    struct Case {
        const char* what;
        std::optional<PhysicalSize> size;
        // The scale at which the remembered size was taken. The size divided by it is the logical
        // size to restore.
        std::optional<double> scale;
        std::optional<PhysicalPosition> position;
        // The scale of the window now. It turns the logical size into the physical one used for
        // centring.
        double window_scale;
        std::string expected_size;
        std::string expected_position;
    };
    // Centring takes half of what the screen leaves: (1920 - 1200) / 2 = 360 and (1080 - 850) / 2
    // = 115. In the second case 1000 x 900 at 2.0 is 500 x 450, raised to 900 x 600 and so placed
    // at 510, 240. In the last, 1200 x 850 logical is 2400 x 1700 physical at 2.0, larger than the
    // screen, which gives -240 and -310. A remembered position is kept down to 100 px left of the
    // monitor; at -101 the window is centred.
    const Case cases[] = {
        {"nothing remembered: 1200 x 850, centred", {}, {}, {}, 1.0, "1200 850", "360 115"},
        {"raised to the floor on each side", PhysicalSize{1000, 900}, 2.0, {}, 1.0, "900 600", "510 240"},
        {"a remembered size, its scale 2.0 when none", PhysicalSize{2400, 1800}, {}, {}, 1.0, "1200 900", "360 90"},
        {"a remembered position on the monitor", PhysicalSize{2400, 1700}, 2.0, PhysicalPosition{-100, 0}, 1.0,
         "1200 850", "-100 0"},
        {"more than the margin left of the monitor", PhysicalSize{2400, 1700}, 2.0, PhysicalPosition{-101, 0}, 1.0,
         "1200 850", "360 115"},
        {"50 px above every monitor", PhysicalSize{2400, 1700}, 2.0, PhysicalPosition{100, -50}, 1.0, "1200 850",
         "360 115"},
        {"a corner just inside the monitor", PhysicalSize{2400, 1700}, 2.0, PhysicalPosition{1919, 1079}, 1.0,
         "1200 850", "1919 1079"},
        {"centred by the window's physical size", {}, {}, {}, 2.0, "1200 850", "-240 -310"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All three slots are set in each round, empty ones too, so nothing remembered in the
        // previous case is left over.
        state.large_size_slot.set(c.size);
        state.large_scale_slot.set(c.scale);
        state.large_position_slot.set(c.position);
        windows.main().scale = c.window_scale;
        restore_done = false;
        events.events.clear();
        start_restore();
        // The window is hidden before it is changed, so the user does not see it being resized and
        // moved.
        EXPECT_EQ(windows.calls.at(0), "hide main");
        EXPECT_FALSE(windows.main().visible);
        EXPECT_TRUE(windows.main().decorated);
        EXPECT_FALSE(windows.main().on_top);
        EXPECT_TRUE(windows.main().resizable);
        EXPECT_EQ(windows.count_calls("set_logical_size main " + c.expected_size), 1u);
        EXPECT_EQ(windows.count_calls("set_position main " + c.expected_position), 1u);
        EXPECT_TRUE(window_transition_active());

        // 79 ms and then 1 ms pin the first step to 80 ms; the 119 ms and 1 ms further down pin
        // the second to 200 ms from the start.
        windows.advance(79ms);
        EXPECT_TRUE(events.events.empty());
        windows.advance(1ms);
        EXPECT_EQ(events.names(), std::vector<std::string>{"compact-mode-changed"});
        // The payload is the new state: false means that the compact form has been left.
        EXPECT_EQ(events.events[0].second, false);
        windows.advance(119ms);
        EXPECT_FALSE(windows.main().visible);
        EXPECT_FALSE(restore_done);
        windows.advance(1ms);
        EXPECT_TRUE(windows.main().visible);
        EXPECT_EQ(windows.count_calls("focus main"), 1u);
        EXPECT_EQ(events.names(), (std::vector<std::string>{"compact-mode-changed", "main-window-shown"}));
        EXPECT_TRUE(restore_done);
        EXPECT_FALSE(window_transition_active());
        EXPECT_FALSE(windows.steps_pending());
    }
}

TEST_F(MainWindowTest, AHideToTheTrayCancelsARestoreInProgress) {
    // Within the first 80 ms: no event, the window stays hidden.
    start_restore();
    windows.advance(40ms);
    main_window.minimize_to_tray();
    windows.advance(1s);
    // A cancelled restore still calls its callback. Whoever waits for it would otherwise wait for
    // ever.
    EXPECT_TRUE(restore_done);
    EXPECT_FALSE(windows.main().visible);
    EXPECT_TRUE(main_hidden_by_user());
    EXPECT_FALSE(window_transition_active());
    EXPECT_EQ(events.names(), std::vector<std::string>{"main-window-hidden"});
    EXPECT_TRUE(windows.exists("floating"));

    // Within the next 120 ms: the event went out, the window stays hidden.
    events.events.clear();
    restore_done = false;
    start_restore();
    // 150 ms lies between the event at 80 ms and the showing at 200 ms.
    windows.advance(150ms);
    main_window.minimize_to_tray();
    windows.advance(1s);
    EXPECT_TRUE(restore_done);
    EXPECT_FALSE(windows.main().visible);
    EXPECT_EQ(events.names(), (std::vector<std::string>{"compact-mode-changed", "main-window-hidden"}));
}

TEST_F(MainWindowTest, RestoresAskedForDuringOneFollowItInTurn) {
    int done = 0;
    main_window.exit_compact_mode([&] { ++done; });
    windows.advance(100ms);
    main_window.exit_compact_mode([&] { ++done; });
    // 200 ms after the first request only that restore is over. The second, asked for at 100 ms,
    // starts now and needs its own 200 ms; run side by side it would be done at 300 ms.
    windows.advance(100ms);
    EXPECT_EQ(done, 1);
    windows.advance(200ms);
    EXPECT_EQ(done, 2);
    EXPECT_EQ(events.names(), (std::vector<std::string>{"compact-mode-changed", "main-window-shown",
                                                        "compact-mode-changed", "main-window-shown"}));
}

TEST_F(MainWindowTest, TheKeepInTrayChoiceWaitsForARestoreThenHides) {
    bool closed = false;
    start_restore();
    main_window.apply_main_window_close([&] { closed = true; });
    windows.advance(190ms);
    EXPECT_FALSE(closed);
    // 210 ms in all: the restore ends at 200 ms, and the waiting close notices it within the next
    // 10 ms.
    windows.advance(20ms);
    EXPECT_TRUE(closed);
    EXPECT_FALSE(windows.main().visible);
    EXPECT_EQ(events.names().back(), "main-window-hidden");

    // A transition that never ends is waited for 600 ms at most.
    closed = false;
    // Set by hand with no restore behind it, so nothing will clear it. After 600 ms the close goes
    // ahead and clears the flag itself.
    set_window_transition_active(true);
    main_window.apply_main_window_close([&] { closed = true; });
    windows.advance(590ms);
    EXPECT_FALSE(closed);
    windows.advance(10ms);
    EXPECT_TRUE(closed);
    EXPECT_FALSE(window_transition_active());
}

TEST_F(MainWindowTest, SavesDuringADragAreSpacedAndTheLastOneIsWritten) {
    state.set_window_state_folder(folder.path());
    // 30 moves 20 ms apart, each waited for on disk.
    for (int i = 0; i < 30; ++i) {
        main_window.handle_window_event("main", {WindowEvent::Kind::Moved, {}, {i, 2 * i}});
        // Flushing after each move keeps the writer from merging saves that wait in it, so the
        // count below reflects only the spacing done by the window.
        state.writer().flush();
        windows.advance(20ms);
    }
    windows.advance(1s);
    state.writer().flush();
    // The moves run from 0 to 580 ms. The first is saved at once, those after it wait for the 500
    // ms mark, and the ones after that are covered by one save at the end.
    EXPECT_EQ(state.writer().writes_done(), 3u);  // at once, at 500 ms, once it stopped
    // The last move, i = 29, gives 29 and 2 * 29 = 58.
    EXPECT_EQ(parse_window_state(file_text())->large_position, (PhysicalPosition{29, 58}));
}

TEST_F(MainWindowTest, ASaveWaitingForItsTurnIsWrittenWhenTheWindowsGoAway) {
    state.set_window_state_folder(folder.path());
    {
        // A window of its own inside a block, so that its destructor runs before the file is read.
        // The second move comes right after the first and would otherwise still be waiting for its
        // turn.
        MainWindow closing{windows, state, pill, preferences.access(), events, MainWindowServices{[](int) {}}};
        closing.handle_window_event("main", {WindowEvent::Kind::Moved, {}, {1, 1}});
        closing.handle_window_event("main", {WindowEvent::Kind::Moved, {}, {2, 2}});
    }
    EXPECT_EQ(parse_window_state(file_text())->large_position, (PhysicalPosition{2, 2}));
}

TEST_F(MainWindowTest, HidingToTheTrayRemembersTheLargeFormAndAlwaysOpensThePill) {
    state.set_window_state_folder(folder.path());
    // Switched off to show that hiding to the tray does not ask it: with the main window gone, the
    // pill is opened regardless.
    preferences.record.floating_pill_enabled = false;
    main_window.minimize_to_tray();
    EXPECT_EQ(state.snapshot(), (PersistedWindowState{PhysicalSize{2400, 1700}, 2.0, PhysicalPosition{10, 20}, {}}));
    EXPECT_EQ(parse_window_state(file_text()), state.snapshot());
    EXPECT_TRUE(windows.exists("floating"));
    EXPECT_TRUE(windows.pill().visible);
    EXPECT_FALSE(windows.main().visible);
    EXPECT_TRUE(main_hidden_by_user());
    EXPECT_EQ(events.names(), std::vector<std::string>{"main-window-hidden"});

    // The other ways to open the pill ask the preference.
    ASSERT_TRUE(pill.close_floating_pill());
    // Entering compact mode succeeds even when the preference keeps the pill closed; true does not
    // mean that a pill is open.
    EXPECT_TRUE(main_window.enter_compact_mode());
    EXPECT_FALSE(windows.exists("floating"));
    preferences.record.floating_pill_enabled = true;
    EXPECT_TRUE(main_window.enter_compact_mode());
    EXPECT_TRUE(windows.exists("floating"));
}

TEST_F(MainWindowTest, ShowingGoesThroughTheRestoreOnlyForACompactWindowWithARememberedSize) {
    windows.main().inner = {500, 900};  // compact at 2.0
    windows.main().visible = false;
    main_window.show_main_window();
    // Compact, but with no large size remembered there is nothing to restore, so the window is
    // shown as it is, at once and without timed steps.
    EXPECT_EQ(windows.calls, (std::vector<std::string>{"unmaximize main", "show main", "focus main"}));
    EXPECT_EQ(events.names(), std::vector<std::string>{"main-window-shown"});

    windows.calls.clear();
    state.large_size_slot.set(PhysicalSize{2400, 1700});
    main_window.show_main_window();
    // With a remembered size the same call starts the timed restore, which begins by hiding; the
    // window is visible only after 200 ms.
    EXPECT_EQ(windows.calls.at(0), "hide main");
    windows.advance(200ms);
    EXPECT_TRUE(windows.main().visible);
}

TEST_F(MainWindowTest, TheToggleHidesAVisibleWindowAndShowsAHiddenOne) {
    main_window.toggle_main_window();
    EXPECT_FALSE(windows.main().visible);
    EXPECT_FALSE(main_window.main_window_in_front());
    main_window.toggle_main_window();
    EXPECT_TRUE(windows.main().visible);
    EXPECT_TRUE(main_window.main_window_in_front());
    // Showing the window also clears the note that the user hid it, which hiding had set.
    EXPECT_FALSE(main_hidden_by_user());
}

TEST_F(MainWindowTest, TheToggleShowsAWindowWhoseVisibilityCannotBeReadAndLeavesAMissingOneAlone) {
    windows.main().visible = false;
    windows.main().visibility_unreadable = true;
    windows.calls.clear();
    main_window.toggle_main_window();
    EXPECT_TRUE(windows.main().visible) << "asked to be seen, a window of unknown visibility is shown";
    EXPECT_EQ(windows.count_calls("hide"), 0u);
    EXPECT_EQ(events.names(), std::vector<std::string>{"main-window-shown"});

    windows.windows.erase("main");
    // With the main window gone the toggle makes no call at all, rather than calls on a window
    // that does not exist.
    windows.calls.clear();
    main_window.toggle_main_window();
    EXPECT_TRUE(windows.calls.empty());
}

TEST_F(MainWindowTest, TheWindowDragReportsItsFailure) {
    EXPECT_TRUE(main_window.start_window_drag());
    windows.drag_failure = "no mouse button press";
    EXPECT_EQ(main_window.start_window_drag().error(), "start_dragging KO: no mouse button press");
    windows.windows.erase("main");
    // A missing window counts as success although drag_failure is still set: no drag is attempted,
    // so there is none to fail.
    EXPECT_TRUE(main_window.start_window_drag());
}

// One test: the page's mounted flag is never cleared.
TEST_F(MainWindowTest, TheCloseBoxQuitsUnlessAMountedPageRecords) {
    const WindowEvent close{WindowEvent::Kind::CloseRequested, {}, {}};
    set_shell_recording_active(true);
    // The flag belongs to the process, so when another test has already mounted the page this part
    // cannot be checked and is passed over.
    if (!frontend_mounted()) {  // the first test of its process to mount the page
        // True means that the request has been dealt with here and the window must not close by
        // itself; false, as for the pill at the end, lets it close.
        EXPECT_TRUE(main_window.handle_window_event("main", close));
        EXPECT_EQ(quits, std::vector<int>{0});  // the page never mounted: quits even while recording
        EXPECT_TRUE(events.events.empty());
    }

    mark_frontend_mounted();
    quits.clear();
    // With a mounted page and a recording running the window does not quit by itself but sends the
    // page an event, leaving the decision there.
    EXPECT_TRUE(main_window.handle_window_event("main", close));
    EXPECT_TRUE(quits.empty());
    ASSERT_EQ(events.names(), std::vector<std::string>{"main-window-close-requested"});
    // False although the preference is on by default: without a tray host, hiding is not on offer.
    EXPECT_EQ(events.events[0].second.dump(), R"({"close_to_tray":false})");

    set_shell_recording_active(false);
    EXPECT_TRUE(main_window.handle_window_event("main", close));
    EXPECT_EQ(quits, std::vector<int>{0});
    // Other windows close by themselves.
    EXPECT_FALSE(main_window.handle_window_event("floating", close));
}

TEST_F(MainWindowTest, WithATrayHostTheCloseBoxHidesToTheTrayWhenThePreferenceAsks) {
    const WindowEvent close{WindowEvent::Kind::CloseRequested, {}, {}};
    mark_frontend_mounted();
    set_tray_host_present(true);
    ASSERT_TRUE(preferences.record.close_to_tray);  // the default
    // Hiding does not end the program, so a running recording makes no difference: both rounds
    // hide the window and neither asks the page.
    for (const bool recording : {false, true}) {
        SCOPED_TRACE(recording ? "recording" : "idle");
        set_shell_recording_active(recording);
        windows.main().visible = true;
        events.events.clear();
        EXPECT_TRUE(main_window.handle_window_event("main", close));
        EXPECT_TRUE(quits.empty());
        EXPECT_FALSE(windows.main().visible);
        EXPECT_TRUE(windows.pill().visible);
        EXPECT_TRUE(main_hidden_by_user());
        EXPECT_EQ(events.names(), std::vector<std::string>{"main-window-hidden"});
    }

    // The preference off: as without a tray.
    preferences.record.close_to_tray = false;
    // Recording is switched off so that the close leads straight to a quit and not to the question
    // sent to the page.
    set_shell_recording_active(false);
    windows.main().visible = true;
    EXPECT_TRUE(main_window.handle_window_event("main", close));
    EXPECT_EQ(quits, std::vector<int>{0});
    // The window is not hidden on the way out; quitting and hiding to the tray are separate paths.
    EXPECT_TRUE(windows.main().visible);

    // No tray host: the preference alone does not hide a window nobody could find again.
    preferences.record.close_to_tray = true;
    set_tray_host_present(false);
    quits.clear();
    EXPECT_TRUE(main_window.handle_window_event("main", close));
    EXPECT_EQ(quits, std::vector<int>{0});
}

}  // namespace
}  // namespace vantrel::desktop
