#pragma once
// The main window ("main") that hosts the page: what its window events do,
// hiding it to the tray (the floating pill comes up instead), showing it
// again, the close box, and compact mode, the narrow form the window can
// take, which the restore turns back into the large form with its
// remembered size and position. Windows' thread only.
//
// The window is in its large form when its inner width is more than 300
// logical px; only geometry of the large form is remembered (in the
// WindowStateStore). Saves that window events ask for are spaced at least
// 500 ms apart, the last one always written, so that dragging the window
// costs a few writes instead of one per event.
//
// The restore hides the window, resizes and places it, emits
// "compact-mode-changed" (false) 80 ms later and shows it 120 ms after
// that, in timed steps of 10 ms that leave the main loop running: a hide to
// the tray meanwhile cancels it. Restores asked for while one runs follow it
// in turn.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string_view>

#include "app/event_sink.h"
#include "desktop/floating_pill.h"
#include "desktop/window_operations.h"
#include "desktop/window_state.h"

namespace vantrel::desktop {

inline constexpr double kLargeFormMinLogicalWidth = 300;  // strictly more is large
inline constexpr std::uint32_t kSaveLargeStateMinPhysicalWidth = 401;
inline constexpr LogicalSize kDefaultLargeSize{1200, 850};
inline constexpr LogicalSize kSmallestLargeSize{900, 600};
inline constexpr std::int32_t kOnScreenMargin = 100;
inline constexpr std::chrono::milliseconds kRestoreStep{10};
inline constexpr int kStepsBeforeEmit = 8, kStepsBeforeShow = 12;
inline constexpr int kMaxCloseWaitSteps = 60;
inline constexpr std::chrono::milliseconds kMinSaveSpacing{500};

struct WindowEvent {
    enum class Kind { Resized, Moved, CloseRequested, Other };
    Kind kind = Kind::Other;
    // Resized: the new physical inner size; Moved: the new physical outer
    // position.
    PhysicalSize size;
    PhysicalPosition position;
};

struct MainWindowServices {
    // Ends the process with this exit code (the close box of an idle window).
    std::function<void(int exit_code)> quit_process;
};

class MainWindow {
public:
    MainWindow(WindowOperations& windows, WindowStateStore& state, FloatingPill& pill, PreferencesAccess preferences,
               EventSink& events, MainWindowServices services);
    // A save still waiting for its turn is handed to the writer.
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // Every event of every window. True when the event was a close request
    // that must not close the window. The close box of the main window
    // hides it to the tray when the preference close_to_tray is on and a
    // tray host shows the icon; otherwise it quits, or, while a mounted
    // page records, hands the question to the page.
    bool handle_window_event(std::string_view label, const WindowEvent& event);

    // Hides the main window (from either form) and shows the floating pill.
    void minimize_to_tray();
    // Shows the main window, through the restore when it is compact and a
    // large size is remembered.
    void show_main_window();
    // The tray icon's click and the show/hide shortcut: hides a visible
    // main window, shows one that is not (or whose visibility is unknown).
    void toggle_main_window();
    // Shown, focused and not minimised.
    bool main_window_in_front();

    // Keeps the application in the tray once a restore in progress is done
    // (at most 600 ms); `done` runs when the window is hidden.
    void apply_main_window_close(std::function<void()> done);
    // The restore from compact mode; `done` runs when it has ended, shown
    // or cancelled.
    void exit_compact_mode(std::function<void()> done);
    // Shows the floating pill when the preferences allow it.
    WindowResult<void> enter_compact_mode();
    // "start_dragging KO: {}" when the drag cannot start.
    WindowResult<void> start_window_drag();
    // Remembers the main window's geometry (when at least 401 px wide)
    // without writing the file.
    void save_large_window_state();

private:
    bool is_large_form(std::string_view label);
    void remember_large_geometry(PhysicalSize size, double scale);
    void request_save();
    void write_coalesced_save();

    void begin_restore(std::function<void()> done);
    void restore_wait_before_emit(int step, std::function<void()> done);
    void restore_wait_before_show(int step, std::function<void()> done);
    void end_restore(std::function<void()> done);
    void wait_for_transition_then_hide(int step, std::function<void()> done);
    void place_restored_window(PhysicalSize estimate);

    WindowOperations& windows_;
    WindowStateStore& state_;
    FloatingPill& pill_;
    PreferencesAccess preferences_;
    EventSink& events_;
    MainWindowServices services_;

    bool restore_running_ = false;
    std::deque<std::function<void()>> waiting_restores_;
    std::optional<std::chrono::steady_clock::time_point> last_save_;
    bool save_scheduled_ = false;
};

}  // namespace vantrel::desktop
