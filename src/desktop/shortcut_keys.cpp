/*
 * Maps W3C key codes to X keysyms through one constant table and writes a shortcut in three text
 * forms. parse_key_code is the way in from text: it rejects codes outside the table, and the
 * ShortcutKey it returns feeds the three formatters. These add the fixed Control and Shift
 * modifiers themselves, so a key value never carries any.
 */
#include "desktop/shortcut_keys.h"

#include <array>
#include <utility>

namespace vantrel::desktop {
namespace {

// Both views point at string literals, which live as long as the program, so keys made from a row
// can be copied and kept freely.
struct NamedKey {
    std::string_view code;
    std::string_view keysym;
};

// clang-format off
constexpr NamedKey kKeys[] = {
    {"KeyA", "a"}, {"KeyB", "b"}, {"KeyC", "c"}, {"KeyD", "d"}, {"KeyE", "e"}, {"KeyF", "f"}, {"KeyG", "g"},
    {"KeyH", "h"}, {"KeyI", "i"}, {"KeyJ", "j"}, {"KeyK", "k"}, {"KeyL", "l"}, {"KeyM", "m"}, {"KeyN", "n"},
    {"KeyO", "o"}, {"KeyP", "p"}, {"KeyQ", "q"}, {"KeyR", "r"}, {"KeyS", "s"}, {"KeyT", "t"}, {"KeyU", "u"},
    {"KeyV", "v"}, {"KeyW", "w"}, {"KeyX", "x"}, {"KeyY", "y"}, {"KeyZ", "z"},
    {"Digit0", "0"}, {"Digit1", "1"}, {"Digit2", "2"}, {"Digit3", "3"}, {"Digit4", "4"},
    {"Digit5", "5"}, {"Digit6", "6"}, {"Digit7", "7"}, {"Digit8", "8"}, {"Digit9", "9"},
    {"F1", "F1"}, {"F2", "F2"}, {"F3", "F3"}, {"F4", "F4"}, {"F5", "F5"}, {"F6", "F6"},
    {"F7", "F7"}, {"F8", "F8"}, {"F9", "F9"}, {"F10", "F10"}, {"F11", "F11"}, {"F12", "F12"},
    {"F13", "F13"}, {"F14", "F14"}, {"F15", "F15"}, {"F16", "F16"}, {"F17", "F17"}, {"F18", "F18"},
    {"F19", "F19"}, {"F20", "F20"}, {"F21", "F21"}, {"F22", "F22"}, {"F23", "F23"}, {"F24", "F24"},
    {"Backquote", "grave"}, {"Backslash", "backslash"}, {"BracketLeft", "bracketleft"},
    {"BracketRight", "bracketright"}, {"Comma", "comma"}, {"Equal", "equal"}, {"Minus", "minus"},
    {"Period", "period"}, {"Quote", "apostrophe"}, {"Semicolon", "semicolon"}, {"Slash", "slash"},
    {"IntlBackslash", "less"},
    {"Backspace", "BackSpace"}, {"Enter", "Return"}, {"Space", "space"}, {"Tab", "Tab"},
    {"Escape", "Escape"}, {"Delete", "Delete"}, {"End", "End"}, {"Home", "Home"}, {"Insert", "Insert"},
    {"PageDown", "Page_Down"}, {"PageUp", "Page_Up"},
    {"ArrowDown", "Down"}, {"ArrowLeft", "Left"}, {"ArrowRight", "Right"}, {"ArrowUp", "Up"},
    {"PrintScreen", "Print"}, {"ScrollLock", "Scroll_Lock"}, {"Pause", "Pause"},
    {"Numpad0", "KP_0"}, {"Numpad1", "KP_1"}, {"Numpad2", "KP_2"}, {"Numpad3", "KP_3"}, {"Numpad4", "KP_4"},
    {"Numpad5", "KP_5"}, {"Numpad6", "KP_6"}, {"Numpad7", "KP_7"}, {"Numpad8", "KP_8"}, {"Numpad9", "KP_9"},
    {"NumpadAdd", "KP_Add"}, {"NumpadDecimal", "KP_Decimal"}, {"NumpadDivide", "KP_Divide"},
    {"NumpadEnter", "KP_Enter"}, {"NumpadEqual", "KP_Equal"}, {"NumpadMultiply", "KP_Multiply"},
    {"NumpadSubtract", "KP_Subtract"},
    {"AudioVolumeDown", "XF86AudioLowerVolume"}, {"AudioVolumeMute", "XF86AudioMute"},
    {"AudioVolumeUp", "XF86AudioRaiseVolume"}, {"MediaPlayPause", "XF86AudioPlay"},
    {"MediaStop", "XF86AudioStop"}, {"MediaTrackNext", "XF86AudioNext"},
    {"MediaTrackPrevious", "XF86AudioPrev"},
};
// clang-format on

}  // namespace

// Scans the table in order and compares whole strings, so "keyg" or "G" finds nothing.
std::optional<ShortcutKey> parse_key_code(std::string_view text) {
    for (const NamedKey& key : kKeys)
        if (key.code == text) return ShortcutKey{key.code, key.keysym};
    return std::nullopt;
}

// Uses the keysym, which is lower-case for letters because Shift is spelled out as a modifier:
// "KeyG" gives "<Control><Shift>g".
std::string shortcut_accelerator(const ShortcutKey& key) { return "<Control><Shift>" + std::string(key.keysym); }

std::string shortcut_label(const ShortcutKey& key) { return "Control+Shift+" + std::string(key.code); }

// Only the letter and digit-row prefixes are dropped: "KeyG" becomes "G" and "Digit5" becomes "5".
// "Numpad5" keeps its full name, which keeps it distinct from the digit row's 5.
std::string shortcut_keys_text(const ShortcutKey& key) {
    std::string_view name = key.code;
    if (name.starts_with("Key")) name.remove_prefix(3);
    else if (name.starts_with("Digit")) name.remove_prefix(5);
    return "Ctrl+Shift+" + std::string(name);
}

}  // namespace vantrel::desktop
