/*
 * Turns window events into remembered geometry, tray hides, a quit or a question to the page, and
 * runs the timed restore to the large form. A restore goes from begin_restore through placement
 * and two waits to end_restore, which starts the next waiting one. Two shared flags steer it: the
 * transition flag keeps the restore's own resizes and moves out of the remembered geometry, and
 * the hidden-by-user flag, set by minimize_to_tray, cancels it at its next step. Window events
 * save through request_save, which spaces the writes, while a hide to the tray or a completed
 * restore writes at once and restarts that spacing.
 */
#include "desktop/main_window.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "app/console.h"
#include "app/logging.h"
#include "desktop/window_flags.h"

namespace vantrel::desktop {
namespace {

constexpr std::string_view kMain = kMainWindowLabel;

// A physical length from a logical one, truncated and kept to 32 bits.
std::uint32_t physical_estimate(double logical, double scale) {
    const double value = std::trunc(logical * scale);
    // Written as a negated comparison so that NaN gives 0 too, as zero and negative lengths do.
    // Otherwise 1200 logical at scale 1.25 gives 1500. The range checks come before the cast
    // because converting an out-of-range double to an integer is undefined.
    if (!(value > 0)) return 0;
    if (value >= std::numeric_limits<std::uint32_t>::max()) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(value);
}

std::int32_t saturate_i32(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// The remembered size as diagnostics show it: "Some((2400, 1700))" or "None".
std::string debug_form(const std::optional<PhysicalSize>& size) {
    return size ? fmt::format("Some(({}, {}))", size->width, size->height) : "None";
}

// The first monitor that holds the top-left corner (up to the margin left of
// it, never above it) and at least the margin of the window on both axes.
std::optional<MonitorArea> monitor_holding(const std::vector<MonitorArea>& monitors, PhysicalPosition corner,
                                           PhysicalSize size) {
    // Widened to 64 bits so that sums such as x + pw can't overflow near the 32-bit limits.
    const std::int64_t x = corner.x, y = corner.y, pw = size.width, ph = size.height;
    for (const MonitorArea& monitor : monitors) {
        const std::int64_t mx = monitor.x, my = monitor.y, mw = monitor.width, mh = monitor.height;
        // For a 1920x1080 monitor at (0,0), the corner may lie at x from -100 to 1919 and y from 0
        // to 1079. The right edge must then be past x = 100 and the bottom edge past y = 100, so a
        // 1200 px wide window at x = -100 passes (1100 > 100).
        if (mx - kOnScreenMargin <= x && x < mx + mw && my <= y && y < my + mh && x + pw > mx + kOnScreenMargin &&
            y + ph > my + kOnScreenMargin)
            return monitor;
    }
    return std::nullopt;
}

}  // namespace

MainWindow::MainWindow(WindowOperations& windows, WindowStateStore& state, FloatingPill& pill,
                       PreferencesAccess preferences, EventSink& events, MainWindowServices services)
    : windows_(windows),
      state_(state),
      pill_(pill),
      preferences_(std::move(preferences)),
      events_(events),
      services_(std::move(services)) {}

MainWindow::~MainWindow() {
    // A delayed save is still pending here, so it is written now instead of waiting for its timer.
    if (save_scheduled_) state_.save_window_state();
}

bool MainWindow::is_large_form(std::string_view label) {
    const double scale = scale_factor_or_fallback(windows_, label);
    const auto size = windows_.inner_size(label);
    // A size that can't be read counts as not large, so callers remember nothing from it.
    return size && to_logical(size->width, scale) > kLargeFormMinLogicalWidth;
}

void MainWindow::remember_large_geometry(PhysicalSize size, double scale) {
    state_.large_size_slot.set(size);
    // The scale is stored beside the physical size because begin_restore needs both to get back to
    // logical pixels.
    state_.large_scale_slot.set(scale);
    // When the position can't be read, the earlier one stays in its slot.
    if (auto position = windows_.outer_position(kMain)) state_.large_position_slot.set(*position);
}

// ---- window events -----------------------------------------------------------

bool MainWindow::handle_window_event(std::string_view label, const WindowEvent& event) {
    switch (event.kind) {
        case WindowEvent::Kind::Resized: {
            // During a restore the sizes come from the program, not the user, and must not replace
            // the remembered ones.
            if (window_transition_active()) return false;
            const double scale = scale_factor_or_fallback(windows_, label);
            // Exactly 300 logical px is still compact: 600 physical at scale 2 is not remembered,
            // 602 is.
            if (to_logical(event.size.width, scale) > kLargeFormMinLogicalWidth) {
                state_.large_size_slot.set(event.size);
                state_.large_scale_slot.set(scale);
                if (windows_.exists(kMain)) {
                    if (auto position = windows_.outer_position(kMain)) state_.large_position_slot.set(*position);
                }
                request_save();
            }
            return false;
        }
        case WindowEvent::Kind::Moved: {
            if (label == kFloatingWindowLabel) {
                pill_.pin_floating_pill();
                return false;
            }
            if (window_transition_active() || !windows_.exists(kMain)) return false;
            // A move event carries no usable size, so the form is read from the window itself.
            // Positions of the compact form are dropped.
            if (is_large_form(kMain)) {
                state_.large_position_slot.set(event.position);
                request_save();
            }
            return false;
        }
        case WindowEvent::Kind::CloseRequested: {
            if (label != kMain) return false;
            // Without a mounted page nobody could answer the close question below, so this test
            // comes first and the process ends even if a recording is flagged.
            if (!frontend_mounted()) {
                app::print_err("[CLOSE] frontend non monté → fermeture native autorisée (pas de prevent_close)");
                app::write_log_line("warn",
                                    "[CLOSE] frontend non monté (OOM/page blanche probable) → fermeture native");
                services_.quit_process(0);
                return true;
            }
            // "Minimiser dans le tray": the window goes to the tray, where
            // the icon brings it back, and a recording goes on.
            if (tray_host_present() && preferences_.load().close_to_tray) {
                app::print_out("[CLOSE] fermeture → tray (Minimiser dans le tray)");
                minimize_to_tray();
                return true;
            }
            if (shell_recording_active()) {
                // Only the event is sent; the window stays open and nothing more happens here
                // until the page acts on it.
                events_.emit("main-window-close-requested", {{"close_to_tray", false}});
                return true;
            }
            services_.quit_process(0);
            return true;
        }
        case WindowEvent::Kind::Other: return false;
    }
    return false;
}

// ---- saves -------------------------------------------------------------------

void MainWindow::request_save() {
    // One pending write is enough, since it saves whatever the slots hold when it runs. Without a
    // state folder no save is started at all.
    if (!state_.window_state_folder() || save_scheduled_) return;
    const auto now = windows_.now();
    // The first save has no predecessor and is written at once. After a write at 0 ms, an event at
    // 200 ms schedules one for 500 ms, and events in between add nothing.
    if (!last_save_ || now - *last_save_ >= kMinSaveSpacing) {
        write_coalesced_save();
        return;
    }
    // The write waits for its turn and then takes the latest geometry.
    save_scheduled_ = true;
    // Rounded up to whole milliseconds, so the timer is never set shorter than the remaining
    // spacing: 299.4 ms left becomes 300.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*last_save_ + kMinSaveSpacing - now);
    windows_.run_after(wait, [this] {
        // Cleared before the write, so that later events can schedule a save again.
        save_scheduled_ = false;
        write_coalesced_save();
    });
}

void MainWindow::write_coalesced_save() {
    // Stamped for every caller, so a save made by a hide or a restore also delays the next one
    // asked for by an event.
    last_save_ = windows_.now();
    state_.save_window_state();
}

// ---- hide and show -------------------------------------------------------------

void MainWindow::minimize_to_tray() {
    if (windows_.exists(kMain)) {
        const double scale = scale_factor_or_fallback(windows_, kMain);
        // The geometry is taken before the window is unmaximized and hidden below. In compact form
        // nothing is taken, which leaves the last large geometry in place for the restore.
        if (is_large_form(kMain)) {
            if (auto size = windows_.inner_size(kMain)) {
                remember_large_geometry(*size, scale);
                write_coalesced_save();
            }
        }
    }
    (void)pill_.open_floating_pill();
    // A restore in progress reads this flag at each of its steps and stops there. Both flags are
    // set even when there is no main window.
    set_main_hidden_by_user(true);
    set_window_transition_active(false);
    if (!windows_.exists(kMain)) return;
    (void)windows_.leave_fullscreen(kMain);
    (void)windows_.unmaximize(kMain);
    (void)windows_.hide(kMain);
    events_.emit("main-window-hidden", nullptr);
    app::print_out("[WINDOW] Fenêtre principale masquée (tray)");
}

void MainWindow::show_main_window() {
    set_main_hidden_by_user(false);
    if (!windows_.exists(kMain)) return;
    // A window that isn't large, or whose size can't be read, goes through the restore once a
    // large size is known. The restore shows the window and emits the event itself, hence the
    // return.
    if (state_.large_size_slot.get() && !is_large_form(kMain)) {
        // The callback does nothing but must be callable, because end_restore calls it without a
        // check.
        exit_compact_mode([] {});
        return;
    }
    (void)windows_.unmaximize(kMain);
    (void)windows_.show(kMain);
    (void)windows_.focus(kMain);
    events_.emit("main-window-shown", nullptr);
}

void MainWindow::toggle_main_window() {
    if (!windows_.exists(kMain)) return;
    const auto visible = windows_.is_visible(kMain);
    if (visible && *visible) minimize_to_tray();
    else show_main_window();
}

bool MainWindow::main_window_in_front() { return windows_.exists(kMain) && windows_.is_in_front(kMain); }

void MainWindow::apply_main_window_close(std::function<void()> done) {
    wait_for_transition_then_hide(0, std::move(done));
}

void MainWindow::wait_for_transition_then_hide(int step, std::function<void()> done) {
    // Polls every 10 ms instead of blocking, since the restore needs the same loop to advance.
    // After 60 steps (600 ms) the hide goes ahead anyway.
    if (window_transition_active() && step < kMaxCloseWaitSteps) {
        windows_.run_after(kRestoreStep, [this, step, done = std::move(done)]() mutable {
            wait_for_transition_then_hide(step + 1, std::move(done));
        });
        return;
    }
    set_window_transition_active(false);
    minimize_to_tray();
    done();
}

// ---- compact mode ------------------------------------------------------------

void MainWindow::exit_compact_mode(std::function<void()> done) {
    if (restore_running_) {
        // Queued requests go straight to begin_restore when their turn comes, each with its own
        // callback.
        waiting_restores_.push_back([this, done = std::move(done)]() mutable { begin_restore(std::move(done)); });
        return;
    }
    begin_restore(std::move(done));
}

void MainWindow::begin_restore(std::function<void()> done) {
    // Must be cleared first: a flag left from an earlier hide to the tray would cancel this
    // restore at its first step.
    set_main_hidden_by_user(false);
    if (!windows_.exists(kMain)) {
        restore_running_ = true;
        // With no window the restore ends at once, but still through end_restore, so that the
        // callback runs and waiting restores get their turn.
        end_restore(std::move(done));
        return;
    }
    restore_running_ = true;
    // Set before the window is touched, so that the resizes and moves caused below aren't
    // remembered as the user's.
    set_window_transition_active(true);
    (void)windows_.hide(kMain);
    (void)windows_.set_decorations(kMain, true);
    (void)windows_.set_always_on_top(kMain, false);
    (void)windows_.set_resizable(kMain, true);

    // The saved physical size is converted with the scale it was saved at, not the present one.
    // 2400x1700 at scale 2 gives 1200x850 logical; 1000x700 at scale 2 gives 500x350 and is raised
    // to 900x600. With nothing remembered, 1200x850 is used.
    const auto remembered = state_.large_size_slot.get();
    const double remembered_scale = state_.large_scale_slot.get().value_or(kFallbackScaleFactor);
    LogicalSize target = kDefaultLargeSize;
    if (remembered)
        target = {std::max(to_logical(remembered->width, remembered_scale), kSmallestLargeSize.width),
                  std::max(to_logical(remembered->height, remembered_scale), kSmallestLargeSize.height)};
    app::print_out(fmt::format("[WINDOW] Restore taille : {:.0f}×{:.0f} logique (depuis {} phys @ scale {:.2f})",
                               target.width, target.height, debug_form(remembered), remembered_scale));
    (void)windows_.set_logical_size(kMain, target);

    // Placement works in physical pixels, so the target is converted with the window's present
    // scale, which may differ from the remembered one.
    const double scale = scale_factor_or_fallback(windows_, kMain);
    place_restored_window({physical_estimate(target.width, scale), physical_estimate(target.height, scale)});
    restore_wait_before_emit(0, std::move(done));
}

void MainWindow::place_restored_window(PhysicalSize estimate) {
    // The remembered position is used only if some monitor still holds enough of the window there.
    // Otherwise, for example after a screen was unplugged, the window is centred.
    if (const auto position = state_.large_position_slot.get()) {
        const auto monitors = windows_.monitors();
        if (const auto monitor = monitors ? monitor_holding(*monitors, *position, estimate) : std::nullopt) {
            (void)windows_.set_position(kMain, *position);
            app::print_out(fmt::format("[WINDOW] Grande fenêtre restaurée pos ({},{}) sur monitor pos ({},{})",
                                       position->x, position->y, monitor->x, monitor->y));
            return;
        }
        app::print_out(
            fmt::format("[WINDOW] Position sauvegardée ({},{}) hors écran — centrage", position->x, position->y));
    }
    std::optional<MonitorArea> monitor;
    // Two tests each time: the query may fail, or succeed without naming a monitor. The primary
    // monitor is the second choice, and with neither the window stays where it is.
    if (auto current = windows_.current_monitor(kMain); current && *current) monitor = *current;
    else if (auto primary = windows_.primary_monitor(); primary && *primary) monitor = *primary;
    if (!monitor) return;
    // Signed 64-bit arithmetic lets the margin go negative for a window larger than the monitor.
    // 1200x850 on a 1920x1080 monitor at (0,0) lands at (360,115).
    const PhysicalPosition centred{
        saturate_i32(monitor->x + (std::int64_t{monitor->width} - std::int64_t{estimate.width}) / 2),
        saturate_i32(monitor->y + (std::int64_t{monitor->height} - std::int64_t{estimate.height}) / 2)};
    (void)windows_.set_position(kMain, centred);
    app::print_out(fmt::format("[WINDOW] Grande fenêtre centrée sur monitor pos ({},{}) size {}x{}", monitor->x,
                               monitor->y, monitor->width, monitor->height));
}

void MainWindow::restore_wait_before_emit(int step, std::function<void()> done) {
    // Checked on every step, so a hide to the tray takes effect within about one step. The
    // callback still runs on a cancelled restore.
    if (main_hidden_by_user()) {
        set_window_transition_active(false);
        app::print_out("[WINDOW] exit_compact_mode annulé avant emit (fermeture utilisateur)");
        end_restore(std::move(done));
        return;
    }
    // Steps 0 to 7 each wait 10 ms, and step 8 emits, 80 ms after the start.
    if (step < kStepsBeforeEmit) {
        windows_.run_after(kRestoreStep, [this, step, done = std::move(done)]() mutable {
            restore_wait_before_emit(step + 1, std::move(done));
        });
        return;
    }
    events_.emit("compact-mode-changed", false);
    restore_wait_before_show(0, std::move(done));
}

void MainWindow::restore_wait_before_show(int step, std::function<void()> done) {
    if (main_hidden_by_user()) {
        set_window_transition_active(false);
        app::print_out("[WINDOW] exit_compact_mode annulé avant show (fermeture utilisateur)");
        end_restore(std::move(done));
        return;
    }
    // Counts from 0 again: twelve more waits of 10 ms give the page 120 ms between the event and
    // the show.
    if (step < kStepsBeforeShow) {
        windows_.run_after(kRestoreStep, [this, step, done = std::move(done)]() mutable {
            restore_wait_before_show(step + 1, std::move(done));
        });
        return;
    }
    // Cleared before the show, so that resizes and moves from then on are remembered again.
    set_window_transition_active(false);
    if (main_hidden_by_user()) {
        app::print_out("[WINDOW] exit_compact_mode : show ignoré (fenêtre masquée par l'utilisateur)");
        end_restore(std::move(done));
        return;
    }
    (void)windows_.show(kMain);
    (void)windows_.focus(kMain);
    events_.emit("main-window-shown", nullptr);
    write_coalesced_save();
    end_restore(std::move(done));
}

void MainWindow::end_restore(std::function<void()> done) {
    restore_running_ = false;
    done();
    if (waiting_restores_.empty()) return;
    // Taken out of the queue before it runs, because a restore without a window reaches
    // end_restore again inside this call and takes the next entry itself.
    auto next = std::move(waiting_restores_.front());
    waiting_restores_.pop_front();
    next();
}

WindowResult<void> MainWindow::enter_compact_mode() {
    // A switched-off pill counts as success, not as an error. The main window isn't touched in
    // either case.
    if (!preferences_.load().floating_pill_enabled) return {};
    return pill_.open_floating_pill();
}

WindowResult<void> MainWindow::start_window_drag() {
    if (!windows_.exists(kMain)) return {};
    if (auto dragging = windows_.start_dragging(kMain); !dragging)
        return std::unexpected("start_dragging KO: " + dragging.error());
    return {};
}

void MainWindow::save_large_window_state() {
    if (!windows_.exists(kMain)) return;
    const auto size = windows_.inner_size(kMain);
    // Compared in physical pixels, unlike is_large_form: 400 is refused and 401 accepted, whatever
    // the scale.
    if (!size || size->width < kSaveLargeStateMinPhysicalWidth) return;
    remember_large_geometry(*size, scale_factor_or_fallback(windows_, kMain));
}

}  // namespace vantrel::desktop
