// Owning handles for Xlib connections and the memory Xlib hands out. Each handle belongs to the
// thread that opened it.
#pragma once

// Before Xlib, whose Status macro would otherwise rename ours.
#include "base/result.h"

#include <X11/Xlib.h>

#include <memory>
#include <mutex>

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

// A connection for one short query. Queries of this layer run one at a time across the
// process: Xlib keeps per-process extension records that concurrent first uses can corrupt,
// and the queries are quick. The lock is held until the connection is closed.
class XQueryDisplay {
 public:
  XQueryDisplay(std::unique_lock<std::mutex> lock, XDisplayPtr display)
      : m_lock(std::move(lock)), m_display(std::move(display)) {}
  Display* get() const { return m_display.get(); }

 private:
  std::unique_lock<std::mutex> m_lock;  // released after the display below is closed
  XDisplayPtr m_display;
};

// A new connection to the server named by DISPLAY, or "the X display ... could not be opened".
Result<XQueryDisplay> open_x_display();

}  // namespace tr::platform
