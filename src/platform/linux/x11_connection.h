// Owning handles for Xlib connections and the memory Xlib hands out. Each handle belongs to the
// thread that opened it.
#pragma once

// Before Xlib, whose Status macro would otherwise rename ours.
#include "base/result.h"

#include <X11/Xlib.h>

#include <memory>

namespace tr::platform {

struct XDisplayCloser {
  void operator()(Display* display) const {
    if (display) XCloseDisplay(display);
  }
};
using XDisplayPtr = std::unique_ptr<Display, XDisplayCloser>;

struct XFreeDeleter {
  void operator()(void* p) const {
    if (p) XFree(p);
  }
};
template <class T>
using XFreePtr = std::unique_ptr<T, XFreeDeleter>;

// A new connection to the server named by DISPLAY, or "the X display ... could not be opened".
Result<XDisplayPtr> open_x_display();

}  // namespace tr::platform
