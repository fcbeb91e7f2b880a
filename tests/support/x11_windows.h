// The X server's windows as another client sees them, for end-to-end tests: windows found by
// title anywhere in the tree, with their map state, depth, place in root coordinates and Motif
// decorations; plain windows painted with a known picture to cover the screen; the screen read
// back. Test thread only. Include it after every other header: Xlib's macros (None, Status,
// Bool ...) clash with names in them.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tr::test {

struct ScreenRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const ScreenRect&) const = default;
};

// One window as the server reports it.
struct XWindowFacts {
  ::Window id = 0;
  bool mapped = false;    // any map state but IsUnmapped
  bool viewable = false;  // mapped, and so are all its ancestors
  int depth = 0;
  int x = 0, y = 0, width = 0, height = 0;  // root coordinates
  std::optional<long> motif_decorations;    // from _MOTIF_WM_HINTS, when the window sets them
  ScreenRect rect() const { return {x, y, width, height}; }
};

// A picture to cover the screen with, by position on the virtual screen: it differs from pixel
// to pixel, so a shifted, scaled or stale copy of it does not match.
inline std::uint32_t screen_pattern(int x, int y) {
  const auto r = static_cast<std::uint32_t>((x * 7 + y * 3) & 0xFF);
  const auto g = static_cast<std::uint32_t>((x ^ y) & 0xFF);
  const auto b = static_cast<std::uint32_t>((x / 4 + y * 5) & 0xFF);
  return (r << 16) | (g << 8) | b;
}

class X11Windows {
 public:
  // Connects to $DISPLAY. Windows come and go while a test looks at them, so errors about a
  // window that has gone are ignored (the handler is the process's).
  X11Windows() : m_dpy(XOpenDisplay(nullptr)) {
    XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
  }
  ~X11Windows() {
    if (!m_dpy) return;
    uncover();
    XCloseDisplay(m_dpy);
  }
  X11Windows(const X11Windows&) = delete;
  X11Windows& operator=(const X11Windows&) = delete;

  bool ok() const { return m_dpy != nullptr; }
  ::Display* display() const { return m_dpy; }
  ::Window root() const { return DefaultRootWindow(m_dpy); }

  // Every window with that title, depth first from the root.
  std::vector<::Window> find(const std::string& title) {
    XSync(m_dpy, False);
    std::vector<::Window> out;
    find_below(root(), title, out);
    return out;
  }

