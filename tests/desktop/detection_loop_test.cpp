// The detection loop's decisions as pure functions, then the loop and the
// reminder on a fake clock with a scripted scan.

#include "desktop/detection_loop.h"

#include <functional>
#include <stdexcept>

#include <gtest/gtest.h>

#include "support/fake_task_clock.h"

namespace vantrel::desktop {
namespace {

using namespace std::chrono_literals;
using Kind = MeetingAction::Kind;

constexpr std::uint64_t kStart = 1'700'000'000;  // epoch seconds of the fake runs

// The default action None covers both a scan that found nothing and a find that must not be acted
// on.
struct Step {
    std::uint64_t at;  // seconds after kStart
    std::optional<std::string> found;
    Kind action = Kind::None;
};

// Runs `steps` through after_scan from a fresh state, checking each action.
void run_steps(const char* what, const DesktopPreferences& preferences, const std::vector<Step>& steps) {
    DetectionLoopState state;
    // Zero stands for no notification yet. It lies so far before kStart that the first find passes
    // any cool-down used here, even 300 s at second 100.
    std::uint64_t last_notification = 0;
    for (const Step& step : steps) {
        const std::uint64_t now = kStart + step.at;
        // Each step gets the state and notification time the previous one returned, so a table
        // reads as one continuous run. The rule moment wants milliseconds, hence the factor of
        // 1000.
        CycleOutcome outcome = after_scan(state, step.found, now, last_notification, preferences,
                                          RuleMoment{static_cast<std::int64_t>(now) * 1000, 12});
        EXPECT_EQ(outcome.action.kind, step.action) << what << ", at " << step.at << " s";
        if (step.action != Kind::None) {
            EXPECT_EQ(outcome.action.app, *step.found) << what;
            EXPECT_EQ(outcome.last_notification_secs, now) << what;
        } else {
            // A find that is held back must leave the time alone; otherwise repeated finds would
            // keep pushing the end of the cool-down away.
            EXPECT_EQ(outcome.last_notification_secs, last_notification) << what;
        }
        state = outcome.state;
        last_notification = outcome.last_notification_secs;
    }
}

DesktopPreferences with_cooldown(std::uint32_t secs) {
    DesktopPreferences preferences;
    preferences.notification_cooldown_secs = secs;
    return preferences;
}

const std::optional<std::string> kNothing;

TEST(DetectionLoopTest, OffersFollowChangeCoolDownAndTheThreeMissReset) {
    // Cool-down 0: offers are still 15 s apart.
    run_steps("cool-down 0", with_cooldown(0),
              {{100, "Zoom", Kind::Offer},
               {102, "Zoom"},
               {104, kNothing},
               {106, kNothing},
               {108, kNothing},
               {110, "Zoom"},  // forgotten, but only 10 s since the offer: seen, not offered
               {112, "Zoom"},
               {114, kNothing},
               {116, kNothing},
               {118, kNothing},
               {120, "Zoom", Kind::Offer}});
    // Cool-down 60: Zoom found 10 s after Teams is not offered, and never
    // while it stays found.
    run_steps("cool-down 60", with_cooldown(60),
              {{100, "Microsoft Teams", Kind::Offer},
               {110, "Zoom"},
               {200, "Zoom"},
               {202, kNothing},
               {204, kNothing},
               {206, kNothing},
               {208, "Zoom", Kind::Offer}});
    // At 399 only 299 s have passed since the offer, one too few, so Teams is marked as seen
    // without an offer. It takes three more misses to forget it, and at 407, after 307 s, it is
    // offered.
    run_steps("cool-down 300", with_cooldown(300),
              {{100, "Microsoft Teams", Kind::Offer},
               {102, kNothing},
               {104, kNothing},
               {106, kNothing},
               {399, "Microsoft Teams"},
               {401, kNothing},
               {403, kNothing},
               {405, kNothing},
               {407, "Microsoft Teams", Kind::Offer}});
    // At 500 the cool-down is long over, so the missing offer can only come from Teams still
    // counting as seen after two misses.
    run_steps("two misses keep the application seen", with_cooldown(0),
              {{100, "Microsoft Teams", Kind::Offer}, {102, kNothing}, {104, kNothing}, {500, "Microsoft Teams"}});
    // A different application is a new find without any misses in between. Zoom is offered again
    // at 300 because Slack has replaced it as the one seen.
    run_steps("another application after the cool-down", with_cooldown(60),
              {{100, "Zoom", Kind::Offer}, {200, "Slack", Kind::Offer}, {300, "Zoom", Kind::Offer}});
}

TEST(DetectionLoopTest, TheRulesDecideWhetherAndHowAFindIsActedOn) {
    // The rule's key is lower case while the scan reports "Zoom", so the lookup must ignore the
    // case of the name. The value is compared exactly: "Always" below is no known rule and falls
    // back to an offer.
    DesktopPreferences always = with_cooldown(0);
    always.auto_record_apps["zoom"] = "always";
    run_steps("always", always, {{100, "Zoom", Kind::AutoRecord}, {102, "Zoom"}});

    DesktopPreferences capital = with_cooldown(0);
    capital.auto_record_apps["zoom"] = "Always";
    run_steps("Always", capital, {{100, "Zoom", Kind::Offer}});

    // A silenced find does not use up the cool-down or block others: Slack is still offered.
    DesktopPreferences silenced = with_cooldown(0);
    silenced.silenced_apps = {"zoom"};
    run_steps("silenced", silenced, {{100, "Zoom"}, {200, "Slack", Kind::Offer}});

    DesktopPreferences never = with_cooldown(0);
    never.auto_record_apps["zoom"] = "never";
    run_steps("never", never, {{100, "Zoom"}, {102, "Zoom"}});
}

TEST(DetectionLoopTest, ACycleScansOnlyWhenNothingHoldsItBack) {
    // Only the start hour is set. Hour 12 lies before 22, yet the cycle must not scan, so a range
    // without an end is quiet at that hour too.
    DesktopPreferences quiet_without_end;
    quiet_without_end.dnd_enabled = true;
    quiet_without_end.dnd_start_hour = 22;
    DesktopPreferences off;
    off.notifications_enabled = false;
    struct Case {
        const char* what;
        bool recording;
        DesktopPreferences preferences;
        std::uint64_t age_secs;
        bool scans;
    };
    const Case cases[] = {
        {"idle", false, {}, 60, true},
        {"recording", true, {}, 60, false},
        {"quiet hours without an end", false, quiet_without_end, 60, false},
        {"notifications off", false, off, 60, false},
        {"detector 5 s old", false, {}, 5, false},
        {"detector 6 s old", false, {}, 6, true},
    };
    // The age is the difference of the last two arguments. 5 s is still too young and 6 s is
    // enough, which fixes the boundary on both sides.
    for (const Case& c : cases) {
        EXPECT_EQ(plan_cycle(c.recording, c.preferences, RuleMoment{0, 12}, kStart + c.age_secs, kStart), c.scans)
            << c.what;
    }
}

TEST(DetectionLoopTest, RemindersComeAtTheHourThenEveryHalfHour) {
    // reminder_tick keeps its memory here: 0 means no recording is known, otherwise it is the time
    // of the tick that first saw one. The caller must pass the same variable on every tick.
    std::uint64_t started = 0;
    std::vector<std::uint64_t> reminded_at;
    // Minute ticks for three hours; the recording is first seen at tick 1.
    for (std::uint64_t minute = 1; minute <= 180; ++minute) {
        if (auto minutes = reminder_tick(true, started, kStart + minute * 60)) {
            EXPECT_EQ(*minutes, minute - 1);
            reminded_at.push_back(minute - 1);
        }
    }
    EXPECT_EQ(reminded_at, (std::vector<std::uint64_t>{60, 90, 120, 150}));

    // A stop resets the count; the next recording starts again.
    EXPECT_FALSE(reminder_tick(false, started, kStart + 181 * 60));
    EXPECT_EQ(started, 0u);
    // This tick becomes the new start, so the hour is counted from minute 182: nothing at 59
    // minutes, a reminder at 60, and none again at 61.
    EXPECT_FALSE(reminder_tick(true, started, kStart + 182 * 60));
    EXPECT_FALSE(reminder_tick(true, started, kStart + (182 + 59) * 60));
    EXPECT_EQ(reminder_tick(true, started, kStart + (182 + 60) * 60), std::optional<std::uint64_t>(60));
    EXPECT_FALSE(reminder_tick(true, started, kStart + (182 + 61) * 60));
}

// The loop on a fake clock: the scan answers from a script of the time.
class DetectionRunTest : public ::testing::Test {
protected:
    // Also used for notifications, where event holds the title and app the body.
    struct Sent {
        std::string event;
        std::string app;
        std::chrono::milliseconds at;
    };

