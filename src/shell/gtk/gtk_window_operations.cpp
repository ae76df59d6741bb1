/*
 * Carries out the desktop layer's window operations on GTK windows, which are looked up by label
 * in the page bridge's registry for each call. Sizes and positions are read in physical pixels,
 * while GTK works in logical ones, so the scale factor is applied on the way in or out. A hidden
 * window's position is kept in `positions_for_show_` until `show` asks for it again. The floating
 * pill is the one window made and closed here; a closed pill waits in `closing_` until the main
 * loop is idle. Timed steps and that idle call are main loop sources, which the destructor
 * removes.
 */
#include "shell/gtk/gtk_window_operations.h"

#include <cmath>
#include <string>

#include "desktop/floating_pill.h"
#include "shell/bridge/app_scheme.h"
#include "shell/plugins/window_plugin.h"

namespace vantrel::shell {
namespace {

using desktop::MonitorArea;
using desktop::PhysicalPosition;
using desktop::PhysicalSize;
using desktop::WindowResult;

std::unexpected<std::string> missing() { return std::unexpected(std::string(kNoWindowText)); }
std::unexpected<std::string> not_realized() { return std::unexpected(std::string("window not realized")); }

// Zero and negative lengths give 0, since a negative number cast to unsigned would turn into a
// huge one: 800 at scale 2 gives 1600, -1 gives 0.
std::uint32_t to_physical_length(int logical, int scale) {
    return logical > 0 ? static_cast<std::uint32_t>(logical) * static_cast<std::uint32_t>(scale) : 0;
}

// GDK reports the geometry in logical pixels, and position and size are both multiplied by this
// monitor's own scale. A monitor at 1920,0 of 1280 × 720 with scale 2 becomes 3840,0 with 2560 ×
// 1440.
MonitorArea physical_area(GdkMonitor* monitor) {
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    return MonitorArea{area.x * scale, area.y * scale, to_physical_length(area.width, scale),
                       to_physical_length(area.height, scale)};
}

// The frame's rectangle (decorations included) in GTK's logical pixels.
std::optional<GdkRectangle> frame_extents(GtkWindow* window) {
    // A widget has no GdkWindow until it is realised, so before that there is no frame to measure.
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    if (gdk_window == nullptr) return std::nullopt;
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk_window, &frame);
    return frame;
}

// A window that is not realised yet counts as neither.
bool maximized_or_fullscreen(GtkWindow* window) {
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    return gdk_window != nullptr &&
           (gdk_window_get_state(gdk_window) & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)) != 0;
}

// One timed step: the function to run and the set of steps it leaves.
struct TimedStep {
    // Owned by its main loop source, whose destroy function deletes it whether the step ran or was
    // removed first.
    std::function<void()> step;
    std::set<guint>* pending;
    // Known only once the source has been added, hence filled in afterwards.
    guint id = 0;
};

}  // namespace

GtkWindowOperations::GtkWindowOperations(PageBridge& bridge, WebKitWebView* main_view, Automation automation)
    : bridge_(bridge), main_view_(main_view), automation_(automation) {}

// Removing a source deletes its TimedStep but leaves `pending_steps_` alone, so the loop's
// iterator stays valid. Without the removal, a step could fire later and reach into a set that no
// longer exists.
GtkWindowOperations::~GtkWindowOperations() {
    for (guint id : pending_steps_) g_source_remove(id);
    pending_steps_.clear();
    if (disposal_source_ != 0) g_source_remove(disposal_source_);
}

// Gives null for an unknown label. The pointer is borrowed from the registry and is looked up
// again for each operation, because a window may be closed between two calls.
GtkWindow* GtkWindowOperations::find(std::string_view label) {
    WindowEntry* entry = bridge_.windows().find(label);
    return entry != nullptr ? entry->window : nullptr;
}

bool GtkWindowOperations::exists(std::string_view label) { return find(label) != nullptr; }

