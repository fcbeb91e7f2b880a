// Keys through the XTEST extension, sent to the display's keyboard focus.
// Ours before Xlib, whose Status macro would otherwise rename it.
#include "platform/key_synth.h"
#include "platform/linux/x11_connection.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace tr::platform {

Result<void> press_paste_keys() {
  auto connection = open_x_display();
  if (!connection) return fail(std::move(connection.error()));
  Display* display = connection->get();
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display, &event, &error, &major, &minor))
    return fail("the display can't take synthesised keys (no XTEST extension)");
  const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
  const KeyCode v = XKeysymToKeycode(display, XK_v);
  if (control == 0 || v == 0) return fail("the keyboard has no Control or V key");
  XTestFakeKeyEvent(display, control, True, CurrentTime);
  XTestFakeKeyEvent(display, v, True, CurrentTime);
  XTestFakeKeyEvent(display, v, False, CurrentTime);
  XTestFakeKeyEvent(display, control, False, CurrentTime);
  XSync(display, False);
  return {};
}

}  // namespace tr::platform
