#pragma once
// Gives a window and its view the main window's settings: title, size,
// minimum (and maximum) size as geometry hints the window manager keeps,
// decorations, the background the view shows before its page paints, and
// the default window icon. Called before the view's first load.

#include <cstdint>
#include <span>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "config/app_context.h"

namespace vantrel::shell {

// `icon` is 16 × 16 RGBA pixels that outlive the window.
void apply_window_settings(GtkWindow* window, WebKitWebView* view, const config::MainWindowSettings& settings,
                           std::span<const std::uint8_t> icon);

}  // namespace vantrel::shell
