#pragma once
// The floating pill: a small always-on-top window ("floating") showing the
// page at "index.html#floating", a recording control that stands in for the
// main window while that is hidden. It is placed at the user's relative spot
// of its monitor (horizontally centred on it, its bottom edge 32 px below),
// pinned there against dragging (a drift of 1 px is kept), resized when the
// page asks and closed on demand. Windows' thread only, like every window
// call.

#include <atomic>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "app/locked.h"
#include "app/preferences.h"
#include "desktop/window_operations.h"

namespace vantrel::desktop {

// How the pill reaches the user's preferences: the data folder's
// "preferences.json" in the program, anything in tests.
struct PreferencesAccess {
    std::function<app::DesktopPreferences()> load;
    std::function<std::expected<void, std::string>(const app::DesktopPreferences&)> save;

    // load_desktop_preferences and save_desktop_preferences.
    static PreferencesAccess desktop();
};

inline constexpr LogicalSize kPillInitialSize{72, 54};
// The smallest size is the idle capsule's, which a window that cannot show
// through takes (the canvas around the capsule is at least 68 x 50).
inline constexpr double kPillMinWidth = 38, kPillMaxWidth = 252;
inline constexpr double kPillMinHeight = 8, kPillMaxHeight = 152;
// What the page may ask below this on each side costs no window call.
inline constexpr double kPillResizeTolerance = 1.5;
// A move of the pill by at most this on each axis stays.
inline constexpr std::int32_t kPillPinTolerance = 1;
// The pill's bottom edge lies this far below its relative point.
inline constexpr double kPillBottomOffset = 32;

inline constexpr std::string_view kNoFloatingWindowText = "fenêtre floating absente";

class FloatingPill {
public:
    FloatingPill(WindowOperations& windows, PreferencesAccess preferences);

    // Shows the pill, creating and placing it first when it does not exist.
    WindowResult<void> open_floating_pill();
    // Places the pill at (rx, ry) of its monitor, each clamped to 0 … 1,
    // and pins it there; without a monitor nothing moves.
    void place_floating_pill(double rx, double ry);
    // Moves the pill back to its pin when it drifted more than 1 px (run on
    // every move of the pill).
    void pin_floating_pill();
    // Sets the pill's logical size (clamped to 38 … 252 × 8 … 152),
    // keeping its horizontal centre and its bottom edge.
    WindowResult<void> resize_floating_pill(double width, double height);
    WindowResult<void> close_floating_pill();

    // Command bodies.
    WindowResult<void> open_floating_pill_cmd();
    WindowResult<void> close_floating_pill_cmd();
    bool is_floating_pill_open();
    WindowResult<void> resize_floating_canvas(double width, double height);
    WindowResult<void> set_floating_pill_enabled(bool enabled);
    WindowResult<void> set_floating_pill_position(double rel_x, double rel_y);

    std::optional<PhysicalPosition> pin() const { return pill_pin_slot.get(); }
    std::optional<LogicalSize> size() const { return pill_size_slot.get(); }

private:
    WindowOperations& windows_;
    PreferencesAccess preferences_;
    app::Locked<std::optional<PhysicalPosition>> pill_pin_slot;
    app::Locked<std::optional<LogicalSize>> pill_size_slot;
    std::atomic<bool> pill_resizing_flag{false};
};

// The pill's sound setting (the page plays the sounds). The set saves
// first, then emits "pill-sounds-changed" with the new value; a failed save
// is returned and emits nothing.
std::expected<void, std::string> set_floating_pill_sounds(const PreferencesAccess& preferences, bool enabled);
bool get_floating_pill_sounds(const PreferencesAccess& preferences);

}  // namespace vantrel::desktop
