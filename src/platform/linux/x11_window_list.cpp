// The window list from the X server: the window manager's stacking list (EWMH) when one is
// running, else the children of the root window; frames, titles and process ids from the
// windows' EWMH and ICCCM properties, application names from /proc.
// Our headers first: Xlib's Status macro must not rename tr::Status.
#include "base/log.h"
#include "platform/linux/x11_connection.h"
#include "platform/linux/x11_error_trap.h"
#include "platform/window_list.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace tr::platform {

namespace {

constexpr const char* kTarget = "tessarune_lib::window_list";
constexpr long kMostItems = 1 << 20;  // in 32-bit units: far more than any list or title

enum AtomName {
  kNetSupportingCheck, kNetStacking, kNetWmName, kUtf8String, kNetWmPid, kNetFrameExtents,
  kNetWmState, kNetWmStateHidden, kWmState, kNetWmType, kNetWmTypeDesktop, kAtomCount
};

struct Atoms {
  std::array<Atom, kAtomCount> atom{};
  Atom operator[](AtomName name) const { return atom[name]; }
};

Atoms intern_atoms(Display* dpy) {
  static const char* names[kAtomCount] = {
      "_NET_SUPPORTING_WM_CHECK", "_NET_CLIENT_LIST_STACKING", "_NET_WM_NAME", "UTF8_STRING",
      "_NET_WM_PID", "_NET_FRAME_EXTENTS", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "WM_STATE",
      "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DESKTOP"};
  Atoms atoms;
  XInternAtoms(dpy, const_cast<char**>(names), kAtomCount, False, atoms.atom.data());
  return atoms;
}

// A window property as the server holds it: its type, format and bytes.
struct Property {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  XFreePtr<unsigned char> data;

  // Format-32 items arrive as an array of long, whatever its width.
  std::vector<unsigned long> items32() const {
    if (format != 32 || !data) return {};
    const auto* values = reinterpret_cast<const unsigned long*>(data.get());
    return std::vector<unsigned long>(values, values + count);
  }
  std::string bytes() const {
    if (format != 8 || !data) return {};
    return std::string(reinterpret_cast<const char*>(data.get()), count);
  }
};

std::optional<Property> read_property(Display* dpy, ::Window w, Atom name, Atom type) {
  Property p;
  unsigned long after = 0;
  unsigned char* raw = nullptr;
  if (XGetWindowProperty(dpy, w, name, 0, kMostItems, False, type, &p.type, &p.format, &p.count,
                         &after, &raw) != Success)
    return std::nullopt;
  p.data.reset(raw);
  if (p.type == None || (type != AnyPropertyType && p.type != type)) return std::nullopt;
  return p;
}

std::vector<unsigned long> items32(Display* dpy, ::Window w, Atom name, Atom type) {
  auto p = read_property(dpy, w, name, type);
  return p ? p->items32() : std::vector<unsigned long>{};
}

bool holds(const std::vector<unsigned long>& items, Atom value) {
  return std::find(items.begin(), items.end(), value) != items.end();
}

// A window of the top-level list: the application's own window, and the outermost window
// that shows it (the same one unless a window manager without EWMH framed it).
struct TopLevel {
  ::Window client = 0;
  ::Window frame = 0;
};

// The window manager's stacking list, front to back; nothing when no EWMH window manager runs
// (its check window must name itself, or the list is a stale one left by a manager that quit).
std::optional<std::vector<TopLevel>> stacking_list(Display* dpy, const Atoms& atoms) {
  const ::Window root = DefaultRootWindow(dpy);
  const auto check = items32(dpy, root, atoms[kNetSupportingCheck], XA_WINDOW);
  if (check.size() != 1) return std::nullopt;
  const auto self = items32(dpy, check[0], atoms[kNetSupportingCheck], XA_WINDOW);
  if (self.size() != 1 || self[0] != check[0]) return std::nullopt;
  auto list = read_property(dpy, root, atoms[kNetStacking], XA_WINDOW);
  if (!list) return std::nullopt;
  std::vector<TopLevel> out;
  const auto bottom_to_top = list->items32();
  for (auto it = bottom_to_top.rbegin(); it != bottom_to_top.rend(); ++it)
    out.push_back({*it, *it});
  return out;
}

// The first window at or below `w` (depth first) that a window manager marked with WM_STATE.
std::optional<::Window> marked_client(Display* dpy, const Atoms& atoms, ::Window w, int depth) {
  if (read_property(dpy, w, atoms[kWmState], atoms[kWmState])) return w;
  if (depth == 0) return std::nullopt;
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(dpy, w, &root, &parent, &children, &count)) return std::nullopt;
  XFreePtr<::Window> owned(children);
  for (unsigned i = 0; i < count; ++i)
    if (auto found = marked_client(dpy, atoms, children[i], depth - 1)) return found;
  return std::nullopt;
}

