// The foreground window from the window manager's _NET_ACTIVE_WINDOW, or, on a display without
// one, from the keyboard focus; its process from _NET_WM_PID of it or the nearest ancestor that
// has one, its title from _NET_WM_NAME (else WM_NAME) of that window, its startup id from
// _NET_STARTUP_ID of it or the nearest ancestor that has one.
#include "platform/linux/x11_connection.h"

#include <X11/Xatom.h>

#include "platform/foreground_window.h"
#include "platform/linux/x11_error_trap.h"

namespace tr::platform {

namespace {

struct Property {
  XFreePtr<unsigned char> data;
  unsigned long count = 0;
  Atom type = None;
  int format = 0;
};

std::optional<Property> read_property(Display* display, Window window, Atom name, Atom type) {
  Property out;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, name, 0, 1024, False, type, &out.type, &out.format,
                         &out.count, &after, &data) != Success)
    return std::nullopt;
  out.data.reset(data);
  if (!data || out.type == None) return std::nullopt;
  return out;
}

std::optional<unsigned long> read_cardinal(Display* display, Window window, Atom name, Atom type) {
  auto property = read_property(display, window, name, type);
  if (!property || property->format != 32 || property->count < 1) return std::nullopt;
  return reinterpret_cast<unsigned long*>(property->data.get())[0];
}

Window active_window(Display* display) {
  const Window root = DefaultRootWindow(display);
  const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
  if (auto window = read_cardinal(display, root, active, XA_WINDOW); window && *window != None)
    return static_cast<Window>(*window);
  Window focus = None;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  if (focus == PointerRoot || focus == root) return None;
  return focus;
}

std::string read_title(Display* display, Window window) {
  const Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  auto property = read_property(display, window, net_name, utf8);
  if (!property) property = read_property(display, window, XA_WM_NAME, AnyPropertyType);
  if (!property || property->format != 8) return {};
  return std::string(reinterpret_cast<const char*>(property->data.get()), property->count);
}

std::optional<std::string> read_startup_id(Display* display, Window window, Atom name) {
  auto property = read_property(display, window, name, AnyPropertyType);
  if (!property || property->format != 8) return std::nullopt;
  std::string id(reinterpret_cast<const char*>(property->data.get()), property->count);
  while (!id.empty() && id.back() == '\0') id.pop_back();  // some toolkits count the end mark
  if (id.empty()) return std::nullopt;
  return id;
}

}  // namespace

std::optional<ForegroundWindow> read_foreground_window() {
  auto connection = open_x_display();
  if (!connection) return std::nullopt;
  Display* display = connection->get();
  X11ErrorTrap trap(display);
  Window window = active_window(display);
  if (window == None) return std::nullopt;

  const Atom wm_pid = XInternAtom(display, "_NET_WM_PID", False);
  const Atom startup = XInternAtom(display, "_NET_STARTUP_ID", False);
  const Window root = DefaultRootWindow(display);
  ForegroundWindow out;
  // The focus may sit on a child of the application's top-level window.
  for (int level = 0; level < 16 && window != None && window != root; ++level) {
    if (!out.pid) {
      if (auto pid = read_cardinal(display, window, wm_pid, XA_CARDINAL)) {
        out.pid = static_cast<int>(*pid);
        out.title = read_title(display, window);
      }
    }
    if (!out.startup_id) out.startup_id = read_startup_id(display, window, startup);
    if (out.pid && out.startup_id) break;
    Window parent_root = None, parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &parent_root, &parent, &children, &count)) break;
    if (children) XFree(children);
    window = parent;
  }
  if (trap.sync() != Success) return std::nullopt;  // a window went away meanwhile
  return out;
}

}  // namespace tr::platform
