#include "shell/gtk/tray_icon.h"

#include <fmt/format.h>
#include <libdbusmenu-gtk/parser.h>

#include "app/console.h"
#include "desktop/window_flags.h"
#include "shell/program_icon.h"

namespace vantrel::shell {
namespace {

constexpr const char* kIconName = "vantrel-tray";
constexpr const char* kIndicatorId = "vantrel";
// The item's title: what the tray host names the icon by, and what hosts
// show on hover (the indicator library exports no tooltip of its own). Set
// once a host shows the item: without a host the library's fallback icon
// would take it as the name of a window of its own, a second "Vantrel"
// beside the main window for whatever finds windows by their names.
constexpr const char* kIndicatorTitle = "Vantrel";

const char* entry_id(gpointer object) {
    return static_cast<const char*>(g_object_get_data(G_OBJECT(object), "vantrel-id"));
}

// A choice in the menu as the tray host shows it: the host sends "clicked"
// for the item over com.canonical.dbusmenu. It is taken here, so that the
// GTK item's own activation means something else (below).
gboolean on_host_menu_event(DbusmenuMenuitem* item, const gchar* name, GVariant*, guint, gpointer windows) {
    try {
        if (g_strcmp0(name, "clicked") != 0) return FALSE;
        if (const char* id = entry_id(item))
            desktop::handle_tray_menu_event(id, *static_cast<desktop::MainWindowOperations*>(windows));
    } catch (...) {
    }
    return TRUE;
}

// The GTK item activated. With an input event behind it, a choice in a menu
// GTK shows itself (the indicator's fallback icon). Without one, on the
// "show" entry, the item's secondary activation (a middle click on the
// icon), which toggles the main window.
void on_item_activate(GtkMenuItem* item, gpointer windows) {
    try {
        auto& operations = *static_cast<desktop::MainWindowOperations*>(windows);
        const char* id = entry_id(item);
        if (!id) return;
        GdkEvent* event = gtk_get_current_event();
        const bool from_input = event != nullptr;
        if (event) gdk_event_free(event);
        if (!from_input && g_strcmp0(id, "show") == 0) operations.toggle_main_window();
        else desktop::handle_tray_menu_event(id, operations);
    } catch (...) {
    }
}

void on_connection_changed(AppIndicator* indicator, gboolean connected, gpointer) {
    try {
        desktop::set_tray_host_present(connected);
        if (connected) app_indicator_set_title(indicator, kIndicatorTitle);
        if (connected) app::print_out("[TRAY] icône affichée par la zone de notification");
        else app::print_err("[TRAY] pas de zone de notification (StatusNotifier) sur le bus — icône non affichée");
    } catch (...) {
    }
}

}  // namespace

std::expected<std::unique_ptr<TrayIcon>, std::string> TrayIcon::create(std::span<const std::uint8_t> icon_rgba,
                                                                       const desktop::TrayMenu& menu,
                                                                       desktop::MainWindowOperations& windows) {
    auto png = program_icon_png(icon_rgba);
    if (!png) return std::unexpected(std::move(png.error()));
    auto folder = platform::RuntimeFolder::create("vantrel-tray-");
    if (!folder) return std::unexpected(std::move(folder.error()));
    if (auto written = folder->write_file(std::string(kIconName) + ".png", *png); !written)
        return std::unexpected(std::move(written.error()));
    // The icon by its full path, not a name in an added theme folder: with
    // no tray host the indicator's fallback reads past the end of the icon
    // theme's search path when it was given one.
    const std::string icon_file = (folder->path() / (std::string(kIconName) + ".png")).string();
    AppIndicator* indicator = app_indicator_new(kIndicatorId, icon_file.c_str(),
                                                APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (!indicator) return std::unexpected(std::string("cannot create the tray indicator"));
    std::unique_ptr<TrayIcon> tray(new TrayIcon(std::move(*folder), indicator, windows));
    g_signal_connect(indicator, APP_INDICATOR_SIGNAL_CONNECTION_CHANGED, G_CALLBACK(on_connection_changed), nullptr);
    if (auto set = tray->replace_menu(menu); !set) return std::unexpected(std::move(set.error()));
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    return tray;
}

TrayIcon::TrayIcon(platform::RuntimeFolder folder, AppIndicator* indicator, desktop::MainWindowOperations& windows)
    : folder_(std::move(folder)), indicator_(indicator), windows_(windows) {}

TrayIcon::~TrayIcon() {
    g_signal_handlers_disconnect_by_func(indicator_, reinterpret_cast<gpointer>(on_connection_changed), nullptr);
    g_object_unref(indicator_);
    if (menu_) {
        gtk_widget_destroy(menu_);
        g_object_unref(menu_);
    }
}

GtkWidget* TrayIcon::build_menu(const desktop::TrayMenu& entries, GtkWidget*& show_item) {
    GtkWidget* menu = gtk_menu_new();
    g_object_ref_sink(menu);
    for (const desktop::TrayMenuEntry& entry : entries) {
        GtkWidget* item = nullptr;
        if (entry.separator) {
            item = gtk_separator_menu_item_new();
        } else {
            item = gtk_menu_item_new_with_label(entry.label.c_str());
            gtk_widget_set_sensitive(item, entry.enabled);
            g_object_set_data_full(G_OBJECT(item), "vantrel-id", g_strdup(entry.id.c_str()), g_free);
            g_signal_connect(item, "activate", G_CALLBACK(on_item_activate), &windows_);
            if (entry.id == "show") {
                show_item = item;
            }
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
    gtk_widget_show_all(menu);
    return menu;
}

std::expected<void, std::string> TrayIcon::replace_menu(const desktop::TrayMenu& entries) {
    GtkWidget* show_item = nullptr;
    GtkWidget* menu = build_menu(entries, show_item);
    // The old target lets go first: the indicator looks for the target in
    // the new menu by walking up from it, and from an item of the old,
    // detached menu that walk reaches no widget (a GTK assertion at every
    // rebuild).
    app_indicator_set_secondary_activate_target(indicator_, nullptr);
    app_indicator_set_menu(indicator_, GTK_MENU(menu));
    // The indicator has made the host's copy of each item by now.
    gtk_container_foreach(
        GTK_CONTAINER(menu),
        +[](GtkWidget* widget, gpointer windows) {
            const char* id = entry_id(widget);
            DbusmenuMenuitem* exported = id ? dbusmenu_gtk_parse_get_cached_item(widget) : nullptr;
            if (!exported) return;
            g_object_set_data_full(G_OBJECT(exported), "vantrel-id", g_strdup(id), g_free);
            g_signal_connect(exported, DBUSMENU_MENUITEM_SIGNAL_EVENT, G_CALLBACK(on_host_menu_event), windows);
        },
        &windows_);
    // Set once the item is in the indicator's menu: the indicator only
    // activates a target that is one of its menu's items.
    app_indicator_set_secondary_activate_target(indicator_, show_item);
    if (menu_) {
        gtk_widget_destroy(menu_);
        g_object_unref(menu_);
    }
    menu_ = menu;
    return {};
}

std::unique_ptr<TrayIcon> setup_system_tray(std::span<const std::uint8_t> icon_rgba,
                                            desktop::MainWindowOperations& windows) {
    if (icon_rgba.empty()) {
        app::print_err("[TRAY] default_window_icon() = None — skip création tray");
        return nullptr;
    }
    auto tray = TrayIcon::create(icon_rgba, desktop::build_tray_menu(false, false), windows);
    if (!tray) {
        app::print_err(fmt::format("[TRAY] setup_system_tray échoué : {}", tray.error()));
        return nullptr;
    }
    app::print_out("✅ System tray installé");
    return std::move(*tray);
}

}  // namespace vantrel::shell
