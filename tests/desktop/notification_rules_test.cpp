// The notification rules as pure functions of the preferences and the moment.

#include "desktop/notification_rules.h"

#include <functional>
#include <limits>

#include <gtest/gtest.h>

namespace vantrel::desktop {
namespace {

// Runs the notification rules on preferences built in memory and on a moment passed in as an
// argument, so no test waits for or depends on the real clock. Silencing, snoozing and declining
// write to the preferences, and later queries read what they stored, so the order of calls within
// a test matters. Times are in milliseconds, and expected ends and expiries are offsets from one
// fixed instant.
constexpr std::int64_t kDayMs = 86'400'000;
constexpr std::int64_t kNow = 1'700'000'000'000;

// The hour is passed separately and is not derived from the instant, so a test can move through
// the day while snooze and decline times stay put.
RuleMoment at_hour(int hour) { return RuleMoment{kNow, hour}; }

// The start hour is quiet and the end hour is not: 9 to 17 blocks 9 and 16 but allows 17. When the
// start is larger than the end the range runs over midnight, so 22 to 7 blocks 22, 23 and 6 and
// allows 7 and 21.
TEST(NotificationRulesTest, QuietHoursAndTheMasterSwitch) {
    struct Case {
        bool enabled;
        bool dnd;
        std::optional<std::uint8_t> start, end;
        int hour;
        bool allowed;
    };
    // A missing hour blocks notifications only while quiet hours are switched on; the first case
    // has no hours at all and is allowed.
    const Case cases[] = {
        {true, false, std::nullopt, std::nullopt, 3, true},     // no quiet hours
        {false, false, std::nullopt, std::nullopt, 12, false},  // switched off
        {true, true, 22, 7, 23, false},
        {true, true, 22, 7, 6, false},
        {true, true, 22, 7, 22, false},
        {true, true, 22, 7, 7, true},
        {true, true, 22, 7, 21, true},
        {true, true, 9, 17, 9, false},
        {true, true, 9, 17, 16, false},
        {true, true, 9, 17, 17, true},
        {true, true, 9, 17, 8, true},
        {true, true, 8, 8, 8, true},
        {true, true, 8, 8, 0, true},                // equal hours: never quiet
        {true, true, 22, std::nullopt, 12, false},  // an hour missing silences everything
        {true, true, std::nullopt, 7, 12, false},
        {true, false, 0, 23, 12, true},  // hours kept but quiet hours off
    };
    for (const Case& c : cases) {
        DesktopPreferences preferences;
        preferences.notifications_enabled = c.enabled;
        preferences.dnd_enabled = c.dnd;
        preferences.dnd_start_hour = c.start;
        preferences.dnd_end_hour = c.end;
        // The hours are cast to int because a std::uint8_t would be printed as a character. In the
        // message, -1 stands for an hour that is not set.
        EXPECT_EQ(notifications_allowed_now(preferences, at_hour(c.hour)), c.allowed)
            << "dnd " << c.dnd << " " << (c.start ? int(*c.start) : -1) << "→" << (c.end ? int(*c.end) : -1) << " at "
            << c.hour;
        // With no lists, snoozes or modes set, the answer for one application must equal the
        // general one, which shows that the general check is applied to named applications too.
        EXPECT_EQ(should_notify_app(preferences, "Zoom", at_hour(c.hour)), c.allowed);
    }
}

// Each setup changes one setting on default preferences, and the hour is noon, so a refusal can
// only come from that setting.
TEST(NotificationRulesTest, WhichApplicationsMayBeOffered) {
    using Setup = std::function<void(DesktopPreferences&)>;
    struct Case {
        const char* what;
        Setup setup;
        const char* app;
        bool offered;
    };
    // List entries match as part of the name with case ignored, so teams covers Microsoft Teams
    // and web covers Réunion web (Firefox). An empty whitelist filters nothing. A snooze blocks
    // while its end is later than now: an end at kNow + 1 blocks, an end at exactly kNow does not.
    const Case cases[] = {
        {"nothing set", [](auto&) {}, "Zoom", true},
        {"whitelist entry teams", [](auto& p) { p.detection_whitelist = std::vector<std::string>{"teams"}; },
         "Microsoft Teams", true},
        {"whitelist without it", [](auto& p) { p.detection_whitelist = std::vector<std::string>{"teams"}; }, "Zoom",
         false},
        {"empty whitelist", [](auto& p) { p.detection_whitelist = std::vector<std::string>{}; }, "Zoom", true},
        {"empty text in a whitelist",
         [](auto& p) {
             // An empty text is contained in every name, so this list lets Zoom through although x
             // does not match it. The same reading makes an empty silenced entry silence Slack
             // below.
             p.detection_whitelist = std::vector<std::string>{"x", ""};
         },
         "Zoom", true},
        {"silenced, other case", [](auto& p) { p.silenced_apps = {"ZOOM"}; }, "Zoom", false},
        {"silenced web", [](auto& p) { p.silenced_apps = {"web"}; }, "Réunion web (Firefox)", false},
        {"empty silenced entry", [](auto& p) { p.silenced_apps = {""}; }, "Slack", false},
        {"silenced by Unicode case", [](auto& p) { p.silenced_apps = {"ÉQUIPE"}; }, "équipe interne", false},
        {"snoozed until later", [](auto& p) { p.snoozed_until_ms["zoom"] = kNow + 1; }, "Zoom", false},
        {"snooze ends now", [](auto& p) { p.snoozed_until_ms["zoom"] = kNow; }, "Zoom", true},
        {"snooze key teams covers it", [](auto& p) { p.snoozed_until_ms["teams"] = kNow + 1; }, "Microsoft Teams",
         false},
        {"snooze keys are compared as stored", [](auto& p) { p.snoozed_until_ms["Zoom"] = kNow + 1; }, "Zoom", true},
        {"mode never", [](auto& p) { p.auto_record_apps["zoom"] = "never"; }, "Zoom", false},
        {"mode always is offered (as auto-record)", [](auto& p) { p.auto_record_apps["zoom"] = "always"; }, "Zoom",
         true},
    };
    for (const Case& c : cases) {
        DesktopPreferences preferences;
        c.setup(preferences);
        EXPECT_EQ(should_notify_app(preferences, c.app, at_hour(12)), c.offered) << c.what;
    }
}

TEST(NotificationRulesTest, AutoRecordModeIsTheExactValueOfTheFirstMatchingKey) {
    DesktopPreferences preferences;
    // Keys are matched inside the application name, but values must be exactly always or never to
    // count. Anything else, such as Always with a capital, falls back to asking.
    preferences.auto_record_apps = {{"zoom", "always"}, {"teams", "Always"}, {"slack", "ask"}, {"web", "never"}};
    EXPECT_EQ(auto_record_mode(preferences, "Zoom"), AutoRecordMode::Always);
    EXPECT_EQ(auto_record_mode(preferences, "Microsoft Teams"), AutoRecordMode::Ask) << "Always with a capital asks";
    EXPECT_EQ(auto_record_mode(preferences, "Slack"), AutoRecordMode::Ask);
    EXPECT_EQ(auto_record_mode(preferences, "Réunion web (Chrome)"), AutoRecordMode::Never);
    // No key matches Discord, and an application without an entry is asked about.
    EXPECT_EQ(auto_record_mode(preferences, "Discord"), AutoRecordMode::Ask);
    // Two keys match "zoom web": the first in the record's key order ("web") decides.
    EXPECT_EQ(auto_record_mode(preferences, "Zoom web"), AutoRecordMode::Never);
}

// Adding and removing compare the whole name, while the check for silence also accepts a part of
// it. Removing by part would be wrong here: lifting the silence on ZOOM must leave the separate
// entry Zoom Meeting in place.
TEST(NotificationRulesTest, SilenceAndUnsilenceCompareWholeNamesIgnoringCase) {
    DesktopPreferences preferences;
    silence_app(preferences, "Zoom");
    silence_app(preferences, "zoom");
    // The second call adds nothing, and the spelling of the first one is kept.
    EXPECT_EQ(preferences.silenced_apps, (std::vector<std::string>{"Zoom"}));
    silence_app(preferences, "Zoom Meeting");
    snooze_app(preferences, "Zoom", 30, at_hour(12));
    snooze_app(preferences, "Slack", 30, at_hour(12));
    // This also ends the snooze of the same application, stored under its lower-case name, and
    // leaves the one for Slack alone.
    unsilence_app(preferences, "ZOOM");
    EXPECT_EQ(preferences.silenced_apps, (std::vector<std::string>{"Zoom Meeting"}));
    EXPECT_FALSE(preferences.snoozed_until_ms.contains("zoom"));
    EXPECT_TRUE(preferences.snoozed_until_ms.contains("slack"));
}

// The end is now plus minutes times 60,000, and both the product and the sum stop at the limits of
// the type instead of wrapping. A wrapped result could turn a very long snooze into one that ended
// in the past.
TEST(NotificationRulesTest, SnoozesLastTheirMinutesAndSaturate) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    struct Case {
        std::int64_t minutes;
        std::int64_t until;
        bool snoozed;
    };
    // 15 minutes give 900,000 ms. With 0 minutes the end equals now, which already counts as over.
    // For kMax / 60'000 the product is less than 60,000 below the maximum, so adding kNow passes
    // it and the sum is capped.
    const Case cases[] = {
        {15, kNow + 900'000, true},  {0, kNow, false},
        {-5, kNow - 300'000, false}, {kMax, kMax, true},  // minutes × 60,000 overflows: the end of time
        {kMax / 60'000, kMax, true},                      // the product fits, the sum does not
        {kMin, kMin + kNow, false},                       // the product saturates, the sum fits
    };
    for (const Case& c : cases) {
        DesktopPreferences preferences;
        snooze_app(preferences, "Microsoft Teams", c.minutes, at_hour(12));
        // Looking the key up in lower case also checks how the name is stored, since the rules
        // compare snooze keys without changing them.
        EXPECT_EQ(preferences.snoozed_until_ms.at("microsoft teams"), c.until) << c.minutes;
        EXPECT_EQ(is_app_snoozed(preferences, "Microsoft Teams", at_hour(12)), c.snoozed) << c.minutes;
    }
}

// The answer is true only for the decline that causes the silence. A caller can thus react once,
// and a fourth decline on an application already silenced returns false.
TEST(NotificationRulesTest, ThreeDeclinesWithinAWeekSilence) {
    struct Case {
        std::vector<int> days;
        std::vector<bool> answers;
    };
    // On days 0, 3 and 6 the oldest decline is six days old and still counts, which makes three.
    // On days 0, 3 and 8 the first is eight days old, so only two remain. Three on the same day
    // are enough, as no spacing is required.
    const Case cases[] = {
        {{0, 3, 6}, {false, false, true}},
        {{0, 3, 8}, {false, false, false}},           // the first has expired
        {{0, 3, 6, 6}, {false, false, true, false}},  // already silenced
        {{0, 0, 0}, {false, false, true}},
    };
    for (const Case& c : cases) {
        DesktopPreferences preferences;
        std::vector<bool> answers;
        // One preferences object is kept for the whole case because the declines accumulate in it.
        for (int day : c.days)
            answers.push_back(record_decline(preferences, "Zoom", RuleMoment{kNow + day * kDayMs, 12}));
        EXPECT_EQ(answers, c.answers);
        // The third answer is also the final state in each case: in the four-day case the last
        // answer is false, but the application stays silenced. A new case therefore needs at least
        // three days.
        EXPECT_EQ(is_app_silenced(preferences, "Zoom"), c.answers[2]);
    }
}

TEST(NotificationRulesTest, AnUnsilenceKeepsTheDeclinesSoTheNextOneSilencesAgain) {
    DesktopPreferences preferences;
    // The third decline silences Slack, and the assertion below makes sure the test really starts
    // from that state.
    for (int day : {0, 1, 2}) (void)record_decline(preferences, "Slack", RuleMoment{kNow + day * kDayMs, 12});
    ASSERT_TRUE(is_app_silenced(preferences, "Slack"));
    unsilence_app(preferences, "slack");
    EXPECT_FALSE(is_app_silenced(preferences, "Slack"));
    // The declines of days 0, 1 and 2 are still within the week, so this single one brings the
    // total to four and silences at once.
    EXPECT_TRUE(record_decline(preferences, "Slack", RuleMoment{kNow + 3 * kDayMs, 12}));
    EXPECT_EQ(preferences.decline_history_ms.at("slack").size(), 4u);
    // Declines older than a week are forgotten at the next one.
    EXPECT_FALSE(record_decline(preferences, "Slack", RuleMoment{kNow + 20 * kDayMs, 12}));
    // Day 20 is more than a week after day 3, so all four earlier entries are dropped and only the
    // new one is left. The answer above is false, as one decline is too few and the application is
    // already silenced since day 3.
    EXPECT_EQ(preferences.decline_history_ms.at("slack").size(), 1u);
}

}  // namespace
}  // namespace vantrel::desktop