// The root window's children that show, front to back, leaving out pop-ups (override-redirect:
// menus, tooltips) and input-only windows.
Result<std::vector<TopLevel>> root_children(Display* dpy, const Atoms& atoms) {
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count))
    return fail("the root window's children could not be read");
  XFreePtr<::Window> owned(children);
  std::vector<TopLevel> out;
  for (unsigned i = count; i-- > 0;) {
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(dpy, children[i], &attrs)) continue;
    if (attrs.override_redirect || attrs.c_class != InputOutput || attrs.map_state != IsViewable)
      continue;
    out.push_back({marked_client(dpy, atoms, children[i], 2).value_or(children[i]), children[i]});
  }
  return out;
}

// Whether the window is one the list may offer: it exists, shows, draws, and is not the
// desktop's background window.
bool capturable(Display* dpy, const Atoms& atoms, const TopLevel& top) {
  XWindowAttributes attrs;
  if (!XGetWindowAttributes(dpy, top.client, &attrs)) return false;
  if (attrs.c_class != InputOutput || attrs.map_state != IsViewable) return false;
  return !holds(items32(dpy, top.client, atoms[kNetWmType], XA_ATOM), atoms[kNetWmTypeDesktop]);
}

std::optional<pid_t> window_pid(Display* dpy, const Atoms& atoms, ::Window w) {
  const auto pid = items32(dpy, w, atoms[kNetWmPid], XA_CARDINAL);
  if (pid.size() != 1 || pid[0] == 0 || pid[0] > static_cast<unsigned long>(INT_MAX))
    return std::nullopt;
  return static_cast<pid_t>(pid[0]);
}

// Minimised: hidden by an EWMH window manager, or iconic in the ICCCM sense.
bool minimised(Display* dpy, const Atoms& atoms, ::Window w) {
  if (holds(items32(dpy, w, atoms[kNetWmState], XA_ATOM), atoms[kNetWmStateHidden])) return true;
  const auto state = items32(dpy, w, atoms[kWmState], atoms[kWmState]);
  return !state.empty() && state[0] == IconicState;
}

