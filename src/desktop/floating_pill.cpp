/*
 * Keeps one small window at its spot by remembering two values: the pin, which is the physical
 * position it belongs at, and the logical size last applied. Placing and resizing set the pin, and
 * pin_floating_pill moves the window back when its real position strays from it. A resize moves
 * the window itself, so a flag silences that correction until the new pin is stored. Failures to
 * create, show, resize or close are returned, while placing ignores them. Preference setters save
 * first, so a failed save leaves the window as it was.
 */
#include "desktop/floating_pill.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "app/event_sink.h"

namespace vantrel::desktop {
namespace {

// The nearest integer, halves away from zero, saturating to 32 bits.
std::int32_t nearest_i32(double value) {
    const double rounded = std::round(value);
    if (std::isnan(rounded)) return 0;
    // Casting a double outside the 32-bit range is undefined behaviour, so the limits are tested
    // before the cast. NaN is handled earlier because it would fail both comparisons.
    if (rounded <= std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    if (rounded >= std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(rounded);
}

double clamp_unit(double value) { return std::clamp(value, 0.0, 1.0); }

// The monitor the pill is on, else the primary one.
std::optional<MonitorArea> pill_monitor(WindowOperations& windows) {
    // Two layers are tested: the call may fail, or succeed without naming a monitor. Either way
    // the primary one is tried.
    if (auto current = windows.current_monitor(kFloatingWindowLabel); current && *current) return *current;
    if (auto primary = windows.primary_monitor(); primary && *primary) return *primary;
    return std::nullopt;
}

// Clears the flag on every path out of a resize.
class ResizingScope {
public:
    explicit ResizingScope(std::atomic<bool>& flag) : flag_(flag) { flag_.exchange(true); }
    ~ResizingScope() { flag_.exchange(false); }
    ResizingScope(const ResizingScope&) = delete;
    ResizingScope& operator=(const ResizingScope&) = delete;

private:
    std::atomic<bool>& flag_;
};

}  // namespace

PreferencesAccess PreferencesAccess::desktop() {
    return PreferencesAccess{app::load_desktop_preferences, app::save_desktop_preferences};
}

FloatingPill::FloatingPill(WindowOperations& windows, PreferencesAccess preferences)
    : windows_(windows), preferences_(std::move(preferences)) {}

WindowResult<void> FloatingPill::open_floating_pill() {
    const app::DesktopPreferences preferences = preferences_.load();
    if (windows_.exists(kFloatingWindowLabel)) {
        // An existing pill is shown where it is, without being placed or resized again.
        if (auto shown = windows_.show(kFloatingWindowLabel); !shown) return shown;
        (void)windows_.set_always_on_top(kFloatingWindowLabel, true);
        return {};
    }
    if (auto created = windows_.create_floating_pill(); !created) return created;
    // Placed while not yet shown, so that it appears at its spot.
    place_floating_pill(preferences.floating_pill_pos_x, preferences.floating_pill_pos_y);
    // Recording the initial size lets a first request for about 72 x 54 return without a window
    // call.
    pill_size_slot.set(kPillInitialSize);
    return windows_.show(kFloatingWindowLabel);
}

void FloatingPill::place_floating_pill(double rx, double ry) {
    const auto monitor = pill_monitor(windows_);
    if (!monitor) return;
    const double mx = monitor->x, my = monitor->y, mw = monitor->width, mh = monitor->height;
    const auto outer = windows_.outer_size(kFloatingWindowLabel);
    // The outer size is in physical pixels; when it cannot be read, the initial size stands in
    // unscaled.
    const double w = outer ? outer->width : kPillInitialSize.width;
    const double h = outer ? outer->height : kPillInitialSize.height;
    // On a 1920 x 1080 monitor at the origin, a 72 x 54 pill at (0.5, 0.9) gets x = 960 - 36 = 924
    // and y = 972 - 54 + 32 = 950. At ry = 1 the y of 1058 is cut back to 1026 by the clamp.
    double x = mx + clamp_unit(rx) * mw - w / 2;
    double y = my + clamp_unit(ry) * mh - h + kPillBottomOffset;
    // Kept on the monitor.
    x = std::clamp(x, mx, std::max(mx + mw - w, mx));
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires. A pill taller than the monitor then sits at its top edge.
    y = std::clamp(y, my, std::max(my + mh - h, my));
    const PhysicalPosition pin{nearest_i32(x), nearest_i32(y)};
    // Set before the move, so a correction triggered by that move compares with the new pin and
    // not the old one.
    pill_pin_slot.set(pin);
    (void)windows_.set_position(kFloatingWindowLabel, pin);
}

void FloatingPill::pin_floating_pill() {
    // During a resize the pin still holds the old position, and correcting towards it would undo
    // the move.
    if (pill_resizing_flag.load()) return;
    const auto pin = pill_pin_slot.get();
    if (!pin || !windows_.exists(kFloatingWindowLabel)) return;
    const auto position = windows_.outer_position(kFloatingWindowLabel);
    if (!position) return;
    // Widened to 64 bits because the difference of two distant 32-bit coordinates can overflow.
    const std::int64_t dx = std::int64_t{position->x} - pin->x;
    const std::int64_t dy = std::int64_t{position->y} - pin->y;
    if (std::abs(dx) > kPillPinTolerance || std::abs(dy) > kPillPinTolerance)
        (void)windows_.set_position(kFloatingWindowLabel, *pin);
}

WindowResult<void> FloatingPill::resize_floating_pill(double width, double height) {
    const double w = std::clamp(width, kPillMinWidth, kPillMaxWidth);
    const double h = std::clamp(height, kPillMinHeight, kPillMaxHeight);
    // The comparison is with the size last applied, and a skipped request does not change it, so
    // small steps add up: from 72, a width of 73 is ignored, but 74 after it resizes.
    if (const auto current = pill_size_slot.get(); current && std::abs(current->width - w) < kPillResizeTolerance &&
                                                   std::abs(current->height - h) < kPillResizeTolerance)
        return {};

    ResizingScope resizing(pill_resizing_flag);
    // Position and outer size are physical while w and h are logical, hence the scale. At scale
    // 1.5, a 108 x 81 window at (924, 950) asked for 100 x 60 becomes 150 x 90 and moves to x =
    // 924 + 54 - 75 = 903, y = 950 + 81 - 90 = 941.
    const auto scale = windows_.scale_factor(kFloatingWindowLabel);
    if (!scale) return std::unexpected(scale.error());
    const auto position = windows_.outer_position(kFloatingWindowLabel);
    if (!position) return std::unexpected(position.error());
    const auto outer = windows_.outer_size(kFloatingWindowLabel);
    if (!outer) return std::unexpected(outer.error());
    // The horizontal centre and the bottom edge stay where they were.
    const PhysicalPosition moved{nearest_i32(position->x + outer->width / 2.0 - w * *scale / 2.0),
                                 nearest_i32(position->y + static_cast<double>(outer->height) - h * *scale)};
    if (auto resized = windows_.set_logical_size(kFloatingWindowLabel, {w, h}); !resized) return resized;
    if (auto placed = windows_.set_position(kFloatingWindowLabel, moved); !placed) return placed;
    // Both slots change only after both window calls succeeded, and the pin is stored before the
    // flag is cleared on return.
    pill_pin_slot.set(moved);
    pill_size_slot.set(LogicalSize{w, h});
    return {};
}

WindowResult<void> FloatingPill::close_floating_pill() {
    // Closing a pill that does not exist succeeds and still forgets the size.
    if (windows_.exists(kFloatingWindowLabel)) {
        if (auto closed = windows_.close(kFloatingWindowLabel); !closed) return closed;
    }
    // The pin stays: the next opening places the pill again.
    pill_size_slot.set(std::nullopt);
    return {};
}

WindowResult<void> FloatingPill::open_floating_pill_cmd() {
    // A disabled pill is a success, not an error. Only this command checks the setting;
    // open_floating_pill itself does not.
    if (!preferences_.load().floating_pill_enabled) return {};
    return open_floating_pill();
}

WindowResult<void> FloatingPill::close_floating_pill_cmd() { return close_floating_pill(); }

bool FloatingPill::is_floating_pill_open() { return windows_.exists(kFloatingWindowLabel); }

WindowResult<void> FloatingPill::resize_floating_canvas(double width, double height) {
    if (!windows_.exists(kFloatingWindowLabel)) return std::unexpected(std::string(kNoFloatingWindowText));
    return resize_floating_pill(width, height);
}

WindowResult<void> FloatingPill::set_floating_pill_enabled(bool enabled) {
    // The whole record is loaded and one field changed, so the other settings survive the save.
    app::DesktopPreferences preferences = preferences_.load();
    preferences.floating_pill_enabled = enabled;
    if (auto saved = preferences_.save(preferences); !saved) return saved;
    // The setting is already saved here and stays so even if the window call fails.
    return enabled ? open_floating_pill() : close_floating_pill();
}

WindowResult<void> FloatingPill::set_floating_pill_position(double rel_x, double rel_y) {
    // Clamped before saving, so the stored spot and the one used now are the same.
    const double x = clamp_unit(rel_x), y = clamp_unit(rel_y);
    app::DesktopPreferences preferences = preferences_.load();
    preferences.floating_pill_pos_x = x;
    preferences.floating_pill_pos_y = y;
    if (auto saved = preferences_.save(preferences); !saved) return saved;
    if (windows_.exists(kFloatingWindowLabel)) place_floating_pill(x, y);
    return {};
}

std::expected<void, std::string> set_floating_pill_sounds(const PreferencesAccess& preferences, bool enabled) {
    app::DesktopPreferences record = preferences.load();
    record.floating_pill_sounds_enabled = enabled;
    if (auto saved = preferences.save(record); !saved) return saved;
    emit_event("pill-sounds-changed", enabled);
    return {};
}

bool get_floating_pill_sounds(const PreferencesAccess& preferences) {
    return preferences.load().floating_pill_sounds_enabled;
}

}  // namespace vantrel::desktop
