// Accelerator texts of menu items, read into GDK key values and modifier bits.
#include <string>
#include <unordered_map>
#include <vector>

#include "base/text.h"
#include "platform/linux/gtk_menu.h"

namespace tr::platform::gtk_menu {

namespace {

// Returns a view into the caller's text, so nothing is copied. For " Ctrl " first is 1 and last is
// 4, which gives 4 characters; a token of blanks alone gives an empty view.
std::string_view trim(std::string_view token) {
  constexpr std::string_view blanks = " \t\r\n\f\v";
  const auto first = token.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  const auto last = token.find_last_not_of(blanks);
  return token.substr(first, last - first + 1);
}

// Expects lower-case text. "cmd" alone means Super, while the "cmdor..." forms mean Control.
std::optional<GdkModifierType> modifier_of(const std::string& lower) {
  static const std::unordered_map<std::string, GdkModifierType> tokens = {
      {"control", GDK_CONTROL_MASK},
      {"ctrl", GDK_CONTROL_MASK},
      {"cmdorctrl", GDK_CONTROL_MASK},
      {"cmdorcontrol", GDK_CONTROL_MASK},
      {"commandorctrl", GDK_CONTROL_MASK},
      {"commandorcontrol", GDK_CONTROL_MASK},
      {"alt", GDK_MOD1_MASK},
      {"option", GDK_MOD1_MASK},
      {"shift", GDK_SHIFT_MASK},
      {"super", GDK_SUPER_MASK},
      {"cmd", GDK_SUPER_MASK},
      {"command", GDK_SUPER_MASK},
  };
  auto it = tokens.find(lower);
  if (it == tokens.end()) return std::nullopt;
  return it->second;
}

// Lower-cased W3C key code names (beyond KeyX and DigitN) -> key values.
const std::unordered_map<std::string, guint>& named_keys() {
  // Built on the first call and kept, so later lookups only read it.
  static const std::unordered_map<std::string, guint> keys = [] {
    std::unordered_map<std::string, guint> out = {
        {"backquote", GDK_KEY_grave},
        {"minus", GDK_KEY_minus},
        {"equal", GDK_KEY_equal},
        {"bracketleft", GDK_KEY_bracketleft},
        {"bracketright", GDK_KEY_bracketright},
        {"backslash", GDK_KEY_backslash},
        {"semicolon", GDK_KEY_semicolon},
        {"quote", GDK_KEY_apostrophe},
        {"comma", GDK_KEY_comma},
        {"period", GDK_KEY_period},
        {"slash", GDK_KEY_slash},
        {"space", GDK_KEY_space},
        {"enter", GDK_KEY_Return},
        {"tab", GDK_KEY_Tab},
        {"backspace", GDK_KEY_BackSpace},
        {"escape", GDK_KEY_Escape},
        {"insert", GDK_KEY_Insert},
        {"delete", GDK_KEY_Delete},
        {"home", GDK_KEY_Home},
        {"end", GDK_KEY_End},
        {"pageup", GDK_KEY_Page_Up},
        {"pagedown", GDK_KEY_Page_Down},
        {"arrowup", GDK_KEY_Up},
        {"arrowdown", GDK_KEY_Down},
        {"arrowleft", GDK_KEY_Left},
        {"arrowright", GDK_KEY_Right},
        {"printscreen", GDK_KEY_Print},
        {"pause", GDK_KEY_Pause},
        {"scrolllock", GDK_KEY_Scroll_Lock},
        {"contextmenu", GDK_KEY_Menu},
        {"numpadadd", GDK_KEY_KP_Add},
        {"numpadsubtract", GDK_KEY_KP_Subtract},
        {"numpadmultiply", GDK_KEY_KP_Multiply},
        {"numpaddivide", GDK_KEY_KP_Divide},
        {"numpaddecimal", GDK_KEY_KP_Decimal},
        {"numpadenter", GDK_KEY_KP_Enter},
        {"numpadequal", GDK_KEY_KP_Equal},
        {"audiovolumemute", GDK_KEY_AudioMute},
        {"audiovolumedown", GDK_KEY_AudioLowerVolume},
        {"audiovolumeup", GDK_KEY_AudioRaiseVolume},
        {"mediaplaypause", GDK_KEY_AudioPlay},
        {"mediastop", GDK_KEY_AudioStop},
        {"mediatracknext", GDK_KEY_AudioNext},
        {"mediatrackprevious", GDK_KEY_AudioPrev},
    };
    // GDK numbers the function keys in a row, so "f5" is GDK_KEY_F1 + 4. The keypad digits below
    // work the same way.
    for (int f = 1; f <= 24; ++f) out.emplace("f" + std::to_string(f), GDK_KEY_F1 + (f - 1));
    for (int d = 0; d <= 9; ++d) out.emplace("numpad" + std::to_string(d), GDK_KEY_KP_0 + d);
    return out;
  }();
  return keys;
}

// Tries the patterned names first, then a single character, then the table. Letters always give
// the lower-case key value, so "A", "a" and "KeyA" are the same key, and Shift counts only when it
// is written as a modifier.
std::optional<guint> key_of(std::string_view token) {
  const std::string lower = ascii_lower(token);
  // "KeyA" .. "KeyZ", "Digit0" .. "Digit9".
  if (lower.size() == 4 && starts_with(lower, "key") && lower[3] >= 'a' && lower[3] <= 'z')
    return gdk_unicode_to_keyval(static_cast<guint32>(lower[3]));
  if (lower.size() == 6 && starts_with(lower, "digit") && lower[5] >= '0' && lower[5] <= '9')
    return gdk_unicode_to_keyval(static_cast<guint32>(lower[5]));
  // One printable character, as the tray shows keys ("S", "4") or as in "CmdOrCtrl+,".
  if (token.size() == 1 && token[0] > ' ' && token[0] < 0x7f)
    return gdk_unicode_to_keyval(static_cast<guint32>(lower[0]));
  auto it = named_keys().find(lower);
  if (it == named_keys().end()) return std::nullopt;
  return it->second;
}

}  // namespace

// Splits the text first, then sorts each token into modifiers or the one key. "Ctrl+Shift+KeyA"
// gives the Control and Shift bits and the key value of "a".
Result<MenuAccelerator> parse_menu_accelerator(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::size_t start = 0;
  for (;;) {
    const auto plus = text.find('+', start);
    // Without a further "+" the length is npos, which takes the rest. In "Ctrl+S" the first token
    // is 4 long and the next starts at 5. After a final "+" the start equals the text's size,
    // which substr allows and answers with an empty token.
    tokens.push_back(
        trim(text.substr(start, plus == std::string_view::npos ? plus : plus - start)));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }

  MenuAccelerator parsed;
  std::optional<guint> key;
  for (const auto token : tokens) {
    // Catches an empty text, "Ctrl+" and "Ctrl++" alike. The plus sign is always a separator, so
    // it can't be given as a character.
    if (token.empty()) return fail(tr::format("an empty part in the accelerator \"{}\"", text));
    if (auto modifier = modifier_of(ascii_lower(token))) {
      // Bits are joined, so naming a modifier twice changes nothing, and modifiers may also follow
      // the key.
      parsed.modifiers = GdkModifierType(parsed.modifiers | *modifier);
      continue;
    }
    // Tested before the lookup, so a second token that is no modifier is reported as an extra key
    // even when its name is unknown.
    if (key) return fail(tr::format("more than one key in the accelerator \"{}\"", text));
    key = key_of(token);
    if (!key || *key == GDK_KEY_VoidSymbol || *key == 0)
      return fail(tr::format("unknown key \"{}\" in the accelerator \"{}\"", token, text));
  }
  // Reached by modifiers alone, such as "Ctrl+Shift".
  if (!key) return fail(tr::format("no key in the accelerator \"{}\"", text));
  parsed.key = *key;
  return parsed;
}

}  // namespace tr::platform::gtk_menu
