/*
 * Builds the table of plug-in commands each window may call, and decides single calls against it.
 * Building expands the groups into one grant per command and window, then adds the grants that
 * carry a scope, then the scopes themselves. A decision looks up the command, keeps the grants
 * that match the window and the page's origin, and returns pointers to the scopes they bring. It
 * only says that the command may run: whether a given path or URL is acceptable is checked
 * separately against those scopes. The built table does not change afterwards.
 */
#include "config/capability_table.h"

#include <glib.h>

#include <fmt/format.h>

#include <initializer_list>
#include <optional>
#include <utility>

#include "config/web_origins.h"

namespace vantrel::config {

namespace {

// Commands without this prefix are not looked up in the table: decide_access admits them from the
// application's own page and refuses them from elsewhere.
constexpr std::string_view kPluginPrefix = "plugin:";
constexpr std::string_view kMainWindow = "main";
constexpr std::string_view kFloatingWindow = "floating";

std::string not_allowed(std::string_view command) { return fmt::format("Command {} not allowed by ACL", command); }

// Which windows one group of commands is granted to.
enum class Windows { MainAndFloating, MainOnly };

// One plug-in may have several groups when its commands differ in reach: "window" has a group for
// both windows, with "show", and one for the main window only, with "create".
struct CommandGroup {
    std::string_view plugin;
    Windows windows;
    std::initializer_list<std::string_view> commands;
};

// Every command a page may call, by plug-in. The floating pill holds the
// core plug-ins' default sets and nine window operations; the main window
// holds everything.
// clang-format off
const std::initializer_list<CommandGroup> kCommandGroups = {
    {"app", Windows::MainAndFloating,
     {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
      "version", "framework_version"}},
    {"deep-link", Windows::MainOnly, {"get_current", "is_registered", "register", "unregister"}},
    {"dialog", Windows::MainOnly, {"message", "open", "save"}},
    {"event", Windows::MainAndFloating, {"emit", "emit_to", "listen", "unlisten"}},
    {"fs", Windows::MainOnly,
     {"copy_file", "create", "exists", "fstat", "ftruncate", "lstat", "mkdir", "open", "read", "read_dir",
      "read_file", "read_text_file", "read_text_file_lines", "read_text_file_lines_next", "remove", "rename", "seek",
      "stat", "truncate", "unwatch", "watch", "write", "write_file", "write_text_file"}},
    {"global-shortcut", Windows::MainOnly, {"is_registered", "register", "unregister", "unregister_all"}},
    {"http", Windows::MainOnly, {"fetch", "fetch_cancel", "fetch_cancel_body", "fetch_read_body", "fetch_send"}},
    {"image", Windows::MainAndFloating, {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu", Windows::MainAndFloating,
     {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
      "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
      "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text",
      "text"}},
    {"notification", Windows::MainOnly,
     {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active", "get_pending",
      "is_permission_granted", "list_channels", "notify", "permission_state", "register_action_types",
      "register_listener", "remove_active", "request_permission", "show"}},
    {"path", Windows::MainAndFloating,
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
    {"process", Windows::MainOnly, {"exit", "restart"}},
    {"resources", Windows::MainAndFloating, {"close"}},
    {"shell", Windows::MainOnly, {"open"}},
    {"tray", Windows::MainAndFloating,
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template", "set_menu",
      "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
    {"updater", Windows::MainOnly, {"check", "download", "download_and_install", "install"}},
    {"webview", Windows::MainAndFloating,
     {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"webview", Windows::MainOnly, {"create_webview_window"}},
    {"window", Windows::MainAndFloating,
     {"activity_name", "available_monitors", "close", "current_monitor", "cursor_position", "get_all_windows",
      "hide", "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
      "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
      "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point", "outer_position",
      "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "set_always_on_top", "set_focus",
      "set_position", "set_size", "set_skip_taskbar", "show", "start_dragging", "theme", "title"}},
    {"window", Windows::MainOnly,
     {"create", "maximize", "minimize", "set_decorations", "set_resizable", "set_title", "unmaximize",
      "unminimize"}},
};
// clang-format on

// The grants of the main window that carry a command scope (beside the
// same command's grant without one).
struct ScopedGrant {
    // Must be spelled exactly like a key that make_table derives from the groups, prefix and "|"
    // included.
    std::string_view key;
    // Key into command_scopes: make_table stores the user's folders under 1 and 2 and the web
    // origins under 3 to 7, so the two places must change together.
    std::uint64_t scope_id;
};

// clang-format off
const std::initializer_list<ScopedGrant> kScopedGrants = {
    {"plugin:fs|open", 1},          {"plugin:fs|write", 1},          {"plugin:fs|write_file", 1},
    {"plugin:fs|write_text_file", 2}, {"plugin:http|fetch", 3},      {"plugin:http|fetch_cancel", 4},
    {"plugin:http|fetch_send", 5},  {"plugin:http|fetch_read_body", 6}, {"plugin:http|fetch_cancel_body", 7},
};
// clang-format on

WindowCapability grant_to(std::string_view window, std::optional<std::uint64_t> scope_id = std::nullopt) {
    // Without a scope id the grant permits the command but adds no scope of its own. The fields
    // not set here keep their defaults.
    WindowCapability grant;
    grant.scope_id = scope_id;
    grant.window_patterns = {std::string(window)};
    return grant;
}

// Fills the allow list only. The variables stay as text in the entries and become real folders
// when a path is checked.
Scope path_scope(std::initializer_list<std::string_view> patterns) {
    Scope scope;
    for (std::string_view pattern : patterns) {
        ScopeEntry entry;
        entry.path = pattern;
        scope.allow.push_back(std::move(entry));
    }
    return scope;
}

// The user's own folders, where the page saves what the user exports.
Scope user_folders_scope() { return path_scope({"$HOME/**", "$DOWNLOAD/**", "$DOCUMENT/**", "$DESKTOP/**"}); }

Scope http_scope() {
    Scope scope;
    for (std::string_view origin : kHttpCommandOrigins) {
        ScopeEntry entry;
        entry.url = fmt::format("{}/*", origin);
        scope.allow.push_back(std::move(entry));
    }
    return scope;
}

// Adds no deny entries. After it, "plugin:fs|write_file" holds two grants for the main window, one
// plain and one with scope 1, while "plugin:fs|read_file" holds the plain one alone.
CapabilityTable make_table() {
    CapabilityTable table;
    for (const CommandGroup& group : kCommandGroups) {
        for (std::string_view command : group.commands) {
            auto& grants = table.allowed[fmt::format("{}{}|{}", kPluginPrefix, group.plugin, command)];
            grants.push_back(grant_to(kMainWindow));
            if (group.windows == Windows::MainAndFloating) grants.push_back(grant_to(kFloatingWindow));
        }
    }
    for (const ScopedGrant& scoped : kScopedGrants) {
        // Runs after the groups because at() needs the key to exist: a scoped grant for a command
        // that no group lists throws std::out_of_range instead of quietly creating a new
        // permission.
        table.allowed.at(std::string(scoped.key)).push_back(grant_to(kMainWindow, scoped.scope_id));
    }
    table.command_scopes[1] = user_folders_scope();
    table.command_scopes[2] = user_folders_scope();
    // Each id gets its own copy of the same scope, so one HTTP command can later be narrowed
    // without touching the others.
    for (std::uint64_t id = 3; id <= 7; ++id) table.command_scopes[id] = http_scope();
    table.global_scopes["fs"] = path_scope({"$APPCONFIG", "$APPCONFIG/**", "$APPDATA", "$APPDATA/**", "$APPLOCALDATA",
                                            "$APPLOCALDATA/**", "$APPCACHE", "$APPCACHE/**", "$APPLOG", "$APPLOG/**",
                                            "$TEMP", "$TEMP/**"});
    return table;
}

bool any_pattern_matches(const std::vector<std::string>& patterns, std::string_view label) {
    // The matcher takes C strings and a view need not end in a zero byte, hence the copy. In a
    // pattern "*" and "?" are wildcards; "main" has neither and matches only that label.
    const std::string text(label);
    for (const auto& pattern : patterns)
        if (g_pattern_match_simple(pattern.c_str(), text.c_str())) return true;
    return false;
}

// A grant applies to a call from the application's own page in a window
// the grant names. A grant for pages of another origin would need the
// page's address: this table has none, and such a grant matches nothing.
bool grant_matches(const WindowCapability& grant, std::string_view window_label, PageOrigin origin) {
    if (!grant.local || origin != PageOrigin::Application) return false;
    // Either list is enough, and both are tested against the same label. A grant with both lists
    // empty matches no window.
    return any_pattern_matches(grant.window_patterns, window_label) ||
           any_pattern_matches(grant.webview_patterns, window_label);
}

bool any_grant_matches(const std::vector<WindowCapability>& grants, std::string_view window_label, PageOrigin origin) {
    for (const auto& grant : grants)
        if (grant_matches(grant, window_label, origin)) return true;
    return false;
}

// "plugin:fs|write_file" → "fs".
std::string_view plugin_of(std::string_view command) {
    // The command must start with the prefix, as decide_access has checked by then; a text shorter
    // than the prefix would make substr throw. Without a "|" the whole rest is the plug-in name.
    std::string_view rest = command.substr(kPluginPrefix.size());
    return rest.substr(0, rest.find('|'));
}

}  // namespace

const CapabilityTable& capability_table() {
    // Built on the first call, which the language makes safe when several threads arrive together.
    // It lives until the program ends, so scope pointers taken from it stay valid.
    static const CapabilityTable table = make_table();
    return table;
}

// The scopes in the result point into the table passed in, so that table must outlive the
// AllowedCall and must not be changed while it is in use.
std::expected<AllowedCall, std::string> decide_access(const CapabilityTable& table, std::string_view command,
                                                      std::string_view window_label, PageOrigin origin) {
    if (!command.starts_with(kPluginPrefix)) {
        // The result carries no scopes, so check_path_scope and check_url_scope would refuse
        // everything for such a call.
        if (origin == PageOrigin::Application) return AllowedCall{};
        return std::unexpected(not_allowed(command));
    }
    // Comes before the allowed grants, so a matching deny wins whatever they say. A deny for
    // another window has no effect on this call.
    if (auto denied = table.denied.find(command);
        denied != table.denied.end() && any_grant_matches(denied->second, window_label, origin))
        return std::unexpected(not_allowed(command));
    auto grants = table.allowed.find(command);
    if (grants == table.allowed.end()) return std::unexpected(not_allowed(command));
    AllowedCall call;
    bool matched = false;
    // Goes through all the grants instead of stopping at the first match, because each may add a
    // scope. For "plugin:fs|write_file" from "main", the plain grant sets matched, the next adds
    // scope 1, and the global "fs" scope follows below.
    for (const auto& grant : grants->second) {
        if (!grant_matches(grant, window_label, origin)) continue;
        matched = true;
        if (!grant.scope_id) continue;
        // An id with no stored scope adds nothing, yet the grant still counts as a match.
        if (auto scope = table.command_scopes.find(*grant.scope_id); scope != table.command_scopes.end())
            call.scopes.push_back(&scope->second);
    }
    // The command may be known but granted elsewhere: "plugin:fs|open" from "floating" finds only
    // grants for "main" and ends here, with the same message as an unknown command.
    if (!matched) return std::unexpected(not_allowed(command));
    // Belongs to the plug-in and not to a grant, so it is added once however many grants matched.
    // Of the plug-ins in the built table only "fs" has one.
    if (auto global = table.global_scopes.find(plugin_of(command)); global != table.global_scopes.end())
        call.scopes.push_back(&global->second);
    return call;
}

}  // namespace vantrel::config
