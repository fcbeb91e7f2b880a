/*
 * Locks a process-wide mutex before connecting and moves it into the result, so a thread must drop
 * one result before asking for another.
 */
#include "platform/linux/x11_connection.h"

#include <cstdlib>
#include <string>

namespace tr::platform {

Result<XQueryDisplay> open_x_display() {
  static std::mutex queries;
  std::unique_lock lock(queries);
  XDisplayPtr display(XOpenDisplay(nullptr));
  if (!display) {
    const char* name = std::getenv("DISPLAY");
    return fail("the X display " + std::string(name && *name ? name : "(DISPLAY is not set)") +
                " could not be opened");
  }
  return XQueryDisplay(std::move(lock), std::move(display));
}

}  // namespace tr::platform
