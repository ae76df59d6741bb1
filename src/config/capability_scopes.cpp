// The file and web-address scopes of an allowed call: which paths the
// file-system commands and which URLs the HTTP commands may act on.

#include <glib.h>

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "config/capability_table.h"

namespace vantrel::config {
namespace {

namespace fs = std::filesystem;

std::string url_not_allowed(std::string_view url) {
    return fmt::format("url not allowed on the configured scope: {}", url);
}

// Compares whole components, so a name such as "a..b" is not taken for a parent step.
bool has_parent_component(const fs::path& path) {
    return std::any_of(path.begin(), path.end(), [](const fs::path& part) { return part == ".."; });
}

// Null means an unknown variable, an empty path a folder this desktop lacks; path_rule gives up on
// both.
const fs::path* folder_of(const BaseFolders& folders, std::string_view variable) {
    if (variable == "$HOME") return &folders.home;
    if (variable == "$DOWNLOAD") return &folders.download;
    if (variable == "$DOCUMENT") return &folders.document;
    if (variable == "$DESKTOP") return &folders.desktop;
    if (variable == "$APPCONFIG") return &folders.app_config;
    if (variable == "$APPDATA") return &folders.app_data;
    if (variable == "$APPLOCALDATA") return &folders.app_local_data;
    if (variable == "$APPCACHE") return &folders.app_cache;
    if (variable == "$APPLOG") return &folders.app_log;
    if (variable == "$TEMP") return &folders.temp;
    return nullptr;
}

// A path pattern made real: the exact path it names, and whether it also
// covers everything below that path.
struct PathRule {
    fs::path base;
    bool below = false;
};

// "$VAR[/name...][/**]" with this user's folders; nothing for a pattern of
// another form or a folder this desktop lacks, which then covers nothing.
std::optional<PathRule> path_rule(std::string_view pattern, const BaseFolders& folders) {
    PathRule rule;
    if (pattern.ends_with("/**")) {
        rule.below = true;
        // Removed before the search for "*" below, which would otherwise reject every pattern of
        // this form.
        pattern.remove_suffix(3);
    }
    const std::string_view variable = pattern.substr(0, pattern.find('/'));
    const fs::path* folder = folder_of(folders, variable);
    if (folder == nullptr || folder->empty() || !folder->is_absolute()) return std::nullopt;
    const fs::path rest(pattern.substr(variable.size()));
    if (rest.string().find('*') != std::string::npos || has_parent_component(rest)) return std::nullopt;
    rule.base = lexical_normal_form(*folder / rest.relative_path());
    if (has_parent_component(rule.base)) return std::nullopt;
    return rule;
}

bool rule_covers(const PathRule& rule, const fs::path& path) {
    // Compares component by component, so the base "/home/u" covers "/home/u/a" but not
    // "/home/user".
    auto [base_end, path_end] = std::mismatch(rule.base.begin(), rule.base.end(), path.begin(), path.end());
    if (base_end != rule.base.end()) return false;
    return rule.below ? path_end != path.end() : path_end == path.end();
}

bool any_path_entry_covers(const std::vector<ScopeEntry>& entries, const BaseFolders& folders, const fs::path& path) {
    for (const auto& entry : entries) {
        if (entry.path.empty()) continue;
        if (auto rule = path_rule(entry.path, folders); rule && rule_covers(*rule, path)) return true;
    }
    return false;
}

struct UriDeleter {
    void operator()(GUri* uri) const { g_uri_unref(uri); }
};
using UniqueUri = std::unique_ptr<GUri, UriDeleter>;

UniqueUri parse_uri(std::string_view text) {
    // The parser stops at the first zero byte and would judge a shorter URL than the one given.
    if (text.find('\0') != std::string_view::npos) return nullptr;
    const std::string owned(text);
    return UniqueUri(g_uri_parse(owned.c_str(), G_URI_FLAGS_SCHEME_NORMALIZE, nullptr));
}

// "https://host/*" → "host"; nothing for a pattern of another form.
std::optional<std::string_view> pattern_host(std::string_view pattern) {
    constexpr std::string_view kScheme = "https://";
    constexpr std::string_view kAnyPath = "/*";
    if (!pattern.starts_with(kScheme) || !pattern.ends_with(kAnyPath)) return std::nullopt;
    std::string_view host = pattern.substr(kScheme.size(), pattern.size() - kScheme.size() - kAnyPath.size());
    if (host.empty() || host.find_first_of("/@:*") != std::string_view::npos) return std::nullopt;
    return host;
}

bool url_entry_covers(const ScopeEntry& entry, GUri* uri) {
    auto host = pattern_host(entry.url);
    if (!host) return false;
    const char* uri_host = g_uri_get_host(uri);
    // Only the host is compared, in any letter case. Scheme, port and user info were settled by
    // check_url_scope before this runs, and the URL's path plays no part.
    return uri_host != nullptr && g_ascii_strcasecmp(std::string(*host).c_str(), uri_host) == 0;
}

bool any_url_entry_covers(const std::vector<ScopeEntry>& entries, GUri* uri) {
    return std::any_of(entries.begin(), entries.end(),
                       [uri](const ScopeEntry& entry) { return !entry.url.empty() && url_entry_covers(entry, uri); });
}

}  // namespace

std::string forbidden_path_refusal(const fs::path& path) { return fmt::format("forbidden path: {}", path.string()); }

fs::path lexical_normal_form(const fs::path& path) {
    fs::path normal = path.lexically_normal();
    // "/a/b/" ends in an empty component that rule_covers would count as something below "/a/b",
    // so it is cut to "/a/b". The root "/" has no relative part and stays. The work is on the text
    // alone, so the path need not exist.
    if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
    return normal;
}

std::expected<void, std::string> check_path_scope(const AllowedCall& call, const BaseFolders& folders,
                                                  const fs::path& path) {
    // Must look at the path as given: normalising would fold "/home/u/../v" into "/home/v" and
    // hide the parent step.
    if (!path.is_absolute() || has_parent_component(path) || path.native().find('\0') != std::string::npos)
        return std::unexpected(forbidden_path_refusal(path));
    const fs::path normal = lexical_normal_form(path);
    bool allowed = false;
    for (const Scope* scope : call.scopes) {
        // A deny in any scope wins, even after an earlier scope has allowed the path, so the loop
        // never stops early on success. With no scopes at all, the path is refused.
        if (any_path_entry_covers(scope->deny, folders, normal)) return std::unexpected(forbidden_path_refusal(path));
        allowed = allowed || any_path_entry_covers(scope->allow, folders, normal);
    }
    if (!allowed) return std::unexpected(forbidden_path_refusal(path));
    return {};
}

std::expected<void, std::string> check_url_scope(const AllowedCall& call, std::string_view url) {
    UniqueUri uri = parse_uri(url);
    // Over https, to the default port, with no user name or password: a
    // "https://allowed.host@elsewhere/" names elsewhere, and is refused
    // before any host is compared.
    if (!uri || g_strcmp0(g_uri_get_scheme(uri.get()), "https") != 0 || g_uri_get_userinfo(uri.get()) != nullptr ||
        g_uri_get_port(uri.get()) != 443)
        return std::unexpected(url_not_allowed(url));
    bool allowed = false;
    for (const Scope* scope : call.scopes) {
        // Same order as for paths: each scope's deny list is read before its allow list counts,
        // and a URL that no scope allows is refused.
        if (any_url_entry_covers(scope->deny, uri.get())) return std::unexpected(url_not_allowed(url));
        allowed = allowed || any_url_entry_covers(scope->allow, uri.get());
    }
    if (!allowed) return std::unexpected(url_not_allowed(url));
    return {};
}

}  // namespace vantrel::config
