#include "platform/linux/x11_connection.h"

#include <cstdlib>
#include <string>

namespace tr::platform {

Result<XDisplayPtr> open_x_display() {
  XDisplayPtr display(XOpenDisplay(nullptr));
  if (!display) {
    const char* name = std::getenv("DISPLAY");
    return fail("the X display " + std::string(name && *name ? name : "(DISPLAY is not set)") +
                " could not be opened");
  }
  return display;
}

}  // namespace tr::platform
