// Catching the X errors of one connection around a few requests, e.g. a key grab that another
// client holds (BadAccess). Any thread; traps of different connections may be active at once,
// one per connection. Errors of connections without a trap go to the handler that was
// installed before ours (the toolkit's, or Xlib's default).
#pragma once

#include <X11/Xlib.h>

namespace tr::platform {

class X11ErrorTrap {
 public:
  explicit X11ErrorTrap(Display* display);
  // Waits for the server, then stops catching.
  ~X11ErrorTrap();
  X11ErrorTrap(const X11ErrorTrap&) = delete;
  X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

  // Waits until the server has handled every request so far; answers the first error code
  // caught since the last call (Success when none).
  unsigned char sync();

 private:
  Display* m_display;
  unsigned char m_error = Success;
};

}  // namespace tr::platform
