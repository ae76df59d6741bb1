#pragma once
// What the tray, the global shortcuts and the notices ask of the main window
// and of the process. The desktop shell implements it over its windows; tests
// use a recording stand-in. Every operation is a no-op when there is no main
// window.

#include <optional>

namespace vantrel::desktop {

class MainWindowOperations {
public:
    virtual ~MainWindowOperations() = default;

    virtual void show_main_window() = 0;
    virtual void minimize_to_tray() = 0;
    virtual void enter_compact_mode() = 0;
    // Whether the main window is visible; none when there is no main window.
    virtual std::optional<bool> main_window_visible() = 0;
    // Visible, focused and not minimised.
    virtual bool main_window_in_front() = 0;
    // Ends the process at once with `exit_code`; no recording is stopped.
    virtual void quit_process(int exit_code) = 0;
};

// The main window hidden when it is visible, shown otherwise; nothing
// without a main window.
void toggle_main_window(MainWindowOperations& windows);

}  // namespace vantrel::desktop
