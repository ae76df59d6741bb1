#pragma once
// A GTK window holding one WebKitGTK view whose page is served from the
// application's own URL scheme (shell/app_scheme.h) and reaches the native
// side through the invoke bridge: the page posts {cmd, args} and gets exactly
// one reply, whose objects keep their members in the order the native side
// wrote them.

#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "commands/dispatcher.h"
#include "shell/app_scheme.h"

namespace vantrel::shell {

// Whether a WebDriver session drives the view (the program was started for
// automation).
enum class Automation { Off, On };

class WebWindow {
public:
    WebWindow(std::string label, const commands::CommandDispatcher& dispatcher, Automation automation = Automation::Off);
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

    std::string label_;
    const commands::CommandDispatcher& dispatcher_;
    GtkWindow* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    WebKitUserContentManager* content_ = nullptr;
};

}  // namespace vantrel::shell
