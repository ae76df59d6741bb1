#include "config/capability_table.h"

#include <fmt/format.h>

namespace vantrel::config {

namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

std::string not_allowed(std::string_view command) { return fmt::format("Command {} not allowed by ACL", command); }

CapabilityTable make_table() {
    CapabilityTable table;
    for (std::string_view key : {"plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit"}) {
        table.allowed[std::string(key)] = {WindowCapability{.window_patterns = {"main"}},
                                           WindowCapability{.window_patterns = {"floating"}}};
    }
    return table;
}

}  // namespace

const CapabilityTable& capability_table() {
    static const CapabilityTable table = make_table();
    return table;
}

std::expected<AllowedCall, std::string> decide_access(const CapabilityTable& table, std::string_view command,
                                                      std::string_view window_label, PageOrigin origin) {
    if (!command.starts_with(kPluginPrefix)) {
        if (origin == PageOrigin::Application) return AllowedCall{};
        return std::unexpected(not_allowed(command));
    }
    auto grants = table.allowed.find(command);
    if (grants == table.allowed.end()) return std::unexpected(not_allowed(command));
    AllowedCall call;
    bool matched = false;
    for (const auto& grant : grants->second) {
        if (grant.local != (origin == PageOrigin::Application)) continue;
        bool window_matches = false;
        for (const auto& pattern : grant.window_patterns) window_matches |= pattern == window_label;
        if (!window_matches) continue;
        matched = true;
        if (grant.scope_id) {
            if (auto scope = table.command_scopes.find(*grant.scope_id); scope != table.command_scopes.end()) {
                call.scopes.push_back(&scope->second);
            }
        }
    }
    if (!matched) return std::unexpected(not_allowed(command));
    return call;
}

std::expected<void, std::string> check_path_scope(const AllowedCall&, const BaseFolders&,
                                                  const std::filesystem::path& path) {
    return std::unexpected(fmt::format("forbidden path: {}", path.string()));
}

std::expected<void, std::string> check_url_scope(const AllowedCall&, std::string_view url) {
    return std::unexpected(fmt::format("url not allowed on the configured scope: {}", url));
}

}  // namespace vantrel::config