WindowResult<double> GtkWindowOperations::scale_factor(std::string_view label) {
    GtkWindow* window = find(label);
    if (window == nullptr) return missing();
    return static_cast<double>(gtk_widget_get_scale_factor(GTK_WIDGET(window)));
}

// The content's size without the window manager's decorations. Unlike outer_size it needs no
// realised window.
WindowResult<PhysicalSize> GtkWindowOperations::inner_size(std::string_view label) {
    GtkWindow* window = find(label);
    if (window == nullptr) return missing();
    int width = 0, height = 0;
    gtk_window_get_size(window, &width, &height);
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
    return PhysicalSize{to_physical_length(width, scale), to_physical_length(height, scale)};
}

WindowResult<PhysicalSize> GtkWindowOperations::outer_size(std::string_view label) {
    GtkWindow* window = find(label);
    if (window == nullptr) return missing();
    const auto frame = frame_extents(window);
    if (!frame) return not_realized();
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
    return PhysicalSize{to_physical_length(frame->width, scale), to_physical_length(frame->height, scale)};
}

WindowResult<PhysicalPosition> GtkWindowOperations::outer_position(std::string_view label) {
    GtkWindow* window = find(label);
    if (window == nullptr) return missing();
    const auto frame = frame_extents(window);
    if (!frame) return not_realized();
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
    // Coordinates are multiplied without the clamp used for lengths, as a frame may lie left of or
    // above the origin: x = -10 at scale 2 is -20.
    return PhysicalPosition{frame->x * scale, frame->y * scale};
}

// Tells whether the widget is shown, so a minimised window still counts as visible; is_in_front is
// the one that looks at the minimised state.
WindowResult<bool> GtkWindowOperations::is_visible(std::string_view label) {
    GtkWindow* window = find(label);
    if (window == nullptr) return missing();
    return static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(window)));
}

// True only for a window that is shown, active and not minimised. An unknown label is simply false
// here, not an error.
bool GtkWindowOperations::is_in_front(std::string_view label) {
    GtkWindow* window = find(label);
    if (window == nullptr || !gtk_widget_get_visible(GTK_WIDGET(window)) || !gtk_window_is_active(window)) return false;
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    return gdk_window != nullptr && (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_ICONIFIED) == 0;
}

WindowResult<std::vector<MonitorArea>> GtkWindowOperations::monitors() {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return std::unexpected(std::string("no display"));
    std::vector<MonitorArea> areas;
    const int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i) {
        if (GdkMonitor* monitor = gdk_display_get_monitor(display, i)) areas.push_back(physical_area(monitor));
    }
    return areas;
}

// An unknown label is an error, but a window without a GdkWindow yet, or a missing display, gives
// an empty value: the window exists and its monitor just cannot be told.
WindowResult<std::optional<MonitorArea>> GtkWindowOperations::current_monitor(std::string_view label) {
    GtkWindow* window = find(label);
    if (window == nullptr) return missing();
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    GdkDisplay* display = gdk_display_get_default();
    if (gdk_window == nullptr || display == nullptr) return std::optional<MonitorArea>();
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, gdk_window);
    if (monitor == nullptr) return std::optional<MonitorArea>();
    return std::optional(physical_area(monitor));
}

WindowResult<std::optional<MonitorArea>> GtkWindowOperations::primary_monitor() {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return std::unexpected(std::string("no display"));
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    // A display need not have a primary monitor. That is an empty value, whereas having no display
    // at all is an error.
    if (monitor == nullptr) return std::optional<MonitorArea>();
    return std::optional(physical_area(monitor));
}

