#pragma once
// System-wide shortcuts on the X display through keybinder-3.0. Keys are
// bound by their physical key ("cooked" accelerators off): Control+Shift+T is
// the T key with Control and Shift held, whatever Shift makes of it, and it
// fires also with NumLock or CapsLock on. A combination another client
// holds cannot be taken. Handlers run on the GTK thread, on the press only.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "desktop/global_shortcuts.h"

namespace vantrel::shell {

class KeybinderShortcuts final : public desktop::ShortcutRegistrar {
public:
    KeybinderShortcuts();
    ~KeybinderShortcuts() override;
    KeybinderShortcuts(const KeybinderShortcuts&) = delete;
    KeybinderShortcuts& operator=(const KeybinderShortcuts&) = delete;

    std::expected<void, std::string> register_shortcut(const desktop::ShortcutKey& key,
                                                       std::function<void()> on_press) override;
    std::expected<void, std::string> unregister_shortcut(const desktop::ShortcutKey& key) override;

private:
    bool supported_ = false;
    // By accelerator text; the handler's address is what keybinder holds.
    std::map<std::string, std::unique_ptr<std::function<void()>>> bound_;
};

}  // namespace vantrel::shell
