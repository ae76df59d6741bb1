#pragma once
// The tray icon's menu and what its entries do. The menu is plain data: the
// desktop shell turns it into the icon's native menu, and replaces that menu
// whole whenever the page reports a change of its recording state.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/main_window_operations.h"

namespace vantrel::desktop {

// The id of the program's one tray icon.
inline constexpr std::string_view kTrayIconId = "main";

struct TrayMenuEntry {
    bool separator = false;
    std::string id;     // empty for a separator
    std::string label;  // French, no accelerator
    bool enabled = true;

    friend bool operator==(const TrayMenuEntry&, const TrayMenuEntry&) = default;
};

using TrayMenu = std::vector<TrayMenuEntry>;

// The ten entries: show, hide, widget, a separator, start_rec, pause_rec,
// resume_rec, stop_rec, a separator, quit; the recording entries enabled by
// `recording` and `paused`.
TrayMenu build_tray_menu(bool recording, bool paused);

// The tray icon whose menu is replaced (the desktop shell's).
class TrayMenuHost {
public:
    virtual ~TrayMenuHost() = default;
    // Puts `menu` in place of the icon's menu; the error leaves the old one.
    virtual std::expected<void, std::string> replace_menu(const TrayMenu& menu) = 0;
};

// What a choice in the menu does, by the entry's id. The recording entries
// only tell the page (through events); "quit" ends the process with exit
// code 0 at once. An unknown id prints one line and does nothing else.
void handle_tray_menu_event(std::string_view id, MainWindowOperations& windows);

}  // namespace vantrel::desktop
