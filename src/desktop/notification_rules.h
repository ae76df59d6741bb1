#pragma once
// The user's rules for meeting offers, kept in the desktop preferences: the
// master switch and quiet hours, the whitelist, silenced and snoozed
// applications, declines (three within a week silence an application) and
// the per-application auto-record mode.
//
// Every rule is a pure function of the preferences and the moment; the
// edits change a record in memory, which the caller saves.
//
// An application matches an entry when its name, lower-cased, contains the
// entry, lower-cased (full Unicode lower-casing).

#include <cstdint>
#include <string>
#include <string_view>

#include "app/preferences.h"

namespace vantrel::desktop {

using app::DesktopPreferences;

// When a rule is asked.
struct RuleMoment {
    std::int64_t now_ms = 0;  // UTC milliseconds since the Unix epoch
    int local_hour = 0;       // 0 to 23, the system's time zone
};

enum class AutoRecordMode { Always, Ask, Never };

inline constexpr std::int64_t kDeclineWindowMs = 604'800'000;  // 7 days
// Declines within the window, besides the new one, that silence an application.
inline constexpr std::size_t kEarlierDeclinesThatSilence = 2;

// False with notifications off, or inside the quiet hours (from the start
// hour included to the end hour excluded, wrapping past midnight when the
// start is later); quiet hours with an hour missing silence everything.
bool notifications_allowed_now(const DesktopPreferences& preferences, const RuleMoment& moment);
bool is_app_whitelisted(const DesktopPreferences& preferences, std::string_view app_name);
bool is_app_silenced(const DesktopPreferences& preferences, std::string_view app_name);
bool is_app_snoozed(const DesktopPreferences& preferences, std::string_view app_name, const RuleMoment& moment);
// The first entry of auto_record_apps (in the record's key order) that the
// application matches decides: exactly "always" or "never", anything else asks.
AutoRecordMode auto_record_mode(const DesktopPreferences& preferences, std::string_view app_name);
bool should_notify_app(const DesktopPreferences& preferences, std::string_view app_name, const RuleMoment& moment);

// now + minutes: saturates at the ends of the 64-bit range instead of
// overflowing. Zero or negative minutes leave the application offered.
void snooze_app(DesktopPreferences& preferences, std::string_view app_name, std::int64_t minutes,
                const RuleMoment& moment);
// Appends the name as given unless an entry equals it, case ignored.
void silence_app(DesktopPreferences& preferences, std::string_view app_name);
// Removes the entries equal to the name (case ignored) and its snooze.
void unsilence_app(DesktopPreferences& preferences, std::string_view app_name);
// Records a decline and forgets those older than 7 days; true when this
// decline is the third within 7 days and silenced the application.
bool record_decline(DesktopPreferences& preferences, std::string_view app_name, const RuleMoment& moment);

}  // namespace vantrel::desktop