WindowResult<void> GtkWindowOperations::set_logical_size(std::string_view label, desktop::LogicalSize size) {
    GtkWindow* window = find(label);
    if (window == nullptr) return missing();
    // Rounded before the check, so it is the whole number that counts: 300.5 becomes 301 and
    // passes, 0.4 becomes 0 and is refused.
    const int width = static_cast<int>(std::lround(size.width));
    const int height = static_cast<int>(std::lround(size.height));
    if (width <= 0 || height <= 0) return std::unexpected(std::string("invalid window size"));
    // A window the user may not resize keeps exactly the size asked for.
    if (window == fixed_size_window_) {
        // Equal minimum and maximum leave one possible size. They have to move along with each
        // resize, or the old hints would hold the window at its previous size.
        GdkGeometry fixed{};
        fixed.min_width = fixed.max_width = width;
        fixed.min_height = fixed.max_height = height;
        gtk_window_set_geometry_hints(window, nullptr, &fixed,
                                      static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
    }
    gtk_window_resize(window, width, height);
    return {};
}

// Takes physical pixels; the position given to GTK and kept in `positions_for_show_` is in logical
// ones.
WindowResult<void> GtkWindowOperations::set_position(std::string_view label, PhysicalPosition position) {
    GtkWindow* window = find(label);
    if (window == nullptr) return missing();
    // Held as a double so that the divisions keep their fraction for the rounding: 101 at scale 2
    // is 50.5 and becomes 51, where a whole-number division would give 50.
    const double scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
    // The frame's top-left corner goes there (the default gravity).
    const int x = static_cast<int>(std::lround(position.x / scale));
    const int y = static_cast<int>(std::lround(position.y / scale));
    gtk_window_move(window, x, y);
    // A window manager places a window that maps again by its own rules:
    // the position is asked for once more when it is shown.
    if (!gtk_widget_get_visible(GTK_WIDGET(window))) positions_for_show_.insert_or_assign(window, std::pair{x, y});
    else positions_for_show_.erase(window);
    return {};
}

WindowResult<void> GtkWindowOperations::show(std::string_view label) {
    GtkWindow* window = find(label);
    if (window == nullptr) return missing();
    // Read before show_all, after which the answer would be true in any case.
    const bool was_visible = gtk_widget_get_visible(GTK_WIDGET(window));
    gtk_widget_show_all(GTK_WIDGET(window));
    if (auto asked = positions_for_show_.find(window); asked != positions_for_show_.end()) {
        if (!was_visible) gtk_window_move(window, asked->second.first, asked->second.second);
        // A kept position serves one showing only. It is dropped even if the window was visible
        // already, so that it cannot pull the window back at some later time.
        positions_for_show_.erase(asked);
    }
    return {};
}

WindowResult<void> GtkWindowOperations::hide(std::string_view label) {
    GtkWindow* window = find(label);
    if (window == nullptr) return missing();
    // A window manager places a window that maps again as it would a new
    // one (openbox, for one, keeps it clear of the pill): where the frame
    // was is asked for again when it is shown, unless another position is
    // asked for meanwhile. A maximised or full-screen window is left to the
    // window manager, which knows where it was before.
    if (gtk_widget_get_visible(GTK_WIDGET(window)) && !maximized_or_fullscreen(window)) {
        // Read while the window is still shown. The frame is in logical pixels, just what
        // gtk_window_move takes in `show`, so a frame at 100,40 is asked for at 100,40 again;
        // without a frame, an earlier entry stays as it was.
        if (const auto frame = frame_extents(window))
            positions_for_show_.insert_or_assign(window, std::pair{frame->x, frame->y});
    }
    gtk_widget_hide(GTK_WIDGET(window));
    return {};
}

WindowResult<void> GtkWindowOperations::focus(std::string_view label) {
    GtkWindow* window = find(label);
    if (window == nullptr) return missing();
    // There is no event whose time could be passed on, and the window manager has the last word on
    // whether the window gets the focus.
    gtk_window_present_with_time(window, GDK_CURRENT_TIME);
    return {};
}

WindowResult<void> GtkWindowOperations::unminimize(std::string_view label) {
    GtkWindow* window = find(label);
    if (window == nullptr) return missing();
    // Like the other state changes below, this is a request to the window manager: success means
    // that it was asked, not that the window has changed by the time of the return.
    gtk_window_deiconify(window);
    return {};
}

WindowResult<void> GtkWindowOperations::unmaximize(std::string_view label) {
    GtkWindow* window = find(label);
    if (window == nullptr) return missing();
    gtk_window_unmaximize(window);
    return {};
}

WindowResult<void> GtkWindowOperations::leave_fullscreen(std::string_view label) {
    GtkWindow* window = find(label);
    if (window == nullptr) return missing();
    gtk_window_unfullscreen(window);
    return {};
}

WindowResult<void> GtkWindowOperations::set_decorations(std::string_view label, bool decorated) {
    GtkWindow* window = find(label);
    if (window == nullptr) return missing();
    gtk_window_set_decorated(window, decorated);
    return {};
}

WindowResult<void> GtkWindowOperations::set_always_on_top(std::string_view label, bool on_top) {
    GtkWindow* window = find(label);
    if (window == nullptr) return missing();
    gtk_window_set_keep_above(window, on_top);
    return {};
}

WindowResult<void> GtkWindowOperations::set_resizable(std::string_view label, bool resizable) {
    GtkWindow* window = find(label);
    if (window == nullptr) return missing();
    gtk_window_set_resizable(window, resizable);
    return {};
}

WindowResult<void> GtkWindowOperations::start_dragging(std::string_view label) {
    WindowEntry* entry = bridge_.windows().find(label);
    if (entry == nullptr) return missing();
    // The window manager takes over a drag from the button press that began it and needs that
    // press's button, root position and time. Without a recorded press there is nothing to hand
    // over.
    if (!entry->last_press) return std::unexpected(std::string(kNoPressText));
    const ButtonPress& press = *entry->last_press;
    gtk_window_begin_move_drag(entry->window, static_cast<gint>(press.button), press.root_x, press.root_y, press.time);
    return {};
}

WindowResult<void> GtkWindowOperations::create_floating_pill() {
    // One pill at a time: the label is the key by which the other operations find it.
    if (exists(desktop::kFloatingWindowLabel)) return std::unexpected(std::string("window floating already exists"));
    auto pill = std::make_unique<WebWindow>(std::string(desktop::kFloatingWindowLabel), bridge_,
                                            WebWindowOptions{.automation = automation_, .related_view = main_view_});
    GtkWindow* window = pill->window();
    gtk_window_set_title(window, "");
    // Not resizable by the user: its size is fixed by geometry hints, which
    // the page's resizes change (a window GTK itself keeps from resizing
    // takes its page's natural size instead).
    fixed_size_window_ = window;
    // `fixed_size_window_` has to be set by now, because only then does the set_logical_size call
    // below install the geometry hints as well as resize.
    gtk_window_set_default_size(window, static_cast<int>(desktop::kPillInitialSize.width),
                                static_cast<int>(desktop::kPillInitialSize.height));
    (void)set_logical_size(desktop::kFloatingWindowLabel, desktop::kPillInitialSize);
    gtk_window_set_decorated(window, FALSE);
    gtk_window_set_keep_above(window, TRUE);
    gtk_window_set_skip_taskbar_hint(window, TRUE);
    gtk_window_set_skip_pager_hint(window, TRUE);
    // This and the next two calls keep the keyboard focus where it is when the pill appears or is
    // clicked.
    gtk_window_set_accept_focus(window, FALSE);
    gtk_window_set_focus_on_map(window, FALSE);
    gtk_widget_set_can_focus(GTK_WIDGET(pill->view()), FALSE);
    // Where the screen composites, the window has an alpha channel and its
    // page shows only the capsule on a transparent canvas. Elsewhere the
    // window cannot show through: the page sizes it to the capsule itself.
    GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window));
    GdkVisual* with_alpha = gdk_screen_get_rgba_visual(screen);
    // Both are needed: a visual with alpha alone does not help if nothing composites the windows.
    const bool see_through = with_alpha != nullptr && gdk_screen_is_composited(screen);
    if (see_through) {
        // The visual must be chosen before the window is realised further down, as the GdkWindow
        // is created with it. App-paintable keeps GTK from drawing its own background over the
        // transparent canvas.
        gtk_widget_set_visual(GTK_WIDGET(window), with_alpha);
        gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
        const GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(pill->view(), &clear);
    } else {
        const GdkRGBA opaque_white{1, 1, 1, 1};
        webkit_web_view_set_background_color(pill->view(), &opaque_white);
    }
    // Only the view is shown here; the window itself stays hidden until `show` is called for it.
    gtk_widget_show(GTK_WIDGET(pill->view()));
    // Realised now, so that its monitor and frame can be read before it is
    // first shown.
    gtk_widget_realize(GTK_WIDGET(window));
    // The query tells the page which of the two looks it has to draw.
    pill->load(std::string(kAppOrigin) +
               (see_through ? "/index.html?pill=see-through#floating" : "/index.html?pill=capsule#floating"));
    pill_ = std::move(pill);
    // Called last, when the pill is in place and can be found by its label.
    if (pill_created_) pill_created_(window);
    return {};
}

