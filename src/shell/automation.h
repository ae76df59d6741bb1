#pragma once
// Lets a WebDriver session (WebKitWebDriver, browser name "Vantrel") drive
// the program: the session's new window is the main view, and closing it
// ends the program. Test builds only.

#include <webkit2/webkit2.h>

namespace vantrel::shell {

void allow_automation(WebKitWebView* main_view);

}  // namespace vantrel::shell
