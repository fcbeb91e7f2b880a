// The displays from the RandR monitors of the X server (one display for the whole screen when
// the server has no RandR 1.5), with the desktop's work area and the scale the toolkit applies
// (the Xft.dpi scale when no toolkit runs in this process).
// Our headers first: Xlib's Status macro must not rename tr::Status.
#include "platform/linux/x11_connection.h"
#include "platform/linux/x11_display_rules.h"
#include "platform/screen.h"
#include "shell/display_scale.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace tr::platform {

namespace {

struct MonitorsDeleter {
  void operator()(XRRMonitorInfo* monitors) const {
    if (monitors) XRRFreeMonitors(monitors);
  }
};

// The 32-bit values of a CARDINAL property of the root window; empty when it is absent.
std::vector<long> root_cardinals(Display* dpy, const char* name) {
  const Atom atom = XInternAtom(dpy, name, True);
  if (atom == None) return {};
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* raw = nullptr;
  if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), atom, 0, 4096, False, XA_CARDINAL, &type,
                         &format, &count, &after, &raw) != Success)
    return {};
  XFreePtr<unsigned char> data(raw);
  if (!data || type != XA_CARDINAL || format != 32) return {};
  // Format-32 properties arrive as an array of long, whatever its width.
  const long* values = reinterpret_cast<const long*>(data.get());
  return std::vector<long>(values, values + count);
}

bool has_monitors(Display* dpy) {
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XRRQueryExtension(dpy, &event_base, &error_base)) return false;
  if (!XRRQueryVersion(dpy, &major, &minor)) return false;
  return major > 1 || (major == 1 && minor >= 5);
}

std::vector<DisplayInfo> randr_monitors(Display* dpy) {
  std::vector<DisplayInfo> out;
  if (!has_monitors(dpy)) return out;
  int count = 0;
  std::unique_ptr<XRRMonitorInfo, MonitorsDeleter> monitors(
      XRRGetMonitors(dpy, DefaultRootWindow(dpy), True, &count));
  if (!monitors) return out;
  for (int i = 0; i < count; ++i) {
    const XRRMonitorInfo& m = monitors.get()[i];
    if (m.width <= 0 || m.height <= 0) continue;
    DisplayInfo d;
    if (m.name != None) {
      XFreePtr<char> name(XGetAtomName(dpy, m.name));
      if (name) d.name = name.get();
    }
    d.bounds = {m.x, m.y, static_cast<std::uint32_t>(m.width), static_cast<std::uint32_t>(m.height)};
    d.primary = m.primary != 0;
    out.push_back(std::move(d));
  }
  return out;
}

}  // namespace

Result<std::vector<DisplayInfo>> list_displays() {
  auto display = open_x_display();
  if (!display) return fail(display.error());
  Display* dpy = display->get();

  auto displays = randr_monitors(dpy);
  if (displays.empty()) {
    const int screen = DefaultScreen(dpy);
    DisplayInfo whole;
    whole.name = "screen";
    whole.bounds = {0, 0, static_cast<std::uint32_t>(DisplayWidth(dpy, screen)),
                    static_cast<std::uint32_t>(DisplayHeight(dpy, screen))};
    whole.primary = true;
    displays.push_back(std::move(whole));
  }

  // X servers need not name a primary output; the first display then stands for it, as it does
  // for the toolkit.
  if (std::none_of(displays.begin(), displays.end(), [](const DisplayInfo& d) { return d.primary; }))
    displays.front().primary = true;

  // One scale for every display, as the toolkit has one window scale and one font resolution
  // per screen: the pages and the toolkit's windows are laid out with it.
  double scale = 1.0;
  if (auto published = shell::published_desktop_scale()) {
    scale = *published;
  } else {
    const char* resources = XResourceManagerString(dpy);
    scale = scale_from_resources(resources ? resources : "");
  }
  const auto current = root_cardinals(dpy, "_NET_CURRENT_DESKTOP");
  const auto desktop = desktop_work_area(
      root_cardinals(dpy, "_NET_WORKAREA"),
      current.empty() ? std::nullopt : std::optional<long>(current.front()));
  for (auto& d : displays) {
    d.work_area = display_work_area(d.bounds, desktop);
    d.scale = scale;
  }
  return displays;
}

}  // namespace tr::platform