WindowResult<void> GtkWindowOperations::close(std::string_view label) {
    // An unknown label is reported as missing, while a window that exists but is not the pill held
    // here is refused.
    if (label != desktop::kFloatingWindowLabel || !pill_ || !exists(label)) {
        if (!exists(label)) return missing();
        return std::unexpected(std::string("only the floating window closes on its own"));
    }
    // Gone at once for every caller; destroyed once the current signal (the
    // pill's own page may be asking) has returned.
    std::unique_ptr<WebWindow> closing = std::move(pill_);
    // The entry is keyed by the window's address, which a later window could be given again; a
    // stale entry would then move the wrong window.
    positions_for_show_.erase(closing->window());
    if (fixed_size_window_ == closing->window()) fixed_size_window_ = nullptr;
    gtk_widget_hide(GTK_WIDGET(closing->window()));
    // With the label free again, a new pill can be created even before the old one is destroyed.
    bridge_.windows().remove(std::string(label), closing->window());
    bridge_.events().remove_view(closing->view());
    closing_.push_back(std::move(closing));
    // One idle call empties the whole list, so a second close before it runs needs no source of
    // its own.
    if (disposal_source_ == 0) {
        disposal_source_ = g_idle_add(
            +[](gpointer data) -> gboolean {
                auto* operations = static_cast<GtkWindowOperations*>(data);
                // This source ends with the return below, so its id is forgotten: the destructor
                // must not remove it again, and the next close has to add a new one.
                operations->disposal_source_ = 0;
                operations->closing_.clear();
                return G_SOURCE_REMOVE;
            },
            this);
    }
    return {};
}

// Runs `step` once from the main loop, not before `delay` has passed, and drops whatever it
// throws. The delay must not be negative: cast to guint, -1 would become 4294967295 milliseconds.
void GtkWindowOperations::run_after(std::chrono::milliseconds delay, std::function<void()> step) {
    auto* timed = new TimedStep{std::move(step), &pending_steps_};
    timed->id = g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
        +[](gpointer data) -> gboolean {
            auto* timed = static_cast<TimedStep*>(data);
            // Taken out of the set before the step runs, so a step that destroys the operations
            // object does not make its destructor remove the source being run. Nothing after the
            // step touches the set.
            timed->pending->erase(timed->id);
            try {
                timed->step();
            } catch (...) {
            }
            return G_SOURCE_REMOVE;
        },
        timed, +[](gpointer data) { delete static_cast<TimedStep*>(data); });
    // Added after the source exists, which is in time as long as the caller is on the main loop's
    // thread: the step cannot fire before this function returns.
    pending_steps_.insert(timed->id);
}

// A steady clock, so measured spans are not disturbed when the system time is changed.
std::chrono::steady_clock::time_point GtkWindowOperations::now() { return std::chrono::steady_clock::now(); }

}  // namespace vantrel::shell
