#pragma once
// What the desktop integration asks of the program's windows, each found by
// its label ("main", "floating") at every call: geometry, monitors,
// visibility, focus, decorations, keep-above, dragging, the floating pill's
// creation and close, and timed steps on the windows' thread. The desktop
// shell implements it on GTK; tests use a recording fake.
//
// Units: sizes and positions read or set in physical pixels unless a name
// says logical; a logical length is the physical one divided by the
// window's scale factor. Positions are the outer frame's (the window
// manager's decorations included); the inner size is the client area.
//
// Every call runs on the windows' thread (the GTK main loop in the
// program) and answers at once. A failure, a missing window included, is
// the window system's text.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::desktop {

inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kFloatingWindowLabel = "floating";

struct PhysicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};

struct PhysicalPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const PhysicalPosition&, const PhysicalPosition&) = default;
};

struct LogicalSize {
    double width = 0;
    double height = 0;
    friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};

// A monitor's area in physical pixels of the whole desktop.
struct MonitorArea {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const MonitorArea&, const MonitorArea&) = default;
};

template <typename T>
using WindowResult = std::expected<T, std::string>;

class WindowOperations {
public:
    virtual ~WindowOperations() = default;

    virtual bool exists(std::string_view label) = 0;

    // Readings.
    virtual WindowResult<double> scale_factor(std::string_view label) = 0;
    virtual WindowResult<PhysicalSize> inner_size(std::string_view label) = 0;
    virtual WindowResult<PhysicalSize> outer_size(std::string_view label) = 0;
    virtual WindowResult<PhysicalPosition> outer_position(std::string_view label) = 0;
    virtual WindowResult<bool> is_visible(std::string_view label) = 0;
    // Shown, holding the keyboard focus and not minimised.
    virtual bool is_in_front(std::string_view label) = 0;

    // Monitors, in the order the system lists them. The monitor a window is
    // on, and the primary one, may be none.
    virtual WindowResult<std::vector<MonitorArea>> monitors() = 0;
    virtual WindowResult<std::optional<MonitorArea>> current_monitor(std::string_view label) = 0;
    virtual WindowResult<std::optional<MonitorArea>> primary_monitor() = 0;

    // Changes.
    virtual WindowResult<void> set_logical_size(std::string_view label, LogicalSize size) = 0;
    virtual WindowResult<void> set_position(std::string_view label, PhysicalPosition position) = 0;
    virtual WindowResult<void> show(std::string_view label) = 0;
    virtual WindowResult<void> hide(std::string_view label) = 0;
    virtual WindowResult<void> focus(std::string_view label) = 0;
    virtual WindowResult<void> unminimize(std::string_view label) = 0;
    virtual WindowResult<void> unmaximize(std::string_view label) = 0;
    virtual WindowResult<void> leave_fullscreen(std::string_view label) = 0;
    virtual WindowResult<void> set_decorations(std::string_view label, bool decorated) = 0;
    virtual WindowResult<void> set_always_on_top(std::string_view label, bool on_top) = 0;
    virtual WindowResult<void> set_resizable(std::string_view label, bool resizable) = 0;
    // Moves the window with the mouse from the last button press on it.
    virtual WindowResult<void> start_dragging(std::string_view label) = 0;

    // The floating pill: created hidden, undecorated, not resizable, always
    // on top, out of the taskbar and pager, taking no focus, opaque, 72 × 54
    // logical, showing "index.html#floating". Fails when it exists already.
    virtual WindowResult<void> create_floating_pill() = 0;
    // Closes and destroys a window.
    virtual WindowResult<void> close(std::string_view label) = 0;

    // Timed steps: `step` runs once on the windows' thread after `delay`,
    // without blocking that thread meanwhile; now() is the clock they go by.
    virtual void run_after(std::chrono::milliseconds delay, std::function<void()> step) = 0;
    virtual std::chrono::steady_clock::time_point now() = 0;
};

// The scale factor used where a window's cannot be read.
inline constexpr double kFallbackScaleFactor = 2.0;

// The window's scale factor; kFallbackScaleFactor when it cannot be read.
double scale_factor_or_fallback(WindowOperations& windows, std::string_view label);

// A physical length in logical pixels at `scale`.
inline double to_logical(double physical, double scale) { return physical / scale; }

}  // namespace vantrel::desktop
