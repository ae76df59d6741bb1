#pragma once
// Keeps a view's page on the application origin: the top frame never leaves
// it (a navigation elsewhere is refused, at the latest when its response
// comes), frames load only what the content-security policy admits, and a
// request for a new window never makes a view (links to outside pages reach
// the desktop's opener through the shell plug-in's page script, before any
// such request).

#include <webkit2/webkit2.h>

namespace vantrel::shell {

void keep_on_app_origin(WebKitWebView* view);

}  // namespace vantrel::shell
