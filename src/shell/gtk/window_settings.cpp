/*
 * Applies a settings record to a GTK window and its web view in one pass. Size limits and the icon
 * have their own helpers, because both can turn out to be nothing to set; the rest maps almost one
 * to one onto GTK and WebKit calls.
 */
#include "shell/gtk/window_settings.h"

namespace vantrel::shell {
namespace {

void set_size_limits(GtkWindow* window, const config::MainWindowSettings& settings) {
    GdkGeometry geometry{};
    int hints = 0;
    // One hint covers both dimensions, so a missing one gets a value that does not limit: a
    // minimum width of 800 alone gives 800 × 0.
    if (settings.min_width || settings.min_height) {
        geometry.min_width = static_cast<int>(settings.min_width.value_or(0));
        geometry.min_height = static_cast<int>(settings.min_height.value_or(0));
        hints |= GDK_HINT_MIN_SIZE;
    }
    // The neutral value is the largest int here, since 0 would be a real maximum: a width of 1200
    // alone gives 1200 × G_MAXINT.
    if (settings.max_width || settings.max_height) {
        geometry.max_width = static_cast<int>(settings.max_width.value_or(G_MAXINT));
        geometry.max_height = static_cast<int>(settings.max_height.value_or(G_MAXINT));
        hints |= GDK_HINT_MAX_SIZE;
    }
    if (hints != 0) gtk_window_set_geometry_hints(window, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
}

void set_icon(GtkWindow* window, std::span<const std::uint8_t> icon) {
    constexpr int kSize = config::kWindowIconSize;
    // The pixbuf is given no buffer length, so a shorter span would be read past its end. At 16 ×
    // 16 the size must be 16 * 16 * 4 = 1024 bytes; any other leaves the icon unset.
    if (icon.size() != static_cast<std::size_t>(kSize * kSize * 4)) return;
    // The pixels are the program's own fixed data: referenced, not copied.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.data(), GDK_COLORSPACE_RGB, TRUE, 8, kSize, kSize, kSize * 4,
                                                 nullptr, nullptr);
    gtk_window_set_icon(window, pixbuf);
    // Drops our reference; the window keeps its own.
    g_object_unref(pixbuf);
}

}  // namespace

void apply_window_settings(GtkWindow* window, WebKitWebView* view, const config::MainWindowSettings& settings,
                           std::span<const std::uint8_t> icon) {
    gtk_window_set_title(window, settings.title.c_str());
    gtk_window_set_default_size(window, static_cast<int>(settings.width), static_cast<int>(settings.height));
    set_size_limits(window, settings);
    gtk_window_set_resizable(window, settings.resizable);
    gtk_window_set_decorated(window, settings.decorations);
    gtk_window_set_deletable(window, settings.closable);
    gtk_window_set_position(window, settings.center ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
    // A position needs both coordinates; x or y alone is ignored.
    if (settings.x && settings.y) gtk_window_move(window, static_cast<int>(*settings.x), static_cast<int>(*settings.y));
    gtk_window_set_keep_above(window, settings.always_on_top);
    gtk_window_set_skip_taskbar_hint(window, settings.skip_taskbar);
    gtk_window_set_accept_focus(window, settings.focus);
    if (settings.maximized) gtk_window_maximize(window);
    if (settings.fullscreen) gtk_window_fullscreen(window);
    // GDK takes channels from 0 to 1: 255 becomes 1.0 and 51 becomes 0.2.
    const GdkRGBA background{settings.background_color.red / 255.0, settings.background_color.green / 255.0,
                             settings.background_color.blue / 255.0, settings.background_color.alpha / 255.0};
    webkit_web_view_set_background_color(view, &background);
    // When unset, the view keeps the developer-tools choice it already has.
    if (settings.devtools) {
        WebKitSettings* view_settings = webkit_web_view_get_settings(view);
        webkit_settings_set_enable_developer_extras(view_settings, *settings.devtools);
    }
    // Scripts are only ever turned off here; otherwise the view's setting stays.
    if (settings.javascript_disabled) webkit_settings_set_enable_javascript(webkit_web_view_get_settings(view), FALSE);
    set_icon(window, icon);
}

}  // namespace vantrel::shell
