// The probe: grab the key combination on the root window from a fresh connection; BadAccess
// means another client holds it.
#include "platform/key_grab_probe.h"

#include "platform/global_shortcuts.h"
#include "platform/linux/x11_connection.h"
#include "platform/linux/x11_error_trap.h"
#include "platform/linux/x11_shortcut_keys.h"

namespace tr::platform {

// Answers by trying: the combination is grabbed for a moment and given back if that worked. An
// error result means the question could not be put, because of the text, the display or the key.
Result<bool> key_held_elsewhere(std::string_view text) {
  auto accelerator = parse_accelerator(text);
  if (!accelerator) return fail(std::move(accelerator.error()));
  auto display = open_x_display();
  if (!display) return fail(std::move(display.error()));
  Display* dpy = display->get();
  const KeySym keysym = x11_keysym_for_code(accelerator->key);
  // XKeysymToKeycode gives 0 for a symbol no key produces, so an unknown name and a missing key
  // end in the same error.
  const KeyCode keycode = keysym == NoSymbol ? 0 : XKeysymToKeycode(dpy, keysym);
  if (keycode == 0) return fail("the key " + accelerator->key + " is not on this keyboard");
  // Control and Shift have fixed bits, while those of Alt and Super depend on the keyboard's
  // modifier map.
  const X11ModifierBits bits = x11_modifier_bits(dpy);
  unsigned modifiers = 0;
  if (has_modifier(accelerator->modifiers, Modifier::Control)) modifiers |= ControlMask;
  if (has_modifier(accelerator->modifiers, Modifier::Shift)) modifiers |= ShiftMask;
  if (has_modifier(accelerator->modifiers, Modifier::Alt)) modifiers |= bits.alt;
  if (has_modifier(accelerator->modifiers, Modifier::Super)) modifiers |= bits.super;
  const Window root = DefaultRootWindow(dpy);
  X11ErrorTrap trap(dpy);
  XGrabKey(dpy, keycode, modifiers, root, False, GrabModeAsync, GrabModeAsync);
  // XGrabKey has no reply, so a refusal is known only after a sync with the server.
  const unsigned char error = trap.sync();
  if (error == BadAccess) return true;
  if (error == Success) {
    XUngrabKey(dpy, keycode, modifiers, root);
    trap.sync();
  }
  return false;
}

}  // namespace tr::platform
