#pragma once
// What the tray, the shortcuts and the notices do to the main window: the
// main window's own operations (showing it through the restore from compact
// mode, hiding it to the tray with the floating pill), and the immediate
// quit. GTK thread only, except main_window_in_front, which any thread may
// ask.

#include <functional>

#include "desktop/main_window.h"
#include "desktop/main_window_operations.h"
#include "desktop/window_operations.h"
#include "shell/gtk/window_registry.h"

namespace vantrel::shell {

class GtkMainWindow final : public desktop::MainWindowOperations {
public:
    // Made on the GTK thread. `quit_process` ends the process at once.
    GtkMainWindow(desktop::MainWindow& main_window, desktop::WindowOperations& windows,
                  std::function<void(int)> quit_process);
    ~GtkMainWindow() override;
    GtkMainWindow(const GtkMainWindow&) = delete;
    GtkMainWindow& operator=(const GtkMainWindow&) = delete;

    void show_main_window() override;
    void minimize_to_tray() override;
    void enter_compact_mode() override;
    void toggle_main_window() override;
    // From another thread the question goes to the GTK thread; an answer
    // that does not come within a second counts as false.
    bool main_window_in_front() override;
    void quit_process(int exit_code) override;

private:
    desktop::MainWindow& main_window_;
    desktop::WindowOperations& windows_;
    std::function<void(int)> quit_process_;
};

// The answer of the GtkMainWindow that exists now; false while there is none.
// Any thread.
bool main_window_in_front_from_any_thread();

}  // namespace vantrel::shell
