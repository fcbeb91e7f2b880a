// The pointer's position (core protocol) and its image (XFixes).
// Our headers first: Xlib's Status macro must not rename tr::Status.
#include "platform/linux/x11_connection.h"
#include "platform/linux/x11_pixels.h"
#include "platform/screen.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace tr::platform {

// Coordinates are relative to the root window. XQueryPointer insists on places for the child
// window, the window position and the button mask too, which are not used here.
Result<std::pair<std::int32_t, std::int32_t>> pointer_position() {
  auto display = open_x_display();
  if (!display) return fail(display.error());
  Display* dpy = display->get();
  Window root_return = None, child = None;
  int root_x = 0, root_y = 0, win_x = 0, win_y = 0;
  unsigned int mask = 0;
  // False means the pointer is not on the same screen as the window asked about, so the
  // coordinates say nothing.
  if (!XQueryPointer(dpy, DefaultRootWindow(dpy), &root_return, &child, &root_x, &root_y, &win_x,
                     &win_y, &mask))
    return fail("the pointer is on another screen");
  return std::make_pair(static_cast<std::int32_t>(root_x), static_cast<std::int32_t>(root_y));
}

Result<PointerImage> pointer_image() {
  auto display = open_x_display();
  if (!display) return fail(display.error());
  Display* dpy = display->get();
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  // The order matters: the version call needs the extension, and XFixes expects a client to
  // announce its version before other requests.
  if (!XFixesQueryExtension(dpy, &event_base, &error_base) || !XFixesQueryVersion(dpy, &major, &minor) ||
      major < 1)
    return fail("the X server cannot show the pointer's image (no XFixes)");
  XFreePtr<XFixesCursorImage> cursor(XFixesGetCursorImage(dpy));
  if (!cursor) return fail("the X server gave no pointer image");

  PointerImage out;
  out.image.width = cursor->width;
  out.image.height = cursor->height;
  // The hot spot is an offset inside the image; subtracted from the pointer's position it gives
  // the image's top left corner.
  out.hot_x = cursor->xhot;
  out.hot_y = cursor->yhot;
  const std::size_t count = static_cast<std::size_t>(cursor->width) * cursor->height;
  // Sized up front because the loop writes by index: a 24x24 pointer has 576 pixels and takes 2304
  // bytes.
  out.image.pixels.resize(count * 4u);
  // One pixel per unsigned long, premultiplied ARGB in its low 32 bits.
  for (std::size_t i = 0; i < count; ++i) {
    // An unsigned long takes 8 bytes on 64-bit Linux, so the array cannot be copied as packed
    // 32-bit pixels.
    const auto px = unpremultiply_argb(static_cast<std::uint32_t>(cursor->pixels[i] & 0xFFFFFFFFul));
    for (int k = 0; k < 4; ++k) out.image.pixels[i * 4u + static_cast<std::size_t>(k)] = px[static_cast<std::size_t>(k)];
  }
  return out;
}

}  // namespace tr::platform
