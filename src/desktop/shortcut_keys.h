#pragma once
// The keys a global shortcut may use, named by their physical-key codes as in
// the W3C UI Events KeyboardEvent code values ("KeyG", "Digit5", "F10",
// "ArrowUp", ...), matched exactly, case included. Every shortcut of the
// program is Control+Shift plus one of these keys.

#include <optional>
#include <string>
#include <string_view>

namespace vantrel::desktop {

struct ShortcutKey {
    std::string_view code;    // the W3C code name
    std::string_view keysym;  // the X keysym name of the key's unshifted symbol

    friend bool operator==(const ShortcutKey& a, const ShortcutKey& b) { return a.code == b.code; }
};

// The key of that exact code name; none for any other text.
std::optional<ShortcutKey> parse_key_code(std::string_view text);

// Control+Shift+key as an accelerator text ("<Control><Shift>g").
std::string shortcut_accelerator(const ShortcutKey& key);
// Control+Shift+key for people ("Control+Shift+KeyG").
std::string shortcut_label(const ShortcutKey& key);
// The keys as a Linux user presses them ("Ctrl+Shift+G", "Ctrl+Shift+5",
// "Ctrl+Shift+F10", "Ctrl+Shift+ArrowUp").
std::string shortcut_keys_text(const ShortcutKey& key);

}  // namespace vantrel::desktop
