/*
 * Turns shortcut text into a short label and makes text fit for a query value. shortcut_label
 * splits at each plus sign, takes the last part as the key and the rest as modifiers, and leaves
 * the key's wording to key_label. The label can hold plus signs and arrows, so it needs
 * percent_encode before it goes into an address.
 */
#include "editor/scroll/hud_texts.h"

#include <array>
#include <utility>
#include <vector>

namespace tr::editor::scroll {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 18> kKeyNames{{
    {"Minus", "-"},
    {"Equal", "="},
    {"Quote", "'"},
    {"Comma", ","},
    {"Slash", "/"},
    {"Period", "."},
    {"PageUp", "Page Up"},
    {"PageDown", "Page Down"},
    {"PrintScreen", "PrtSc"},
    {"ArrowUp", "\u2191"},
    {"ArrowDown", "\u2193"},
    {"ArrowLeft", "\u2190"},
    {"ArrowRight", "\u2192"},
    {"Backslash", "\\"},
    {"Semicolon", ";"},
    {"Backquote", "`"},
    {"BracketLeft", "["},
    {"BracketRight", "]"},
}};

// shortcut_label walks this table and not the parts it was given, so the table sets the order and
// repeats vanish: "Shift+Control+Shift+KeyA" gives "Ctrl+Shift+A".
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kModifiers{{
    {"Control", "Ctrl"},
    {"Super", "Win"},
    {"Alt", "Alt"},
    {"Shift", "Shift"},
}};

std::string key_label(std::string_view key) {
  for (const auto& [name, shown] : kKeyNames)
    if (key == name) return std::string(shown);
  if (key.starts_with("Key")) return std::string(key.substr(3));
  if (key.size() > 4 && key.starts_with("Digit")) return std::string(key.substr(5));
  return std::string(key);
}

}  // namespace

std::string shortcut_label(std::string_view shortcut) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t plus = shortcut.find('+', start);
    // A length of npos takes the rest of the text. One part is pushed even for an empty shortcut,
    // so back() below has an element to return.
    parts.push_back(shortcut.substr(start, plus == std::string_view::npos ? plus : plus - start));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  const std::string_view key = parts.back();
  parts.pop_back();
  std::string label;
  for (const auto& [name, shown] : kModifiers) {
    bool present = false;
    for (std::string_view part : parts) present = present || part == name;
    if (!present) continue;
    label += shown;
    label += '+';
  }
  return label + key_label(key);
}

std::string percent_encode(std::string_view text) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Where char is signed, a byte such as 0xE2 would be negative and its shift would index
    // outside kHex. As unsigned it gives "%E2", and the up arrow as a whole "%E2%86%91".
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
        b == '.' || b == '_') {
      out += c;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    }
  }
  return out;
}

}  // namespace tr::editor::scroll
