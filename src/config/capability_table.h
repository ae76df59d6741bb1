#pragma once
// The built-in access table for the page's plug-in commands: which window may
// call which "plugin:<name>|<command>" key, and the file and web-address scopes
// the file-system and HTTP commands act within. Built once at start, never
// changed afterwards.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::config {

// Where the calling page was served from: the application's own origin, or
// anything else (a frame of another site, a page navigated away).
enum class PageOrigin { Application, Other };

// One allow or deny entry: a path pattern ("$APPDATA/**") for the file system,
// a URL pattern ("https://host/*") for HTTP.
struct ScopeEntry {
    std::string path;  // file-system entries
    std::string url;   // HTTP entries
    bool operator==(const ScopeEntry&) const = default;
};

struct Scope {
    std::vector<ScopeEntry> allow;
    std::vector<ScopeEntry> deny;
    bool operator==(const Scope&) const = default;
};

// One grant of one command.
struct WindowCapability {
    std::optional<std::uint64_t> scope_id;
    std::vector<std::string> window_patterns;
    std::vector<std::string> webview_patterns;
    bool local = true;  // the calling page must be on the application origin
};

struct CapabilityTable {
    std::map<std::string, std::vector<WindowCapability>, std::less<>> allowed;
    std::map<std::string, std::vector<WindowCapability>, std::less<>> denied;
    std::map<std::uint64_t, Scope> command_scopes;
    std::map<std::string, Scope, std::less<>> global_scopes;
};

// The real folders behind the base-folder variables of the path patterns.
// An empty one is a folder this desktop does not have: entries naming it
// cover nothing.
struct BaseFolders {
    std::filesystem::path home, download, document, desktop;
    std::filesystem::path app_config, app_data, app_local_data, app_cache, app_log;
    std::filesystem::path temp;
};

// This user's folders: home, the XDG downloads, documents and desktop
// folders, the temporary folder, and the program's own configuration, data,
// local data, cache and log folders.
BaseFolders resolve_base_folders();

// The table, made on first use (thread-safe) and kept for the process.
const CapabilityTable& capability_table();

// What an allowed call may act on: the command scopes of its matching grants
// and its plug-in's global scope.
struct AllowedCall {
    std::vector<const Scope*> scopes;
};

// The access decision for one page call. Own commands (no "plugin:" prefix)
// are allowed from the application origin without the table; a plug-in
// command needs a grant whose window (or web-view: each window has one view,
// of the same label) pattern matches `window_label`; a denied key is refused
// whatever it is granted. Anything refused gets "Command {} not allowed by
// ACL". An allowed call carries the scopes of its matching grants, then its
// plug-in's global scope.
std::expected<AllowedCall, std::string> decide_access(const CapabilityTable& table, std::string_view command,
                                                      std::string_view window_label, PageOrigin origin);

// Scope checks the plug-in bodies make. Refusals: "forbidden path: {}" and
// "url not allowed on the configured scope: {}".
//
// A path passes when it matches an allow entry of the call's scopes and no
// deny entry. It must be absolute and is compared lexically ("." and repeated
// or trailing "/" do not count); one with a ".." component is refused.
// Patterns: "$HOME", "$DOWNLOAD", "$DOCUMENT", "$DESKTOP", "$APPCONFIG",
// "$APPDATA", "$APPLOCALDATA", "$APPCACHE", "$APPLOG" or "$TEMP" alone for
// that folder, then optional "/name" segments, and an optional final "/**"
// for everything below at any depth.
//
// A URL passes when it matches an allow entry "https://host/*" and no deny
// entry: https, that host (any case), the default port, no user name or
// password, any path, query and fragment.
std::expected<void, std::string> check_path_scope(const AllowedCall& call, const BaseFolders& folders,
                                                  const std::filesystem::path& path);
// "forbidden path: {path}", the refusal every path check of the page gives.
std::string forbidden_path_refusal(const std::filesystem::path& path);
// "/a/./b//" → "/a/b"; the root stays "/".
std::filesystem::path lexical_normal_form(const std::filesystem::path& path);
std::expected<void, std::string> check_url_scope(const AllowedCall& call, std::string_view url);

}  // namespace vantrel::config