  // The window now, or none once it is destroyed.
  std::optional<XWindowFacts> facts(::Window w) {
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(m_dpy, w, &attrs)) return std::nullopt;
    XWindowFacts facts;
    facts.id = w;
    facts.mapped = attrs.map_state != IsUnmapped;
    facts.viewable = attrs.map_state == IsViewable;
    facts.depth = attrs.depth;
    facts.width = attrs.width;
    facts.height = attrs.height;
    ::Window child = 0;
    XTranslateCoordinates(m_dpy, w, root(), 0, 0, &facts.x, &facts.y, &child);
    facts.motif_decorations = motif_decorations(w);
    return facts;
  }

  // A window with that title: the one on screen when there is one, else the first found.
  std::optional<XWindowFacts> look(const std::string& title) {
    std::optional<XWindowFacts> any;
    for (::Window w : find(title)) {
      auto seen = facts(w);
      if (seen && seen->viewable) return seen;
      if (seen && !any) any = seen;
    }
    return any;
  }

  // Where the windows with that title are that are on screen.
  std::vector<ScreenRect> viewable(const std::string& title) {
    std::vector<ScreenRect> out;
    for (::Window w : find(title))
      if (auto seen = facts(w); seen && seen->viewable) out.push_back(seen->rect());
    return out;
  }

  // A pixmap the size of the area holding pattern(x, y) (0xRRGGBB at that point of the virtual
  // screen); the caller frees it.
  Pixmap painted(const ScreenRect& area, const std::function<std::uint32_t(int x, int y)>& pattern) {
    const int screen = DefaultScreen(m_dpy);
    const auto depth = static_cast<unsigned>(DefaultDepth(m_dpy, screen));
    const auto w = static_cast<unsigned>(area.w), h = static_cast<unsigned>(area.h);
    const Pixmap pixmap = XCreatePixmap(m_dpy, root(), w, h, depth);
    XImage* image =
        XCreateImage(m_dpy, DefaultVisual(m_dpy, screen), depth, ZPixmap, 0, nullptr, w, h, 32, 0);
    image->data = static_cast<char*>(std::malloc(static_cast<std::size_t>(image->bytes_per_line) * h));
    for (int y = 0; y < area.h; ++y)
      for (int x = 0; x < area.w; ++x) XPutPixel(image, x, y, pattern(area.x + x, area.y + y));
    GC gc = XCreateGC(m_dpy, pixmap, 0, nullptr);
    XPutImage(m_dpy, pixmap, gc, image, 0, 0, 0, 0, w, h);
    XFreeGC(m_dpy, gc);
    XDestroyImage(image);
    return pixmap;
  }

  // Covers the area with an unmanaged window whose background, painted by the server itself,
  // is pattern(x, y) (0xRRGGBB at that point of the virtual screen).
  void cover(const ScreenRect& area, const std::function<std::uint32_t(int x, int y)>& pattern) {
    const auto w = static_cast<unsigned>(area.w), h = static_cast<unsigned>(area.h);
    const Pixmap pixmap = painted(area, pattern);
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    attrs.background_pixmap = pixmap;
    const ::Window window =
        XCreateWindow(m_dpy, root(), area.x, area.y, w, h, 0, CopyFromParent, InputOutput,
                      CopyFromParent, CWOverrideRedirect | CWBackPixmap, &attrs);
    XFreePixmap(m_dpy, pixmap);
    XMapRaised(m_dpy, window);
    XSync(m_dpy, False);
    m_covers.push_back(window);
  }
  // Takes the covers away: what is on screen from now on is no longer their picture.
  void uncover() {
    for (::Window w : m_covers) XDestroyWindow(m_dpy, w);
    m_covers.clear();
    XSync(m_dpy, False);
  }

  void warp_pointer(int x, int y) {
    XWarpPointer(m_dpy, None, root(), 0, 0, 0, 0, x, y);
    XSync(m_dpy, False);
  }

  // How many points of a grid over the area (every step_x by step_y pixels, from its top-left
  // corner) fail check(0xRRGGBB, x, y) as the screen shows them; -1 when it can't be read.
  int count_differing(const ScreenRect& area, int step_x, int step_y,
                      const std::function<bool(std::uint32_t rgb, int x, int y)>& check) {
    XImage* image = XGetImage(m_dpy, root(), area.x, area.y, static_cast<unsigned>(area.w),
                              static_cast<unsigned>(area.h), AllPlanes, ZPixmap);
    if (!image) return -1;
    int count = 0;
    for (int y = 0; y < area.h; y += step_y)
      for (int x = 0; x < area.w; x += step_x)
        if (!check(static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF), area.x + x,
                   area.y + y))
          ++count;
    XDestroyImage(image);
    return count;
  }

 private:
  void find_below(::Window at, const std::string& title, std::vector<::Window>& out) {
    char* name = nullptr;
    if (XFetchName(m_dpy, at, &name) && name) {
      if (title == name) out.push_back(at);
      XFree(name);
    }
    ::Window root_return = 0, parent_return = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(m_dpy, at, &root_return, &parent_return, &children, &count)) return;
    for (unsigned i = 0; i < count; ++i) find_below(children[i], title, out);
    if (children) XFree(children);
  }

  std::optional<long> motif_decorations(::Window w) {
    const Atom motif = XInternAtom(m_dpy, "_MOTIF_WM_HINTS", True);
    if (!motif) return std::nullopt;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<long> decorations;
    if (XGetWindowProperty(m_dpy, w, motif, 0, 5, False, AnyPropertyType, &type, &format, &items,
                           &after, &data) == Success &&
        data) {
      const auto* hints = reinterpret_cast<const long*>(data);
      if (items >= 3 && (hints[0] & 2)) decorations = hints[2];
      XFree(data);
    }
    return decorations;
  }

  ::Display* m_dpy;
  std::vector<::Window> m_covers;
};

}  // namespace tr::test
