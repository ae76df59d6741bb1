#include "shell/gtk/keybinder_shortcuts.h"

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#include <keybinder.h>

namespace vantrel::shell {
namespace {

void on_key(const char*, void* handler) {
    try {
        (*static_cast<std::function<void()>*>(handler))();
    } catch (...) {
    }
}

bool x11_display() {
#ifdef GDK_WINDOWING_X11
    GdkDisplay* display = gdk_display_get_default();
    return display && GDK_IS_X11_DISPLAY(display);
#else
    return false;
#endif
}

}  // namespace

KeybinderShortcuts::KeybinderShortcuts() : supported_(x11_display()) {
    if (!supported_) return;
    keybinder_init();
    keybinder_set_use_cooked_accelerators(FALSE);
}

KeybinderShortcuts::~KeybinderShortcuts() {
    for (auto& [accelerator, handler] : bound_) keybinder_unbind(accelerator.c_str(), on_key);
}

std::expected<void, std::string> KeybinderShortcuts::register_shortcut(const desktop::ShortcutKey& key,
                                                                       std::function<void()> on_press) {
    const std::string label = desktop::shortcut_label(key);
    if (!supported_) return std::unexpected(label + ": global shortcuts need an X11 display");
    const std::string accelerator = desktop::shortcut_accelerator(key);
    if (bound_.contains(accelerator)) return std::unexpected(label + " is already registered");
    auto handler = std::make_unique<std::function<void()>>(std::move(on_press));
    if (!keybinder_bind_full(accelerator.c_str(), on_key, handler.get(), nullptr))
        return std::unexpected(label + " cannot be taken (another program holds it, or the keyboard has no such key)");
    bound_.emplace(accelerator, std::move(handler));
    return {};
}

std::expected<void, std::string> KeybinderShortcuts::unregister_shortcut(const desktop::ShortcutKey& key) {
    const std::string accelerator = desktop::shortcut_accelerator(key);
    auto bound = bound_.find(accelerator);
    if (bound == bound_.end()) return std::unexpected(desktop::shortcut_label(key) + " is not registered");
    keybinder_unbind(accelerator.c_str(), on_key);
    bound_.erase(bound);
    return {};
}

}  // namespace vantrel::shell
