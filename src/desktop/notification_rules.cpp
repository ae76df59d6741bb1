/*
 * Decides whether a meeting offer may be shown for an application, and edits the lists behind that
 * decision. The questions read the preferences and combine in should_notify_app, where a single
 * refusal is enough. The edits write the same record: snoozes and declines are keyed by the
 * lower-cased name, while silenced names keep their spelling and are lowered when compared.
 * Repeated declines feed the silenced list, which the next question then sees.
 */
#include "desktop/notification_rules.h"

#include <algorithm>
#include <limits>

#include "app/text_case.h"

namespace vantrel::desktop {
namespace {

// The application name must already be lower-cased; only the entry is lowered here. The entry may
// sit anywhere in the name, so "zoom" matches "Zoom Workplace", but not the other way round.
bool matches(std::string_view lowercase_app, std::string_view entry) {
    return lowercase_app.find(app::unicode_lowercase(entry)) != std::string_view::npos;
}

bool matches_any(std::string_view app_name, const std::vector<std::string>& entries) {
    const std::string lowered = app::unicode_lowercase(app_name);
    return std::ranges::any_of(entries, [&](const std::string& entry) { return matches(lowered, entry); });
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    // A sum overflows only when both operands have the same sign, so the sign of b alone tells
    // which end was passed.
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

std::int64_t saturating_multiply(std::int64_t a, std::int64_t b) {
    std::int64_t product = 0;
    if (!__builtin_mul_overflow(a, b, &product)) return product;
    // Neither operand can be zero once the product has overflowed, so differing signs mean the low
    // end and equal signs the high end.
    return (a < 0) != (b < 0) ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
}

}  // namespace

bool notifications_allowed_now(const DesktopPreferences& preferences, const RuleMoment& moment) {
    if (!preferences.notifications_enabled) return false;
    if (!preferences.dnd_enabled) return true;
    if (!preferences.dnd_start_hour || !preferences.dnd_end_hour) return false;
    const int start = *preferences.dnd_start_hour;
    const int end = *preferences.dnd_end_hour;
    const int hour = moment.local_hour;
    // From 22 to 7 the second form applies: 23 and 3 are quiet, 7 is not. Equal hours take the
    // first form, which no hour satisfies, so nothing is quiet.
    const bool quiet = start <= end ? (start <= hour && hour < end) : (hour >= start || hour < end);
    return !quiet;
}

bool is_app_whitelisted(const DesktopPreferences& preferences, std::string_view app_name) {
    if (!preferences.detection_whitelist || preferences.detection_whitelist->empty()) return true;
    return matches_any(app_name, *preferences.detection_whitelist);
}

bool is_app_silenced(const DesktopPreferences& preferences, std::string_view app_name) {
    return matches_any(app_name, preferences.silenced_apps);
}

bool is_app_snoozed(const DesktopPreferences& preferences, std::string_view app_name, const RuleMoment& moment) {
    const std::string lowered = app::unicode_lowercase(app_name);
    return std::ranges::any_of(preferences.snoozed_until_ms, [&](const auto& snooze) {
        // The key is compared as stored, which relies on snooze_app having lower-cased it. The
        // snooze is over at its end instant itself, so one of zero minutes never holds.
        return lowered.find(snooze.first) != std::string::npos && moment.now_ms < snooze.second;
    });
}

AutoRecordMode auto_record_mode(const DesktopPreferences& preferences, std::string_view app_name) {
    const std::string lowered = app::unicode_lowercase(app_name);
    for (const auto& [entry, mode] : preferences.auto_record_apps) {
        if (!matches(lowered, entry)) continue;
        if (mode == "never") return AutoRecordMode::Never;
        if (mode == "always") return AutoRecordMode::Always;
        return AutoRecordMode::Ask;
    }
    return AutoRecordMode::Ask;
}

bool should_notify_app(const DesktopPreferences& preferences, std::string_view app_name, const RuleMoment& moment) {
    return notifications_allowed_now(preferences, moment) && is_app_whitelisted(preferences, app_name) &&
           !is_app_silenced(preferences, app_name) && !is_app_snoozed(preferences, app_name, moment) &&
           auto_record_mode(preferences, app_name) != AutoRecordMode::Never;
}

void snooze_app(DesktopPreferences& preferences, std::string_view app_name, std::int64_t minutes,
                const RuleMoment& moment) {
    // Replaces any earlier snooze of the same name, even a longer one; 30 minutes end 1,800,000 ms
    // after now.
    preferences.snoozed_until_ms[app::unicode_lowercase(app_name)] = saturating_add(
        moment.now_ms, saturating_multiply(minutes, 60'000));
}

void silence_app(DesktopPreferences& preferences, std::string_view app_name) {
    const std::string lowered = app::unicode_lowercase(app_name);
    // Equality rather than containment: with "Zoom" listed, "Zoom Workplace" is still appended as
    // an entry of its own.
    const bool present = std::ranges::any_of(
        preferences.silenced_apps, [&](const std::string& entry) { return app::unicode_lowercase(entry) == lowered; });
    if (!present) preferences.silenced_apps.emplace_back(app_name);
}

void unsilence_app(DesktopPreferences& preferences, std::string_view app_name) {
    const std::string lowered = app::unicode_lowercase(app_name);
    app::remove_app_from_list(preferences, lowered);
    preferences.snoozed_until_ms.erase(lowered);
}

bool record_decline(DesktopPreferences& preferences, std::string_view app_name, const RuleMoment& moment) {
    std::vector<std::int64_t>& declines = preferences.decline_history_ms[app::unicode_lowercase(app_name)];
    const std::int64_t oldest_kept = saturating_add(moment.now_ms, -kDeclineWindowMs);
    std::erase_if(declines, [&](std::int64_t at) { return at < oldest_kept; });
    // Counted before the new decline is added: with declines on days 0 and 3, one on day 5 finds
    // two earlier ones and silences. A decline exactly 7 days old still counts.
    const std::size_t earlier = declines.size();
    declines.push_back(moment.now_ms);
    // An application already silenced, even through a shorter entry, still has its decline
    // recorded but yields false.
    if (earlier >= kEarlierDeclinesThatSilence && !is_app_silenced(preferences, app_name)) {
        silence_app(preferences, app_name);
        return true;
    }
    return false;
}

}  // namespace vantrel::desktop
