/*
 * Turns a short page kind and the session's desktop names into a command line, then starts it
 * detached. The lookup goes from the kind to a table row, and from the names to one desktop family
 * that picks the column to use. Building the command is separate from starting it, so
 * settings_page_command depends on nothing but its arguments and the table.
 */
#include "desktop/settings_pages.h"

#include <array>
#include <optional>

#include <fmt/format.h>

#include "platform/desktop_environment.h"
#include "platform/spawn.h"

namespace vantrel::desktop {
namespace {

// An empty kde_module is a valid entry: it makes the KDE branch return an error instead of a
// command.
struct SettingsPage {
    std::string_view kind;
    std::string_view gnome_panel;  // of gnome-control-center
    std::string_view kde_module;   // of systemsettings; empty when KDE has none
};

constexpr std::array kPages = {
    SettingsPage{"screen", "privacy", ""},
    SettingsPage{"notif", "notifications", "kcm_notifications"},
    SettingsPage{"mic", "sound", "kcm_pulseaudio"},
};

enum class Desktop { Gnome, Kde, Other };

// The first recognised name in list order wins, compared with case. For "ubuntu:GNOME", "ubuntu"
// matches nothing and is cut off with its colon, then "GNOME" gives Gnome. An empty list gives
// Other.
Desktop desktop_of(std::string_view names) {
    while (!names.empty()) {
        const auto colon = names.find(':');
        const std::string_view name = names.substr(0, colon);
        if (name == "GNOME") return Desktop::Gnome;
        if (name == "KDE") return Desktop::Kde;
        if (colon == std::string_view::npos) break;
        names.remove_prefix(colon + 1);
    }
    return Desktop::Other;
}

std::unexpected<std::string> no_program(std::string why) { return std::unexpected("start failed: " + std::move(why)); }

}  // namespace

std::expected<std::vector<std::string>, std::string> settings_page_command(std::string_view kind,
                                                                           std::string_view desktop_names) {
    const SettingsPage* page = nullptr;
    for (const auto& candidate : kPages) {
        if (candidate.kind == kind) page = &candidate;
    }
    if (page == nullptr) return std::unexpected(fmt::format("unknown settings kind: {}", kind));
    switch (desktop_of(desktop_names)) {
        case Desktop::Gnome: return std::vector<std::string>{"gnome-control-center", std::string(page->gnome_panel)};
        case Desktop::Kde:
            if (page->kde_module.empty())
                return no_program(fmt::format("KDE's system settings have no page for \"{}\"", kind));
            return std::vector<std::string>{"systemsettings", std::string(page->kde_module)};
        case Desktop::Other: break;
    }
    return no_program(desktop_names.empty()
                          ? std::string("no settings program is known for this desktop (XDG_CURRENT_DESKTOP is unset)")
                          : fmt::format("no settings program is known for the desktop \"{}\"", desktop_names));
}

std::expected<void, std::string> open_system_settings(std::string_view kind) {
    auto command = settings_page_command(kind, platform::current_desktop_names());
    // Passed on unchanged, because errors about the desktop already carry the "start failed: "
    // prefix and an unknown kind must not get it.
    if (!command) return std::unexpected(std::move(command.error()));
    auto started = platform::spawn_detached(*command);
    if (!started) return std::unexpected("start failed: " + started.error());
    return {};
}

}  // namespace vantrel::desktop
