// The access table for the page's plug-in commands, its decision, and the
// path and URL scopes the file-system and HTTP commands are bound by.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/data_dir_location.h"
#include "config/capability_table.h"
#include "config/web_origins.h"
#include "support/sample_base_folders.h"

namespace vantrel::config {
namespace {

using Grants = std::vector<WindowCapability>;

// Compares patterns as text, without matching wildcards: a grant counts only if its list is
// exactly this one name. A grant for "ma*" would not count as one for "main".
bool grants_window(const Grants& grants, const std::string& window) {
    for (const auto& grant : grants)
        if (grant.window_patterns == std::vector<std::string>{window}) return true;
    return false;
}

// "plugin:" is 7 characters long. In "plugin:fs|open" the bar is at 9, so 9 - 7 = 2 characters
// from position 7 give "fs". The key must have both the prefix and the bar, which the caller
// asserts first.
std::string plugin_of(const std::string& key) { return key.substr(7, key.find('|') - 7); }

// Sorts each key of the table by whether "floating" holds it beside "main", counts per plug-in,
// and compares with fixed numbers. A command added, dropped or moved between the windows therefore
// shows up under its plug-in's name.
TEST(CapabilityTableTest, EveryCommandIsGrantedToMainAndTheCoreSetsToFloating) {
    const CapabilityTable& table = capability_table();
    struct Count {
        int both = 0, main_only = 0;
        bool operator==(const Count&) const = default;
    };
    std::map<std::string, Count> counted;
    for (const auto& [key, grants] : table.allowed) {
        // Stops the test on a malformed key, since plugin_of below relies on this shape.
        ASSERT_TRUE(key.starts_with("plugin:") && key.find('|') != std::string::npos) << key;
        ASSERT_FALSE(grants.empty()) << key;
        EXPECT_TRUE(grants_window(grants, "main")) << key;
        for (const auto& grant : grants) {
            EXPECT_EQ(grant.window_patterns.size(), 1u) << key;
            EXPECT_TRUE(grant.webview_patterns.empty()) << key;
            EXPECT_TRUE(grant.local) << key;
        }
        // Taken by reference because the next line raises one of its two counters. A key without
        // "floating" counts as main_only, which is right because "main" was checked above.
        Count& count = counted[plugin_of(key)];
        (grants_window(grants, "floating") ? count.both : count.main_only)++;
    }
    // Each pair is {both, main_only}: {37, 8} for "window" means 45 commands, 37 of them open to
    // the floating window too.
    const std::map<std::string, Count> expected = {
        {"app", {8, 0}},       {"deep-link", {0, 4}},       {"dialog", {0, 3}}, {"event", {4, 0}},
        {"fs", {0, 24}},       {"global-shortcut", {0, 4}}, {"http", {0, 5}},   {"image", {5, 0}},
        {"menu", {22, 0}},     {"notification", {0, 16}},   {"path", {8, 0}},   {"process", {0, 2}},
        {"resources", {1, 0}}, {"shell", {0, 1}},           {"tray", {12, 0}},  {"updater", {0, 4}},
        {"webview", {4, 1}},   {"window", {37, 8}},
    };
    for (const auto& [plugin, count] : expected) {
        // A plug-in the table lacks is inserted here with zeros and fails the comparison.
        EXPECT_EQ(counted[plugin].both, count.both) << plugin;
        EXPECT_EQ(counted[plugin].main_only, count.main_only) << plugin;
    }
    // Catches the reverse case: a plug-in in the table that the list above does not name makes
    // this map the larger one.
    EXPECT_EQ(counted.size(), expected.size());
    int both = 0, main_only = 0;
    for (const auto& [plugin, count] : counted) both += count.both, main_only += count.main_only;
    // The totals must agree with each other as well: 101 shared and 72 for main alone make the 173
    // keys.
    EXPECT_EQ(table.allowed.size(), 173u);
    EXPECT_EQ(both, 101);
    EXPECT_EQ(main_only, 72);
    EXPECT_TRUE(table.denied.empty());
}

// Checks the link from both ends: which commands carry each scope id, and what the scope behind
// that id allows.
TEST(CapabilityTableTest, TheScopesAndTheGrantsThatCarryThem) {
    const CapabilityTable& table = capability_table();
    // The "url:" prefix keeps the two kinds of entry apart, so a URL stored in the path field
    // would not compare equal.
    auto paths = [](const Scope& scope) {
        std::vector<std::string> out;
        for (const auto& entry : scope.allow) out.push_back(entry.path.empty() ? "url:" + entry.url : entry.path);
        return out;
    };
    const std::vector<std::string> user_folders = {"$HOME/**", "$DOWNLOAD/**", "$DOCUMENT/**", "$DESKTOP/**"};
    std::vector<std::string> six_hosts;
    for (auto origin : kHttpCommandOrigins) six_hosts.push_back("url:" + std::string(origin) + "/*");
    // The list above is built from the constant, so the literal text here pins it: a host added to
    // the constant fails this line instead of silently widening what the test expects.
    EXPECT_EQ(six_hosts, (std::vector<std::string>{"url:https://vantrel.app/*", "url:https://api.vantrel.app/*",
                                                   "url:https://connect.vantrel.app/*", "url:https://github.com/*",
                                                   "url:https://raw.githubusercontent.com/*",
                                                   "url:https://objects.githubusercontent.com/*"}));

    ASSERT_EQ(table.command_scopes.size(), 7u);
    // Scope id, then the keys that carry it, then its allow patterns in order. The keys are a set
    // because the order in which they are met does not matter; the pattern order does.
    const std::map<std::uint64_t, std::pair<std::set<std::string>, std::vector<std::string>>> expected = {
        {1, {{"plugin:fs|open", "plugin:fs|write", "plugin:fs|write_file"}, user_folders}},
        {2, {{"plugin:fs|write_text_file"}, user_folders}},
        {3, {{"plugin:http|fetch"}, six_hosts}},
        {4, {{"plugin:http|fetch_cancel"}, six_hosts}},
        {5, {{"plugin:http|fetch_send"}, six_hosts}},
        {6, {{"plugin:http|fetch_read_body"}, six_hosts}},
        {7, {{"plugin:http|fetch_cancel_body"}, six_hosts}},
    };
    std::map<std::uint64_t, std::set<std::string>> carriers;
    for (const auto& [key, grants] : table.allowed) {
        for (const auto& grant : grants) {
            // A grant without an id adds no scope of its own, so there is nothing to collect from
            // it.
            if (!grant.scope_id) continue;
            // No scoped grant may name the floating window.
            EXPECT_EQ(grant.window_patterns, std::vector<std::string>{"main"}) << key;
            carriers[*grant.scope_id].insert(key);
            // The scoped grant comes beside one without a scope.
            EXPECT_TRUE(std::any_of(grants.begin(), grants.end(), [](const auto& g) { return !g.scope_id; })) << key;
        }
    }
    for (const auto& [id, want] : expected) {
        EXPECT_EQ(carriers[id], want.first) << id;
        // at() throws for an id the table lacks, which fails the test rather than comparing with
        // an empty scope.
        EXPECT_EQ(paths(table.command_scopes.at(id)), want.second) << id;
        EXPECT_TRUE(table.command_scopes.at(id).deny.empty()) << id;
    }

    ASSERT_EQ(table.global_scopes.size(), 1u);
    const Scope& fs = table.global_scopes.at("fs");
    EXPECT_EQ(paths(fs), (std::vector<std::string>{"$APPCONFIG", "$APPCONFIG/**", "$APPDATA", "$APPDATA/**",
                                                   "$APPLOCALDATA", "$APPLOCALDATA/**", "$APPCACHE", "$APPCACHE/**",
                                                   "$APPLOG", "$APPLOG/**", "$TEMP", "$TEMP/**"}));
    EXPECT_TRUE(fs.deny.empty());
}

// Runs one decision per row, with refusals and permissions side by side for the same command where
// the windows differ, as with maximize and fetch.
TEST(CapabilityTableTest, TheDecisionForEachWindowAndOrigin) {
    struct Case {
        const char* window;
        const char* command;
        PageOrigin origin;
        bool allowed;
    };
    constexpr auto App = PageOrigin::Application;
    constexpr auto Other = PageOrigin::Other;
    // Names without "plugin:", such as get_status, have no key in the table; for a page of the
    // application they are allowed without a grant. "center" and "set_fullscreen" are refused even
    // to main.
    const Case cases[] = {
        {"floating", "plugin:http|fetch", App, false},
        {"floating", "plugin:window|set_size", App, true},
        {"floating", "plugin:window|start_dragging", App, true},
        {"floating", "plugin:window|maximize", App, false},
        {"floating", "plugin:dialog|message", App, false},
        {"floating", "plugin:shell|open", App, false},
        {"floating", "plugin:fs|write_file", App, false},
        {"floating", "plugin:event|emit", App, true},
        {"floating", "plugin:app|version", App, true},
        {"floating", "get_status", App, true},
        {"main", "plugin:window|center", App, false},
        {"main", "plugin:window|set_fullscreen", App, false},
        {"main", "plugin:window|maximize", App, true},
        {"main", "plugin:http|fetch", App, true},
        {"main", "plugin:shell|open", App, true},
        {"main", "plugin:updater|install", App, true},
        {"main", "start_record", App, true},
        // A page of another origin reaches nothing, own commands included.
        {"main", "get_status", Other, false},
        {"main", "plugin:event|listen", Other, false},
        {"floating", "plugin:window|show", Other, false},
        // Only the two windows hold grants; keys match whole.
        {"pill", "plugin:event|listen", App, false},
        {"", "plugin:event|listen", App, false},
        {"main", "plugin:event|listen ", App, false},
        {"main", "plugin:event", App, false},
        {"main", "plugin:", App, false},
        {"main", "plugin:fs|write_file|x", App, false},
    };
    for (const Case& c : cases) {
        auto decided = decide_access(capability_table(), c.command, c.window, c.origin);
        EXPECT_EQ(decided.has_value(), c.allowed) << c.window << " " << c.command;
        // The message is read only when there is a refusal: asking an allowed result for its error
        // would be invalid. A wrong outcome is already reported by the line above.
        if (!c.allowed && !decided) {
            EXPECT_EQ(decided.error(), std::string("Command ") + c.command + " not allowed by ACL");
        }
    }
}

// Scopes are compared by address, so the call must point at the table's own objects, in this
// order: the scope of the grant, then the plug-in's global one.
TEST(CapabilityTableTest, AnAllowedCallCarriesItsGrantsScopesThenItsPluginsGlobalScope) {
    const CapabilityTable& table = capability_table();
    // A refused command fails the expectation and yields an empty list, so the helper does not
    // read a call that is not there.
    auto scopes_of = [&](const char* command, const char* window) {
        auto call = decide_access(table, command, window, PageOrigin::Application);
        EXPECT_TRUE(call) << command;
        return call ? call->scopes : std::vector<const Scope*>{};
    };
    const Scope* global_fs = &table.global_scopes.at("fs");
    EXPECT_EQ(scopes_of("plugin:fs|write_file", "main"),
              (std::vector<const Scope*>{&table.command_scopes.at(1), global_fs}));
    // read_file has no scope of its own and gets only the global one. fetch_send below is the
    // opposite: its own scope, and no global scope for "http".
    EXPECT_EQ(scopes_of("plugin:fs|read_file", "main"), std::vector<const Scope*>{global_fs});
    EXPECT_EQ(scopes_of("plugin:http|fetch_send", "main"), std::vector<const Scope*>{&table.command_scopes.at(5)});
    EXPECT_TRUE(scopes_of("plugin:window|show", "floating").empty());
    EXPECT_TRUE(scopes_of("get_status", "main").empty());
}

TEST(CapabilityTableTest, ADeniedKeyIsRefusedWhateverItIsGranted) {
    // Works on a copy, so the added denial does not reach the shared table that the other tests
    // read.
    CapabilityTable table = capability_table();
    WindowCapability deny_main_windows;
    // The pattern has a wildcard and matches "main" without being equal to it: denials go through
    // pattern matching. The grant to main stays in place and still loses.
    deny_main_windows.window_patterns = {"ma*"};
    table.denied["plugin:shell|open"] = {deny_main_windows};
    EXPECT_EQ(decide_access(table, "plugin:shell|open", "main", PageOrigin::Application).error(),
              "Command plugin:shell|open not allowed by ACL");
    // The denial is bound to its key; another command of the same window is unaffected.
    EXPECT_TRUE(decide_access(table, "plugin:window|show", "main", PageOrigin::Application));
}

// allowed refers to the path alone. The command itself must be granted to main in every row, or
// the helper stops.
struct PathCase {
    const char* command;
    const char* path;
    bool allowed;
};

// Takes each command through the real decision first, so the path is checked against the scopes
// that command carries in the table rather than scopes made up by the test.
void expect_path_cases(const BaseFolders& folders, std::initializer_list<PathCase> cases) {
    for (const PathCase& c : cases) {
        auto call = decide_access(capability_table(), c.command, "main", PageOrigin::Application);
        ASSERT_TRUE(call) << c.command;
        auto checked = check_path_scope(*call, folders, c.path);
        EXPECT_EQ(checked.has_value(), c.allowed) << c.command << " " << c.path;
        if (!checked) {
            // The message repeats the path exactly as it was passed in, not a tidied form of it.
            EXPECT_EQ(checked.error(), std::string("forbidden path: ") + c.path);
        }
    }
}

TEST(CapabilityScopeTest, PathsOfTheFileSystemCommands) {
    // The same path can differ by command: write_file carries the user folders and the global
    // scope, read_file and mkdir only the global one. Repeated slashes and "." are tolerated, but
    // ".." is refused even where it would end inside a granted folder, as in
    // Documents/../Documents.
    expect_path_cases(
        testing::ana_base_folders(),
        {
            // Exports go to the user's folders; reading them back is not granted.
            {"plugin:fs|write_file", "/home/ana/Documents/compte-rendu.pdf", true},
            {"plugin:fs|read_file", "/home/ana/Documents/compte-rendu.pdf", false},
            {"plugin:fs|write_text_file", "/home/ana/Bureau/notes.txt", true},
            {"plugin:fs|open", "/home/ana/Téléchargements/a/b/c.txt", true},
            {"plugin:fs|write_file", "/home/ana/.bashrc", true},
            {"plugin:fs|mkdir", "/home/ana/Documents/nouveau", false},
            // "/**" is below the folder, not the folder itself.
            {"plugin:fs|write_file", "/home/ana", false},
            {"plugin:fs|write_file", "/etc/cron.d/job", false},
            {"plugin:fs|write_file", "/usr/bin/vantrel", false},
            // The program's folders and the temporary folder, themselves and below.
            {"plugin:fs|read_dir", "/home/ana/.local/share/vantrel-desktop", true},
            {"plugin:fs|read_dir", "/home/ana/.local/share/vantrel-desktop/", true},
            {"plugin:fs|read_file", "/home/ana/.local/share/vantrel-desktop/logs/vantrel-2026-12-15.log", true},
            {"plugin:fs|remove", "/home/ana/.cache/vantrel-desktop/images/a.png", true},
            {"plugin:fs|exists", "/home/ana/.config/vantrel-desktop", true},
            {"plugin:fs|read_file", "/tmp/export.csv", true},
            {"plugin:fs|read_dir", "/tmp", true},
            {"plugin:fs|read_file", "/tmp//./export.csv", true},
            // A sibling whose name only begins like a granted folder.
            {"plugin:fs|read_file", "/home/ana/.local/share/vantrel-desktop-old/queue.json", false},
            {"plugin:fs|read_file", "/tmpfiles/x", false},
            // Climbing out, relative and empty paths.
            {"plugin:fs|read_file", "/tmp/../etc/passwd", false},
            {"plugin:fs|read_file", "/home/ana/.cache/vantrel-desktop/../../.ssh/id_rsa", false},
            {"plugin:fs|write_file", "/home/ana/Documents/../Documents/a.txt", false},
            {"plugin:fs|read_file", "tmp/export.csv", false},
            {"plugin:fs|read_file", "", false},
            {"plugin:fs|read_dir", "/", false},
        });
}

// A folder the desktop does not name covers nothing, never the whole disk.
TEST(CapabilityScopeTest, AFolderThisDesktopLacksCoversNothing) {
    BaseFolders folders = testing::ana_base_folders();
    folders.home.clear();
    folders.document.clear();
    folders.temp = "relative/tmp";
    expect_path_cases(folders, {
                                   {"plugin:fs|write_file", "/etc/passwd", false},
                                   {"plugin:fs|write_file", "/Documents/a.txt", false},
                                   {"plugin:fs|write_file", "/home/ana/Bureau/a.txt", true},
                                   {"plugin:fs|read_file", "/relative/tmp/a", false},
                               });
}

// Each entry fills either the path or the URL and leaves the other empty. The lists are taken by
// value so that their strings can be moved into the scope.
Scope scope_of(std::vector<std::string> allow_paths, std::vector<std::string> deny_paths,
               std::vector<std::string> allow_urls = {}, std::vector<std::string> deny_urls = {}) {
    Scope scope;
    for (auto& path : allow_paths) scope.allow.push_back(ScopeEntry{std::move(path), ""});
    for (auto& url : allow_urls) scope.allow.push_back(ScopeEntry{"", std::move(url)});
    for (auto& path : deny_paths) scope.deny.push_back(ScopeEntry{std::move(path), ""});
    for (auto& url : deny_urls) scope.deny.push_back(ScopeEntry{"", std::move(url)});
    return scope;
}

// The allow and the deny entry sit in different scopes of one call, so a denial must be looked for
// in all of them before a permission counts.
TEST(CapabilityScopeTest, DenyEntriesWinOverAllowEntries) {
    const Scope allow_home = scope_of({"$HOME/**"}, {});
    const Scope deny_keys = scope_of({}, {"$HOME/.ssh/**"});
    // The call holds only pointers; both scopes must outlive it.
    const AllowedCall call{.scopes = {&allow_home, &deny_keys}};
    const BaseFolders folders = testing::ana_base_folders();
    EXPECT_FALSE(check_path_scope(call, folders, "/home/ana/.ssh/id_ed25519"));
    // The doubled slash and the "." must not hide the folder from the deny pattern. The next path
    // begins with the same letters but is another folder, so the denial does not reach it.
    EXPECT_FALSE(check_path_scope(call, folders, "/home/ana//.ssh/./config"));
    EXPECT_TRUE(check_path_scope(call, folders, "/home/ana/.sshx/config"));
    EXPECT_TRUE(check_path_scope(call, folders, "/home/ana/notes.txt"));

    const Scope allow_backend = scope_of({}, {}, {"https://api.vantrel.app/*"});
    const Scope deny_backend = scope_of({}, {}, {}, {"https://api.vantrel.app/*"});
    EXPECT_TRUE(check_url_scope(AllowedCall{.scopes = {&allow_backend}}, "https://api.vantrel.app/x"));
    EXPECT_FALSE(check_url_scope(AllowedCall{.scopes = {&allow_backend, &deny_backend}}, "https://api.vantrel.app/x"));
}

// Checks what counts as the same origin as a granted one: scheme, host and port must all fit, and
// the host is compared without regard to case.
TEST(CapabilityScopeTest, UrlsOfTheHttpCommands) {
    struct UrlCase {
        const char* url;
        bool allowed;
    };
    const UrlCase cases[] = {
        {"https://api.vantrel.app/api/meetings?limit=20#top", true},
        {"https://api.vantrel.app", true},
        {"https://API.Vantrel.App/api/me", true},
        {"https://api.vantrel.app:443/api/me", true},
        {"https://vantrel.app/releases/latest.json", true},
        {"https://connect.vantrel.app/integrations", true},
        {"https://github.com/vantrel/desktop/releases", true},
        {"https://raw.githubusercontent.com/vantrel/desktop/main/latest.json", true},
        {"https://objects.githubusercontent.com/release-asset/1", true},
        // Plain http, other schemes, other ports.
        {"http://api.vantrel.app/api/me", false},
        {"wss://api.vantrel.app/events", false},
        {"ftp://api.vantrel.app/", false},
        {"https://api.vantrel.app:8443/api/me", false},
        // Other hosts, however they dress up.
        {"https://evil.example/", false},
        {"https://api.vantrel.app.evil.example/", false},
        {"https://evilvantrel.app/", false},
        {"https://evil.example/?next=https://api.vantrel.app/", false},
        {"https://evil.example/https://api.vantrel.app/", false},
        {"https://vantrel.app@evil.example/", false},
        {"https://api.vantrel.app\\@evil.example/", false},
        {"https://evil.example@api.vantrel.app/", false},
        {"https://:@api.vantrel.app/", false},
        {"https://api.vantrel.app./", false},
        {"https://www.github.com/", false},
        // Not URLs at all.
        {"", false},
        {"api.vantrel.app/api/me", false},
        {"/api/me", false},
        {"https:api.vantrel.app/x", false},
        {"https:///api.vantrel.app", false},
    };
    auto call = decide_access(capability_table(), "plugin:http|fetch", "main", PageOrigin::Application);
    ASSERT_TRUE(call);
    for (const UrlCase& c : cases) {
        auto checked = check_url_scope(*call, c.url);
        EXPECT_EQ(checked.has_value(), c.allowed) << c.url;
        if (!checked) {
            // As with paths, the refusal quotes the address unchanged.
            EXPECT_EQ(checked.error(), std::string("url not allowed on the configured scope: ") + c.url);
        }
    }
    // A call that carries no HTTP scope reaches nothing.
    EXPECT_FALSE(check_url_scope(AllowedCall{}, "https://api.vantrel.app/api/me"));
}

// This user's real folders: the program's own are where it keeps its data,
// and the file-system commands reach into them.
TEST(CapabilityScopeTest, ThisUsersFolders) {
    // Unlike the fixed sample folders above, these come from the account running the test, so the
    // checks compare relations between folders and fix no absolute location.
    const BaseFolders folders = resolve_base_folders();
    for (const auto* folder : {&folders.home, &folders.temp, &folders.app_config, &folders.app_data,
                               &folders.app_local_data, &folders.app_cache, &folders.app_log})
        EXPECT_TRUE(folder->is_absolute()) << *folder;
    // Has to hold before the location is dereferenced in the next line.
    ASSERT_TRUE(app::data_dir_location());
    EXPECT_EQ(folders.app_data, *app::data_dir_location());
    EXPECT_EQ(folders.app_log, folders.app_data / "logs");
    // A set drops duplicates, so four elements mean four different folders. The log folder is left
    // out because it lies inside the data folder.
    const std::set<std::filesystem::path> distinct = {folders.app_config, folders.app_data, folders.app_local_data,
                                                      folders.app_cache};
    EXPECT_EQ(distinct.size(), 4u);
    for (const auto* folder : {&folders.app_config, &folders.app_local_data, &folders.app_cache})
        EXPECT_EQ(folder->filename(), app::kDataDirName);

    auto read = decide_access(capability_table(), "plugin:fs|read_file", "main", PageOrigin::Application);
    ASSERT_TRUE(read);
    EXPECT_TRUE(check_path_scope(*read, folders, folders.app_data / "preferences.json"));
    EXPECT_TRUE(check_path_scope(*read, folders, folders.temp / "export.csv"));
    EXPECT_FALSE(check_path_scope(*read, folders, "/usr/share/other-program/secrets"));
}

}  // namespace
}  // namespace vantrel::config
