#pragma once
// What the tray, the global shortcuts and the notices ask of the main window
// and of the process. The desktop shell implements it over its windows; tests
// use a recording stand-in. Every operation is a no-op when there is no main
// window.

namespace vantrel::desktop {

class MainWindowOperations {
public:
    virtual ~MainWindowOperations() = default;

    virtual void show_main_window() = 0;
    virtual void minimize_to_tray() = 0;
    virtual void enter_compact_mode() = 0;
    // Hides a visible main window, shows one that is not (or whose
    // visibility cannot be read: asked to be seen, it is shown).
    virtual void toggle_main_window() = 0;
    // Visible, focused and not minimised.
    virtual bool main_window_in_front() = 0;
    // Ends the process at once with `exit_code`; no recording is stopped.
    virtual void quit_process(int exit_code) = 0;
};

}  // namespace vantrel::desktop
