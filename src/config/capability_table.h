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
struct BaseFolders {
    std::filesystem::path home, download, document, desktop;
    std::filesystem::path app_config, app_data, app_local_data, app_cache, app_log;
    std::filesystem::path temp;
};

// The table, made on first use (thread-safe) and kept for the process.
const CapabilityTable& capability_table();

// What an allowed call may act on: the command scopes of its matching grants
// and its plug-in's global scope.
struct AllowedCall {
    std::vector<const Scope*> scopes;
};

// The access decision for one page call. Own commands (no "plugin:" prefix)
// are allowed from the application origin without the table; anything
// refused gets "Command {} not allowed by ACL".
std::expected<AllowedCall, std::string> decide_access(const CapabilityTable& table, std::string_view command,
                                                      std::string_view window_label, PageOrigin origin);

// Scope checks the plug-in bodies make. Refusals: "forbidden path: {}" and
// "url not allowed on the configured scope: {}".
std::expected<void, std::string> check_path_scope(const AllowedCall& call, const BaseFolders& folders,
                                                  const std::filesystem::path& path);
std::expected<void, std::string> check_url_scope(const AllowedCall& call, std::string_view url);

}  // namespace vantrel::config
