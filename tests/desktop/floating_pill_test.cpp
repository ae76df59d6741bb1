// The floating pill on the recording fake: where it is placed, how it is
// pinned, resized and closed, and how its commands save the preferences
// before touching the window.

#include <gtest/gtest.h>

#include "app/event_sink.h"
#include "desktop/floating_pill.h"
#include "desktop/main_window.h"
#include "support/fake_windows.h"

namespace vantrel::desktop {
namespace {

constexpr MonitorArea kScreen{0, 0, 1920, 1080};

class FloatingPillTest : public ::testing::Test {
protected:
    void SetUp() override {
        windows.monitor_list = {kScreen};
        windows.primary = kScreen;
        windows.pill_monitor = kScreen;
    }
    // Clears the calls made while opening, so a test sees only its own. A failed ASSERT here
    // leaves this helper but not the calling test.
    void open() {
        ASSERT_TRUE(pill.open_floating_pill());
        windows.calls.clear();
    }
    // Puts the window at the new spot first and then reports it, as after a real move. The event
    // goes in through main_window, so the tests also cover its passing on to the pill.
    void moved_to(PhysicalPosition position) {
        windows.pill().position = position;
        main_window.handle_window_event("floating", {WindowEvent::Kind::Moved, {}, position});
    }

    testing::FakeWindows windows;
    testing::MemoryPreferences preferences;
    testing::WindowEventLog events;
    WindowStateStore state;
    // Members are built in the order of declaration. The pill takes windows and preferences, and
    // main_window takes the pill, so this order must stay.
    FloatingPill pill{windows, preferences.access()};
    MainWindow main_window{windows, state, pill, preferences.access(), events, MainWindowServices{[](int) {}}};
};

TEST_F(FloatingPillTest, IsPlacedAtItsRelativeSpotAndKeptOnTheMonitor) {
    struct Case {
        double rx, ry;
        MonitorArea monitor;
        PhysicalPosition expected;
    };
    const Case cases[] = {
        {0.5, 0.93, kScreen, {924, 982}}, {0.5, 1.0, kScreen, {924, 1026}},  // the bottom edge meets the monitor's
        {0.0, 0.0, kScreen, {0, 0}},      {1.0, 0.5, kScreen, {1848, 518}},
        {-3.0, 2.0, kScreen, {0, 1026}},  {0.5, 0.93, MonitorArea{1920, -200, 1280, 1024}, {2524, 730}},
    };
    open();
    // The open pill is 72 x 54 pixels. At 0.5 its left edge is 960 − 36 = 924, and at 1.0 its top
    // stops at 1080 − 54 = 1026. Values outside 0 to 1 end at the nearest edge. On the second
    // monitor the origin is added: 1920 + 640 − 36 = 2524.
    for (const Case& c : cases) {
        windows.pill().monitor = c.monitor;
        pill.place_floating_pill(c.rx, c.ry);
        EXPECT_EQ(pill.pin(), c.expected) << c.rx << ", " << c.ry;
        EXPECT_EQ(windows.pill().position, c.expected);
    }
    // Without any monitor the pill stays where it is, and so does its pin.
    windows.pill().monitor.reset();
    windows.primary.reset();
    pill.place_floating_pill(0.1, 0.1);
    // The pin of the table's last case, untouched by the call.
    EXPECT_EQ(pill.pin(), (PhysicalPosition{2524, 730}));
}

TEST_F(FloatingPillTest, OpensPlacedThenShownAndOnlyOnce) {
    ASSERT_TRUE(pill.open_floating_pill());
    // The position is set before the window is shown, so the pill never appears at a wrong spot
    // first.
    EXPECT_EQ(windows.calls,
              (std::vector<std::string>{"create_floating_pill", "set_position floating 924 982", "show floating"}));
    EXPECT_EQ(pill.size(), kPillInitialSize);

    windows.calls.clear();
    windows.pill().visible = false;
    ASSERT_TRUE(pill.open_floating_pill());
    // An existing window is shown and raised again, but neither created nor placed a second time.
    EXPECT_EQ(windows.calls, (std::vector<std::string>{"show floating", "set_always_on_top floating true"}));

    windows.windows.erase("floating");
    windows.create_failure = "cannot create";
    EXPECT_EQ(pill.open_floating_pill().error(), "cannot create");
}

TEST_F(FloatingPillTest, IsPinnedAgainstMovesOfMoreThanOnePixel) {
    open();
    // One pixel off on both axes is tolerated. Two pixels on a single axis, as in the next two
    // moves, send the pill back to its pin.
    moved_to({925, 983});
    EXPECT_EQ(windows.count_calls("set_position"), 0u);
    moved_to({926, 982});
    EXPECT_EQ(windows.calls, std::vector<std::string>{"set_position floating 924 982"});
    windows.calls.clear();
    moved_to({924, 980});
    EXPECT_EQ(windows.calls, std::vector<std::string>{"set_position floating 924 982"});
    // The pill's moves must not end up in the stored window state, which stays at its defaults.
    EXPECT_EQ(state.snapshot(), PersistedWindowState{});
}

TEST_F(FloatingPillTest, ResizesWithinItsLimitsKeepingCentreAndBottomEdge) {
    EXPECT_EQ(pill.resize_floating_canvas(100, 100).error(), kNoFloatingWindowText);
    open();
    // The smallest size is the idle capsule's, 38 x 8.
    ASSERT_TRUE(pill.resize_floating_canvas(500, 4));
    EXPECT_EQ(windows.calls,
              (std::vector<std::string>{"set_logical_size floating 252 8", "set_position floating 834 1028"}));
    EXPECT_EQ(pill.size(), (LogicalSize{252, 8}));
    EXPECT_EQ(pill.pin(), (PhysicalPosition{834, 1028}));

    // Within 1.5 px on each side: no window call at all.
    windows.calls.clear();
    ASSERT_TRUE(pill.resize_floating_canvas(251, 9));
    EXPECT_TRUE(windows.calls.empty());

    // At scale 2 the new size counts twice in physical pixels.
    windows.pill().scale = 2.0;
    // The width of 20 is raised to 38 first, which makes 76 physical pixels; the height makes 304.
    // Centre 960 and bottom edge 1036 are kept again.
    ASSERT_TRUE(pill.resize_floating_canvas(20, 152));
    EXPECT_EQ(windows.calls.back(), "set_position floating 922 732");  // 834 + 126 − 38, 1028 + 8 − 304
}

TEST_F(FloatingPillTest, AFailedResizeLeavesItsSlotsAndLetsThePinWorkAgain) {
    open();
    // The resize fails for want of a scale, and size and pin must keep their old values. The move
    // afterwards shows that the pill is still held to its pin and not left in a half-finished
    // resize.
    windows.pill().scale_unreadable = true;
    EXPECT_EQ(pill.resize_floating_canvas(200, 100).error(), "no scale");
    EXPECT_EQ(pill.size(), kPillInitialSize);
    EXPECT_EQ(pill.pin(), (PhysicalPosition{924, 982}));
    moved_to({0, 0});
    EXPECT_EQ(windows.pill().position, (PhysicalPosition{924, 982}));
}

TEST_F(FloatingPillTest, ClosingEmptiesItsSizeButKeepsItsPin) {
    open();
    ASSERT_TRUE(pill.close_floating_pill_cmd());
    EXPECT_FALSE(pill.is_floating_pill_open());
    EXPECT_EQ(pill.size(), std::nullopt);
    EXPECT_EQ(pill.pin(), (PhysicalPosition{924, 982}));
    EXPECT_TRUE(pill.close_floating_pill_cmd());  // none to close: success
}

TEST_F(FloatingPillTest, CommandsSaveThePreferencesBeforeTouchingTheWindow) {
    // With the preference off the open command succeeds but opens nothing, so callers can't take
    // success to mean that a pill is there.
    preferences.record.floating_pill_enabled = false;
    ASSERT_TRUE(pill.open_floating_pill_cmd());
    EXPECT_FALSE(pill.is_floating_pill_open());

    ASSERT_TRUE(pill.set_floating_pill_enabled(true));
    EXPECT_TRUE(preferences.record.floating_pill_enabled);
    EXPECT_TRUE(pill.is_floating_pill_open());

    // The values are limited to 0 and 1 before they are saved, so the stored position matches the
    // place the window gets.
    ASSERT_TRUE(pill.set_floating_pill_position(-3, 2));
    EXPECT_EQ(preferences.record.floating_pill_pos_x, 0.0);
    EXPECT_EQ(preferences.record.floating_pill_pos_y, 1.0);
    EXPECT_EQ(windows.pill().position, (PhysicalPosition{0, 1026}));

    preferences.save_failure = "No space left on device (os error 28)";
    windows.calls.clear();
    EXPECT_EQ(pill.set_floating_pill_position(0.5, 0.5).error(), "No space left on device (os error 28)");
    EXPECT_EQ(pill.set_floating_pill_enabled(false).error(), "No space left on device (os error 28)");
    // A failed save ends both commands before any window call. The pill stays open, in line with
    // the preference that is still stored as on.
    EXPECT_TRUE(windows.calls.empty());
    EXPECT_TRUE(pill.is_floating_pill_open());

    preferences.save_failure.reset();
    ASSERT_TRUE(pill.set_floating_pill_enabled(false));
    EXPECT_FALSE(preferences.record.floating_pill_enabled);
    EXPECT_FALSE(pill.is_floating_pill_open());
}

TEST_F(FloatingPillTest, TheSoundSettingIsSavedThenAnnounced) {
    auto sink = std::make_shared<testing::WindowEventLog>();
    install_event_sink(sink);
    ASSERT_TRUE(set_floating_pill_sounds(preferences.access(), false));
    EXPECT_FALSE(get_floating_pill_sounds(preferences.access()));
    ASSERT_EQ(sink->names(), std::vector<std::string>{"pill-sounds-changed"});
    EXPECT_EQ(sink->events[0].second, false);

    preferences.save_failure = "no data dir";
    // Without a successful save there is no event, so listeners never hear of a value that was not
    // stored.
    EXPECT_EQ(set_floating_pill_sounds(preferences.access(), true).error(), "no data dir");
    EXPECT_EQ(sink->events.size(), 1u);
    EXPECT_FALSE(get_floating_pill_sounds(preferences.access()));
    install_event_sink(nullptr);
}

}  // namespace
}  // namespace vantrel::desktop
