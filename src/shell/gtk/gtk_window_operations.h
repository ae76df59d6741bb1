#pragma once
// The window operations on GTK 3 over GDK's X11 backend: the windows of the
// page bridge's registry, found by label at every call. Physical pixels are
// GTK's logical ones times the window's integer scale factor
// (gtk_widget_get_scale_factor); the outer position and size are the
// frame's, the window manager's decorations included
// (gdk_window_get_frame_extents). GTK places windows in logical pixels: a
// physical position is rounded to the nearest logical one.
//
// Owns the floating pill's web window once created. GTK thread only.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include <gtk/gtk.h>

#include "desktop/window_operations.h"
#include "shell/bridge/page_bridge.h"
#include "shell/gtk/web_window.h"

namespace vantrel::shell {

class GtkWindowOperations final : public desktop::WindowOperations {
public:
    // The pill's page shares the main view's web process.
    GtkWindowOperations(PageBridge& bridge, WebKitWebView* main_view, Automation automation);
    ~GtkWindowOperations() override;

    bool exists(std::string_view label) override;
    desktop::WindowResult<double> scale_factor(std::string_view label) override;
    desktop::WindowResult<desktop::PhysicalSize> inner_size(std::string_view label) override;
    desktop::WindowResult<desktop::PhysicalSize> outer_size(std::string_view label) override;
    desktop::WindowResult<desktop::PhysicalPosition> outer_position(std::string_view label) override;
    desktop::WindowResult<bool> is_visible(std::string_view label) override;
    bool is_in_front(std::string_view label) override;
    desktop::WindowResult<std::vector<desktop::MonitorArea>> monitors() override;
    desktop::WindowResult<std::optional<desktop::MonitorArea>> current_monitor(std::string_view label) override;
    desktop::WindowResult<std::optional<desktop::MonitorArea>> primary_monitor() override;
    desktop::WindowResult<void> set_logical_size(std::string_view label, desktop::LogicalSize size) override;
    desktop::WindowResult<void> set_position(std::string_view label, desktop::PhysicalPosition position) override;
    desktop::WindowResult<void> show(std::string_view label) override;
    desktop::WindowResult<void> hide(std::string_view label) override;
    desktop::WindowResult<void> focus(std::string_view label) override;
    desktop::WindowResult<void> unminimize(std::string_view label) override;
    desktop::WindowResult<void> unmaximize(std::string_view label) override;
    desktop::WindowResult<void> leave_fullscreen(std::string_view label) override;
    desktop::WindowResult<void> set_decorations(std::string_view label, bool decorated) override;
    desktop::WindowResult<void> set_always_on_top(std::string_view label, bool on_top) override;
    desktop::WindowResult<void> set_resizable(std::string_view label, bool resizable) override;
    desktop::WindowResult<void> start_dragging(std::string_view label) override;
    desktop::WindowResult<void> create_floating_pill() override;
    desktop::WindowResult<void> close(std::string_view label) override;
    void run_after(std::chrono::milliseconds delay, std::function<void()> step) override;
    std::chrono::steady_clock::time_point now() override;

    // Runs once the pill's window exists (to follow its events).
    void on_pill_created(std::function<void(GtkWindow*)> created) { pill_created_ = std::move(created); }

private:
    GtkWindow* find(std::string_view label);

    PageBridge& bridge_;
    WebKitWebView* main_view_;
    Automation automation_;
    std::unique_ptr<WebWindow> pill_;
    std::vector<std::unique_ptr<WebWindow>> closing_;  // closed, destroyed on the next idle turn
    std::function<void(GtkWindow*)> pill_created_;
    std::set<guint> pending_steps_;
    guint disposal_source_ = 0;
    GtkWindow* fixed_size_window_ = nullptr;
    // Where each hidden window goes when it is shown (logical pixels): the
    // position asked for while it was hidden, else where it was at its hide.
    std::map<GtkWindow*, std::pair<int, int>> positions_for_show_;
};

}  // namespace vantrel::shell
