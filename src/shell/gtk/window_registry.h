#pragma once
// The program's windows by label, with the last mouse-button press each
// view received: what the window plug-in acts on. GTK thread only.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace vantrel::shell {

struct ButtonPress {
    guint button = 0;
    gint root_x = 0, root_y = 0;
    guint32 time = 0;
};

struct WindowEntry {
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;  // its page
    std::optional<ButtonPress> last_press;
};

class WindowRegistry {
public:
    void add(const std::string& label, GtkWindow* window, WebKitWebView* view = nullptr) {
        entries_.insert_or_assign(label, WindowEntry{window, view, {}});
    }
    // Forgets the label only while it still names this window.
    void remove(const std::string& label, GtkWindow* window) {
        auto it = entries_.find(label);
        if (it != entries_.end() && it->second.window == window) entries_.erase(it);
    }
    WindowEntry* find(std::string_view label) {
        auto it = entries_.find(label);
        return it == entries_.end() ? nullptr : &it->second;
    }

private:
    std::map<std::string, WindowEntry, std::less<>> entries_;
};

}  // namespace vantrel::shell
