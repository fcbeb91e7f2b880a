// What global shortcuts need of the X keyboard: the keysym of each key code name and the
// modifier bits that Alt, Super and NumLock sit on. Main thread (one Display per caller).
#pragma once

#include <X11/Xlib.h>

#include <memory>
#include <string_view>

namespace tr::platform {

// The keysym a W3C key code name stands for in the usual US layout, or NoSymbol.
KeySym x11_keysym_for_code(std::string_view code);

// The modifier bits of the keys that move between keyboards. Alt falls back to Mod1 and
// Super to Mod4 when no key produces them; NumLock is 0 when no key holds it.
struct X11ModifierBits {
  unsigned alt = Mod1Mask;
  unsigned super = Mod4Mask;
  unsigned num_lock = 0;
};
X11ModifierBits x11_modifier_bits(Display* display);

// Owners of Xlib handles.
struct X11DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using X11DisplayPtr = std::unique_ptr<Display, X11DisplayCloser>;

struct X11ModifierMapFree {
  void operator()(XModifierKeymap* map) const { XFreeModifiermap(map); }
};
using X11ModifierMapPtr = std::unique_ptr<XModifierKeymap, X11ModifierMapFree>;

}  // namespace tr::platform
