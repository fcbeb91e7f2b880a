// Texts the heads-up windows carry in their addresses: the label shown for a shortcut and the
// percent-encoding of a query value. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace tr::editor::scroll {

// The label of an accelerator text such as "Control+Shift+KeyS": the modifiers Control, Super,
// Alt and Shift (exact names) as "Ctrl", "Win", "Alt", "Shift" in that order, each at most once,
// others left out; then the key, by its short form ("KeyS" → "S", "Digit5" → "5", "PageUp" →
// "Page Up", "PrintScreen" → "PrtSc", punctuation names → their character) or as written;
// joined by "+": "Ctrl+Shift+S".
std::string shortcut_label(std::string_view shortcut);

// ASCII letters, digits, "-", "." and "_" as they are; every other byte of the UTF-8 text as "%"
// and two upper-case hexadecimal digits ("+" → "%2B").
std::string percent_encode(std::string_view text);

}  // namespace tr::editor::scroll
