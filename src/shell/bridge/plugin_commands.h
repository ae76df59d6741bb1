#pragma once
// The bodies of the page's plug-in commands ("plugin:<name>|<command>"), by
// key. A key the access table allows but that has no body here is refused
// with no_body_text.

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "commands/dispatcher.h"
#include "config/capability_table.h"

namespace vantrel::shell {

struct PluginCall {
    std::string window_label;
    config::AllowedCall access;  // the scopes the body acts within
};

// Runs on the GTK thread; replies once through `reply`, at once or later.
using PluginBody = std::function<void(const commands::Json& args, const PluginCall& call, commands::ReplyFn reply)>;

class PluginCommands {
public:
    void add(std::string key, PluginBody body) { bodies_.insert_or_assign(std::move(key), std::move(body)); }
    const PluginBody* find(std::string_view key) const {
        auto it = bodies_.find(key);
        return it == bodies_.end() ? nullptr : &it->second;
    }
    static std::string no_body_text(std::string_view key) {
        return "Command " + std::string(key) + " is not available in this version";
    }

private:
    std::map<std::string, PluginBody, std::less<>> bodies_;
};

}  // namespace vantrel::shell