    // The lambdas capture the fixture, so a world must not outlive its test. They read hour_ and
    // preferences_ when called, which lets a test change either before a run.
    DetectionWorld world(std::function<std::optional<std::string>(std::chrono::milliseconds)> script) {
        DetectionWorld w;
        w.clock = &clock_;
        // Wall time is kStart plus the fake clock's elapsed time, so cool-downs counted in epoch
        // seconds advance together with the loop's waits.
        w.wall_now = [this] {
            return std::chrono::system_clock::time_point(std::chrono::seconds(kStart)) + clock_.elapsed();
        };
        w.local_hour = [this](auto) { return hour_; };
        w.load_preferences = [this] { return preferences_; };
        w.scan = [this, script] {
            // Noted before the script runs, so that a scan that throws is counted too.
            scans_.push_back(clock_.elapsed());
            return script(clock_.elapsed());
        };
        w.emit = [this](const char* event, const std::string& app) { sent_.push_back({event, app, clock_.elapsed()}); };
        w.notify = [this](const std::string& title, const std::string& body) {
            notified_.push_back({title, body, clock_.elapsed()});
        };
        return w;
    }
    VideoAppDetector detector() {
        VideoAppDetector d;
        // Equals the wall time at elapsed zero, so the detector's age is simply the elapsed time.
        d.started_at_secs = kStart;
        return d;
    }
    // No test requests a stop; a run ends when the fake clock's span is used up.
    void run(const DetectionWorld& w, const VideoAppDetector& d) { run_detection_loop(w, d, stop_.get_token()); }

