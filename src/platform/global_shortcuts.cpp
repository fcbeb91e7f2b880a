// Accelerator texts: the modifier tokens and the W3C key code names every back end accepts.
#include "platform/global_shortcuts.h"

#include <array>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/text.h"

namespace tr::platform {

namespace {

// The key code names accepted, in a fixed order: a key's position is part of its id.
const std::vector<std::string>& key_names() {
  // Built once, on first use. Positions run KeyA 0 to KeyZ 25, Digit0 26 to Digit9 35, F1 36 to
  // F24 59, Numpad0 60 to Numpad9 69, then the list below from Backquote at 70. Inserting a name
  // anywhere but at the end changes the ids of the keys after it.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (char c = 'A'; c <= 'Z'; ++c) out.push_back(std::string("Key") + c);
    for (char c = '0'; c <= '9'; ++c) out.push_back(std::string("Digit") + c);
    for (int f = 1; f <= 24; ++f) out.push_back("F" + std::to_string(f));
    for (char c = '0'; c <= '9'; ++c) out.push_back(std::string("Numpad") + c);
    for (const char* name :
         {"Backquote", "Minus", "Equal", "BracketLeft", "BracketRight", "Backslash", "Semicolon",
          "Quote", "Comma", "Period", "Slash", "Space", "Enter", "Tab", "Backspace", "Escape",
          "Insert", "Delete", "Home", "End", "PageUp", "PageDown", "ArrowUp", "ArrowDown",
          "ArrowLeft", "ArrowRight", "PrintScreen", "Pause", "ScrollLock", "ContextMenu",
          "NumpadAdd", "NumpadSubtract", "NumpadMultiply", "NumpadDivide", "NumpadDecimal",
          "NumpadEnter", "NumpadEqual", "AudioVolumeMute", "AudioVolumeDown", "AudioVolumeUp",
          "MediaPlayPause", "MediaStop", "MediaTrackNext", "MediaTrackPrevious"})
      out.emplace_back(name);
    return out;
  }();
  return names;
}

// Lower-cased name -> position in key_names().
const std::unordered_map<std::string, std::size_t>& key_index() {
  static const std::unordered_map<std::string, std::size_t> index = [] {
    std::unordered_map<std::string, std::size_t> out;
    const auto& names = key_names();
    for (std::size_t i = 0; i < names.size(); ++i) out.emplace(ascii_lower(names[i]), i);
    return out;
  }();
  return index;
}

// Expects a lower-cased token. The "cmdorctrl" family means Control here, while "cmd" and
// "command" alone mean Super.
std::optional<Modifier> modifier_of(const std::string& lower) {
  static const std::array<std::pair<const char*, Modifier>, 12> tokens{{
      {"control", Modifier::Control},
      {"ctrl", Modifier::Control},
      {"cmdorctrl", Modifier::Control},
      {"cmdorcontrol", Modifier::Control},
      {"commandorctrl", Modifier::Control},
      {"commandorcontrol", Modifier::Control},
      {"alt", Modifier::Alt},
      {"option", Modifier::Alt},
      {"shift", Modifier::Shift},
      {"super", Modifier::Super},
      {"cmd", Modifier::Super},
      {"command", Modifier::Super},
  }};
  for (const auto& [token, modifier] : tokens)
    if (lower == token) return modifier;
  return std::nullopt;
}

// The result is a view into the caller's text, so that text must outlive it. For " Alt " first is
// 1 and last is 3, which gives the three characters from position 1.
std::string_view trim(std::string_view token) {
  constexpr std::string_view blanks = " \t\r\n\f\v";
  const auto first = token.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  const auto last = token.find_last_not_of(blanks);
  return token.substr(first, last - first + 1);
}

}  // namespace

// Splits at each plus sign and tries a token as a modifier first, then as a key. Parts may come in
// any order and letter case, and a repeated modifier changes nothing because its bit is simply set
// again.
Result<Accelerator> parse_accelerator(std::string_view text) {
  Accelerator out;
  std::optional<std::size_t> key;
  std::size_t start = 0;
  while (true) {
    const auto plus = text.find('+', start);
    const auto token = trim(text.substr(start, plus == std::string_view::npos ? text.npos : plus - start));
    // Catches empty text, a doubled plus and a trailing one: after "Alt+" start equals the text's
    // length, so one more, empty token is read.
    if (token.empty()) return fail(format("\"{}\" has an empty part", text));
    const std::string lower = ascii_lower(token);
    if (auto modifier = modifier_of(lower)) {
      out.modifiers |= static_cast<std::uint8_t>(*modifier);
    } else if (auto found = key_index().find(lower); found != key_index().end()) {
      // Naming the same key twice fails too.
      if (key) return fail(format("\"{}\" names more than one key", text));
      key = found->second;
    } else {
      return fail(format("\"{}\" is neither a modifier nor a key code", token));
    }
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  // Modifiers alone are refused, but a key without modifiers is accepted.
  if (!key) return fail(format("\"{}\" names no key", text));
  // Takes the table's spelling, so "keya" is stored as "KeyA".
  out.key = key_names()[*key];
  // The modifiers sit above bit 15 and the key's position plus one below, so the low half is never
  // zero: KeyA gives 1 there and Digit0 gives 27.
  out.id = (static_cast<std::uint32_t>(out.modifiers) << 16) | static_cast<std::uint32_t>(*key + 1);
  return out;
}

// Modifiers are written in a fixed order, so "shift+ctrl+keya", once parsed, comes out as
// "Control+Shift+KeyA", and parsing that text gives the same id again.
std::string accelerator_text(const Accelerator& accelerator) {
  std::string out;
  const std::pair<Modifier, const char*> order[] = {{Modifier::Control, "Control"},
                                                   {Modifier::Alt, "Alt"},
                                                   {Modifier::Shift, "Shift"},
                                                   {Modifier::Super, "Super"}};
  for (const auto& [modifier, name] : order)
    if (has_modifier(accelerator.modifiers, modifier)) out.append(name).append("+");
  return out + accelerator.key;
}

}  // namespace tr::platform
