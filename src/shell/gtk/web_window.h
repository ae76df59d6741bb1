#pragma once
// A GTK window holding one WebKitGTK view whose page is served from the
// application's own URL scheme (shell/bridge/app_scheme.h). Each view has its own
// user-content manager, with the bridge script in its top frame and the
// handler of the page's calls: a call's window label is the window's, never
// anything the page sends. The view stays on the application origin and
// receives every event of the program.

#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/bridge/page_bridge.h"

namespace vantrel::shell {

// Whether a WebDriver session drives the view (a test build started for
// automation).
enum class Automation { Off, On };

struct WebWindowOptions {
    Automation automation = Automation::Off;
    // A view to share a web process with (the floating window's page runs
    // beside the main one's); none for the main window.
    WebKitWebView* related_view = nullptr;
};

class WebWindow {
public:
    WebWindow(std::string label, PageBridge& bridge, WebWindowOptions options = {});
    ~WebWindow();
    WebWindow(const WebWindow&) = delete;
    WebWindow& operator=(const WebWindow&) = delete;

    void load(const std::string& uri);
    void show();
    GtkWindow* window() const { return window_; }
    WebKitWebView* view() const { return view_; }
    const std::string& label() const { return label_; }

private:
    static gboolean on_invoke(WebKitUserContentManager* manager, JSCValue* message, WebKitScriptMessageReply* reply,
                              gpointer self);
    void handle_invoke(JSCValue* message, WebKitScriptMessageReply* reply);
    static gboolean on_button_press(GtkWidget* widget, GdkEventButton* event, gpointer self);

    std::string label_;
    PageBridge& bridge_;
    GtkWindow* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    WebKitUserContentManager* content_ = nullptr;
};

}  // namespace vantrel::shell
