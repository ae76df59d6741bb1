#pragma once
// The path each window's last save dialog returned: the one path outside
// the program's folders that the window's page may write to. A save the
// user cancelled leaves the window none. GTK thread only.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "config/page_write_rule.h"

namespace vantrel::shell {

class SavedPaths {
public:
    void remember(const std::string& window_label, std::optional<config::SavedPath> saved) {
        if (saved) by_window_.insert_or_assign(window_label, std::move(*saved));
        else by_window_.erase(window_label);
    }
    std::optional<config::SavedPath> find(std::string_view window_label) const {
        auto it = by_window_.find(window_label);
        if (it == by_window_.end()) return std::nullopt;
        return it->second;
    }

private:
    std::map<std::string, config::SavedPath, std::less<>> by_window_;
};

}  // namespace vantrel::shell
