#pragma once
// The program's icon in the notification area: a StatusNotifierItem through
// libayatana-appindicator, whose menu the desktop's tray host shows. The host
// opens the menu on a click; a middle click (the item's secondary
// activation) shows or hides the main window. The indicator takes an image
// file, so the icon's pixels are written as PNG into a private folder of
// this run under $XDG_RUNTIME_DIR.
//
// Without a tray host on the session bus (stock GNOME has none) the icon
// simply does not show; it appears once a host starts. GTK thread only.

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include "desktop/main_window_operations.h"
#include "desktop/tray_menu.h"
#include "platform/runtime_folder.h"

namespace vantrel::shell {

class TrayIcon final : public desktop::TrayMenuHost {
public:
    // `icon_rgba`: 16 × 16 RGBA pixels. The error says what failed.
    static std::expected<std::unique_ptr<TrayIcon>, std::string> create(std::span<const std::uint8_t> icon_rgba,
                                                                        const desktop::TrayMenu& menu,
                                                                        desktop::MainWindowOperations& windows);
    ~TrayIcon() override;
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    std::expected<void, std::string> replace_menu(const desktop::TrayMenu& menu) override;

private:
    TrayIcon(platform::RuntimeFolder folder, AppIndicator* indicator, desktop::MainWindowOperations& windows);
    GtkWidget* build_menu(const desktop::TrayMenu& menu, GtkWidget*& show_item);

    platform::RuntimeFolder folder_;
    AppIndicator* indicator_ = nullptr;
    GtkWidget* menu_ = nullptr;  // our own reference
    desktop::MainWindowOperations& windows_;
};

// The start-up's tray: the icon with the idle menu, or none when the
// program has no icon (one line on the standard error). Prints
// "✅ System tray installé" on success, or "[TRAY] setup_system_tray
// échoué : {}" and goes on without a tray.
std::unique_ptr<TrayIcon> setup_system_tray(std::span<const std::uint8_t> icon_rgba,
                                            desktop::MainWindowOperations& windows);

}  // namespace vantrel::shell