    testing::FakeTaskClock clock_{std::chrono::minutes(3)};
    std::stop_source stop_;
    DesktopPreferences preferences_ = with_cooldown(0);
    int hour_ = 12;
    std::vector<std::chrono::milliseconds> scans_;
    std::vector<Sent> sent_;
    std::vector<Sent> notified_;
};

TEST_F(DetectionRunTest, FirstScanAfterSevenSecondsThenEveryTwoAndOneOfferForAStayingCall) {
    run(world([](auto) { return std::optional<std::string>("Zoom"); }), detector());
    ASSERT_GE(scans_.size(), 3u);
    EXPECT_EQ(scans_[0], 7s);
    EXPECT_EQ(scans_[1], 9s);
    // The clock spans 180 s, and scans fall on odd seconds: (179 − 7) / 2 + 1 = 87.
    EXPECT_EQ(scans_.size(), 87u);  // 7 s to 179 s
    ASSERT_EQ(sent_.size(), 1u);
    EXPECT_EQ(sent_[0].event, "meeting-detected");
    EXPECT_EQ(sent_[0].app, "Zoom");
    EXPECT_EQ(sent_[0].at, 7s);
}

TEST_F(DetectionRunTest, NoScanWhileRecordingOrInQuietHoursWithoutAnEnd) {
    VideoAppDetector d = detector();
    d.recording_in_progress->store(true);
    // Must be set up before run(), which returns only after the whole three minutes. The cycles
    // before 60 s don't scan, so Zoom is still a new find at 61 s.
    clock_.at(60s, [&] { d.recording_in_progress->store(false); });
    run(world([](auto) { return std::optional<std::string>("Zoom"); }), d);
    ASSERT_FALSE(scans_.empty());
    EXPECT_EQ(scans_.front(), 61s) << "the first cycle after the recording";
    ASSERT_EQ(sent_.size(), 1u);
    EXPECT_EQ(sent_[0].at, 61s);

    scans_.clear();
    sent_.clear();
    preferences_.dnd_enabled = true;
    preferences_.dnd_end_hour = 7;
    testing::FakeTaskClock quiet_clock{std::chrono::minutes(3)};
    // A fresh clock starts again at zero, matching the new detector's start time. Only the end
    // hour of the quiet range is set above; the start keeps its default.
    clock_ = std::move(quiet_clock);
    run(world([](auto) { return std::optional<std::string>("Zoom"); }), detector());
    EXPECT_TRUE(scans_.empty());
    EXPECT_TRUE(sent_.empty());
}

TEST_F(DetectionRunTest, AutoRecordAndTheCoolDownFloorInTheRunningLoop) {
    preferences_.auto_record_apps["zoom"] = "always";
    // In a call 8 s out of every 16: each call is a new find after three misses.
    run(world([](std::chrono::milliseconds at) {
            // Dividing two durations gives a whole number: 7 s / 8 s is 0, in a call, and 9 s / 8
            // s is 1, not in one. The scans at 9, 11 and 13 s are the three misses, so the call at
            // 17 s is a new find.
            return (at / 8s) % 2 == 0 ? std::optional<std::string>("Zoom") : std::nullopt;
        }),
        detector());
    ASSERT_GE(sent_.size(), 5u);
    for (std::size_t i = 0; i < sent_.size(); ++i) {
        EXPECT_EQ(sent_[i].event, "meeting-auto-record");
        if (i > 0) {
            // With a cool-down of 0 the 15 s floor still holds, for automatic recording as well.
            // The find at 17 s comes 10 s after the one at 7 s and is passed over; the next, at 33
            // s, is sent after 26 s, then one every 16 s.
            EXPECT_GE(sent_[i].at - sent_[i - 1].at, 15s);
            EXPECT_LE(sent_[i].at - sent_[i - 1].at, 32s);
        }
    }
}

TEST_F(DetectionRunTest, CoolDownsOfSixtyAndThreeHundredSeconds) {
    for (std::uint32_t cooldown : {60u, 300u}) {
        testing::FakeTaskClock long_clock{std::chrono::minutes(20)};
        clock_ = std::move(long_clock);
        sent_.clear();
        preferences_ = with_cooldown(cooldown);
        run(world([](std::chrono::milliseconds at) {
                return (at / 8s) % 2 == 0 ? std::optional<std::string>("Zoom") : std::nullopt;
            }),
            detector());
        ASSERT_GE(sent_.size(), 3u) << cooldown;
        for (std::size_t i = 1; i < sent_.size(); ++i) {
            EXPECT_GE(sent_[i].at - sent_[i - 1].at, std::chrono::seconds(cooldown)) << cooldown;
            // New finds come 16 s apart, so an offer is late by less than one period. For 60 s the
            // find at 65 s is 58 s after the first offer and too early; the one at 81 s follows
            // after 74 s.
            EXPECT_LE(sent_[i].at - sent_[i - 1].at, std::chrono::seconds(cooldown + 20)) << cooldown;
        }
    }
}

// The faults at 11, 13 and 15 s must count as misses and must not end the loop. Zoom is then
// forgotten, and the find at 25 s is 18 s after the offer, beyond the 15 s floor.
TEST_F(DetectionRunTest, AScanThatDiesOfAFaultFoundNothing) {
    // Zoom until 10 s, faults until 24 s (three misses and more), Zoom again.
    run(world([](std::chrono::milliseconds at) -> std::optional<std::string> {
            if (at >= 10s && at < 24s) throw std::runtime_error("scan fault");
            return "Zoom";
        }),
        detector());
    ASSERT_EQ(sent_.size(), 2u);
    EXPECT_EQ(sent_[0].at, 7s);
    EXPECT_EQ(sent_[1].at, 25s) << "found again after the misses";
}

// Ticks come once a minute and the first, at minute 1, only notes the recording. Marks at 60, 90
// and 120 minutes therefore fall on 61, 91 and 121; the next, on 151, lies beyond the 125 minutes
// of the clock.
TEST_F(DetectionRunTest, TheReminderNotifiesAtTheMinuteMarks) {
    testing::FakeTaskClock long_clock{std::chrono::minutes(125)};
    clock_ = std::move(long_clock);
    VideoAppDetector d = detector();
    d.recording_in_progress->store(true);
    run_recording_reminder(world([](auto) { return std::nullopt; }), d, stop_.get_token());
    ASSERT_EQ(notified_.size(), 3u);
    EXPECT_EQ(notified_[0].event, kReminderTitle);
    EXPECT_EQ(notified_[0].app, kReminderBody);
    EXPECT_EQ(notified_[0].at, std::chrono::minutes(61));  // first seen at the first tick
    EXPECT_EQ(notified_[1].at, std::chrono::minutes(91));
    EXPECT_EQ(notified_[2].at, std::chrono::minutes(121));
}

}  // namespace
}  // namespace vantrel::desktop
