#pragma once
// Follows the web process behind a view's page: when it dies, one line on
// the standard error and in the daily log, then the page is loaded again;
// a second death within 30 s shows a native notice instead of reloading.
// GTK thread only; lives as long as the view.

#include <memory>
#include <string>

#include <webkit2/webkit2.h>

#include "desktop/web_process_deaths.h"
#include "platform/notifications.h"

namespace vantrel::shell {

class WebProcessWatch {
public:
    WebProcessWatch(WebKitWebView* view, std::string label, std::shared_ptr<platform::Notifier> notifier);
    ~WebProcessWatch();
    WebProcessWatch(const WebProcessWatch&) = delete;
    WebProcessWatch& operator=(const WebProcessWatch&) = delete;

private:
    static void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self);
    void handle_death(WebKitWebProcessTerminationReason reason);

    WebKitWebView* view_;
    std::string label_;
    std::shared_ptr<platform::Notifier> notifier_;
    desktop::WebProcessDeaths deaths_;
};

}  // namespace vantrel::shell