// The name of a process, for Linux what an executable's own description is elsewhere: the file
// name of its executable (the /proc/<pid>/exe link, readable for the user's own processes;
// whole, where the kernel's name is cut at 15 bytes), else the kernel's name of the process
// (/proc/<pid>/comm, readable for every process); empty when neither can be read, e.g. the
// process has gone or the pid is not known.
std::string process_name(std::optional<pid_t> pid) {
  if (!pid) return {};
  const std::string folder = "/proc/" + std::to_string(*pid);
  std::string link(PATH_MAX, '\0');
  const ssize_t length = readlink((folder + "/exe").c_str(), link.data(), link.size());
  if (length > 0) {
    link.resize(static_cast<std::size_t>(length));
    static constexpr std::string_view kDeleted = " (deleted)";  // replaced while it runs
    if (link.size() > kDeleted.size() && link.ends_with(kDeleted))
      link.resize(link.size() - kDeleted.size());
    const auto slash = link.rfind('/');
    std::string name = slash == std::string::npos ? link : link.substr(slash + 1);
    if (!name.empty()) return name;
  }
  std::ifstream comm(folder + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

std::string latin1_to_utf8(const std::string& text) {
  std::string out;
  for (const unsigned char c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// _NET_WM_NAME (UTF-8), else WM_NAME in its own encoding; empty when neither can be read.
std::string window_title(Display* dpy, const Atoms& atoms, ::Window w) {
  if (auto name = read_property(dpy, w, atoms[kNetWmName], atoms[kUtf8String]))
    return name->bytes();
  auto name = read_property(dpy, w, XA_WM_NAME, AnyPropertyType);
  if (!name || name->format != 8) return {};
  if (name->type == XA_STRING) return latin1_to_utf8(name->bytes());
  if (name->type == atoms[kUtf8String]) return name->bytes();
  XTextProperty text{name->data.get(), name->type, name->format, name->count};
  char** list = nullptr;
  int count = 0;
  if (Xutf8TextPropertyToTextList(dpy, &text, &list, &count) != Success || !list) return {};
  std::string out;
  for (int i = 0; i < count; ++i) out += list[i];
  XFreeStringList(list);
  return out;
}

// The outer bounds: the frame's place on the root window with its border, widened by the
// decorations the window manager reports for a window it frames itself.
std::optional<ScreenRect> frame_bounds(Display* dpy, const Atoms& atoms, const TopLevel& top) {
  XWindowAttributes attrs;
  if (!XGetWindowAttributes(dpy, top.frame, &attrs)) return std::nullopt;
  int x = 0, y = 0;
  ::Window child = 0;
  if (!XTranslateCoordinates(dpy, top.frame, DefaultRootWindow(dpy), 0, 0, &x, &y, &child))
    return std::nullopt;
  std::int32_t left = x - attrs.border_width, top_edge = y - attrs.border_width;
  std::int32_t right = x + attrs.width + attrs.border_width;
  std::int32_t bottom = y + attrs.height + attrs.border_width;
  if (top.frame == top.client) {
    const auto extents = items32(dpy, top.client, atoms[kNetFrameExtents], XA_CARDINAL);
    if (extents.size() == 4) {  // left, right, top, bottom
      left -= static_cast<std::int32_t>(extents[0]);
      right += static_cast<std::int32_t>(extents[1]);
      top_edge -= static_cast<std::int32_t>(extents[2]);
      bottom += static_cast<std::int32_t>(extents[3]);
    }
  }
  // Edges that cross (nonsense extents) leave an empty rectangle, which no display overlaps.
  const auto side = [](std::int32_t from, std::int32_t to) {
    return static_cast<std::uint32_t>(std::max<std::int64_t>(std::int64_t{to} - from, 0));
  };
  return ScreenRect{left, top_edge, side(left, right), side(top_edge, bottom)};
}

// One window through the rules in order; nothing at the first that fails.
std::optional<WindowEntry> window_entry(Display* dpy, const Atoms& atoms, const TopLevel& top,
                                        pid_t own_pid, const ScreenRect& display) {
  const auto pid = window_pid(dpy, atoms, top.client);
  if (pid == own_pid) return std::nullopt;
  if (minimised(dpy, atoms, top.client)) return std::nullopt;
  std::string app = process_name(pid);
  if (is_excluded_app_name(app)) return std::nullopt;
  const auto bounds = frame_bounds(dpy, atoms, top);
  if (!bounds) return std::nullopt;
  auto entry = place_on_display(*bounds, display);
  if (!entry) return std::nullopt;
  entry->app = std::move(app);
  entry->title = window_title(dpy, atoms, top.client);
  return entry;
}

}  // namespace

WindowList list_top_windows(const ScreenRect& display) {
  WindowList list{display.width, display.height, {}};
  const pid_t own_pid = getpid();
  auto connection = open_x_display();
  if (!connection) {
    log::warn(kTarget, "could not list windows: {}", connection.error());
    return list;
  }
  Display* dpy = connection->get();
  X11ErrorTrap trap(dpy);  // windows may go while they are read
  const Atoms atoms = intern_atoms(dpy);
  std::vector<TopLevel> tops;
  if (auto stacked = stacking_list(dpy, atoms)) {
    tops = std::move(*stacked);
  } else if (auto children = root_children(dpy, atoms)) {
    tops = std::move(*children);
  } else {
    log::warn(kTarget, "could not list windows: {}", children.error());
    return list;
  }
  for (const TopLevel& top : tops) {
    if (!capturable(dpy, atoms, top)) continue;
    if (auto entry = window_entry(dpy, atoms, top, own_pid, display))
      list.windows.push_back(std::move(*entry));
  }
  return list;
}

}  // namespace tr::platform
