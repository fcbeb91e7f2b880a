/*
 * Translates key code names to X keysyms through a fixed table, and asks the server which modifier
 * bits the movable modifier keys sit on. The name lookup needs no display, while the modifier
 * lookup goes from keysym to keycode and then searches the server's modifier map for that keycode.
 * The two share no state, and the bits are read afresh on each call, so a caller that keeps them
 * holds the mapping as it was then.
 */
#include "platform/linux/x11_shortcut_keys.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include <string>
#include <unordered_map>

namespace tr::platform {

namespace {

// The table is built on the first call and never changed afterwards, so the returned reference
// stays good for later lookups.
const std::unordered_map<std::string, KeySym>& named_keysyms() {
  static const std::unordered_map<std::string, KeySym> table = [] {
    std::unordered_map<std::string, KeySym> out{
        {"Backquote", XK_grave},
        {"Minus", XK_minus},
        {"Equal", XK_equal},
        {"BracketLeft", XK_bracketleft},
        {"BracketRight", XK_bracketright},
        {"Backslash", XK_backslash},
        {"Semicolon", XK_semicolon},
        {"Quote", XK_apostrophe},
        {"Comma", XK_comma},
        {"Period", XK_period},
        {"Slash", XK_slash},
        {"Space", XK_space},
        {"Enter", XK_Return},
        {"Tab", XK_Tab},
        {"Backspace", XK_BackSpace},
        {"Escape", XK_Escape},
        {"Insert", XK_Insert},
        {"Delete", XK_Delete},
        {"Home", XK_Home},
        {"End", XK_End},
        {"PageUp", XK_Prior},
        {"PageDown", XK_Next},
        {"ArrowUp", XK_Up},
        {"ArrowDown", XK_Down},
        {"ArrowLeft", XK_Left},
        {"ArrowRight", XK_Right},
        {"PrintScreen", XK_Print},
        {"Pause", XK_Pause},
        {"ScrollLock", XK_Scroll_Lock},
        {"ContextMenu", XK_Menu},
        {"NumpadAdd", XK_KP_Add},
        {"NumpadSubtract", XK_KP_Subtract},
        {"NumpadMultiply", XK_KP_Multiply},
        {"NumpadDivide", XK_KP_Divide},
        {"NumpadDecimal", XK_KP_Decimal},
        {"NumpadEnter", XK_KP_Enter},
        {"NumpadEqual", XK_KP_Equal},
        {"AudioVolumeMute", XF86XK_AudioMute},
        {"AudioVolumeDown", XF86XK_AudioLowerVolume},
        {"AudioVolumeUp", XF86XK_AudioRaiseVolume},
        {"MediaPlayPause", XF86XK_AudioPlay},
        {"MediaStop", XF86XK_AudioStop},
        {"MediaTrackNext", XF86XK_AudioNext},
        {"MediaTrackPrevious", XF86XK_AudioPrev},
    };
    // Keysyms of letters, digits and function keys run in unbroken sequence, so an offset is
    // enough: i = 2 gives "KeyC" and XK_c. Letters map to the lower-case keysym, the one the key
    // gives without Shift.
    for (int i = 0; i < 26; ++i) out.emplace(std::string("Key") + char('A' + i), XK_a + i);
    for (int i = 0; i < 10; ++i) {
      out.emplace(std::string("Digit") + char('0' + i), XK_0 + i);
      out.emplace(std::string("Numpad") + char('0' + i), XK_KP_0 + i);
    }
    for (int i = 0; i < 24; ++i) out.emplace("F" + std::to_string(i + 1), XK_F1 + i);
    return out;
  }();
  return table;
}

// The modifier bit (Mod1Mask..Mod5Mask) of the first of the keysyms found in the map, or 0.
unsigned modifier_bit(Display* display, const XModifierKeymap& map,
                      std::initializer_list<KeySym> keysyms) {
  for (KeySym keysym : keysyms) {
    const KeyCode code = XKeysymToKeycode(display, keysym);
    // Unused slots of the modifier map hold 0, so a keysym that no key produces must be skipped
    // here or it would match an empty slot.
    if (code == 0) continue;
    // The map is one flat array with max_keypermod slots per modifier. With 4 slots, Mod4 (index
    // 6) fills 24 to 27, and a hit there returns 1u << 6, which is Mod4Mask. Starting at Mod1
    // leaves Shift, Lock and Control out.
    for (int modifier = Mod1MapIndex; modifier <= Mod5MapIndex; ++modifier)
      for (int k = 0; k < map.max_keypermod; ++k)
        if (map.modifiermap[modifier * map.max_keypermod + k] == code) return 1u << modifier;
  }
  return 0;
}

}  // namespace

KeySym x11_keysym_for_code(std::string_view code) {
  const auto& table = named_keysyms();
  auto it = table.find(std::string(code));
  return it == table.end() ? NoSymbol : it->second;
}

X11ModifierBits x11_modifier_bits(Display* display) {
  X11ModifierBits bits;
  X11ModifierMapPtr map(XGetModifierMapping(display));
  // Without a map the struct's defaults stand. Below, Alt and Super are overwritten only by a bit
  // that was found, so a result of 0 can't erase their fallback.
  if (!map) return bits;
  if (unsigned alt = modifier_bit(display, *map, {XK_Alt_L, XK_Alt_R, XK_Meta_L, XK_Meta_R}))
    bits.alt = alt;
  if (unsigned super = modifier_bit(display, *map, {XK_Super_L, XK_Super_R})) bits.super = super;
  bits.num_lock = modifier_bit(display, *map, {XK_Num_Lock});
  return bits;
}

}  // namespace tr::platform
