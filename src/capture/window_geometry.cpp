#include "capture/window_geometry.h"

#include <map>
#include <mutex>

#include "platform/screen.h"

namespace tr::capture {

namespace {

std::mutex g_mutex;
std::map<std::uint64_t, WindowGeometry> g_known;

}  // namespace

void set_window_geometry(shell::Window& window, const WindowGeometry& g) {
  // place_on takes logical pixels of a display: a display of scale 1 at the rectangle's origin
  // makes them physical, and the shell converts to the toolkit's units.
  shell::Display display;
  display.bounds = g.rect;
  display.work_area = display.bounds;
  display.scale = 1.0;
  const ScreenRect whole{0, 0, g.rect.width, g.rect.height};  // the display, from its corner
  window.place_on(display, to_logical(whole, display.scale));
  const std::uint64_t id = window.id();
  bool first = false;
  {
    std::lock_guard lock(g_mutex);
    first = g_known.find(id) == g_known.end();
    g_known[id] = g;
  }
  if (first)
    window.on_destroyed([id] {
      std::lock_guard lock(g_mutex);
      g_known.erase(id);
    });
}

std::optional<WindowGeometry> window_geometry(const shell::Window& window) {
  std::lock_guard lock(g_mutex);
  auto it = g_known.find(window.id());
  if (it == g_known.end()) return std::nullopt;
  return it->second;
}

double scale_at(std::int32_t x, std::int32_t y) {
  auto displays = platform::list_displays();
  if (!displays) return 1.0;
  for (const auto& d : *displays)
    if (d.bounds.contains(x, y)) return d.scale;
  return 1.0;
}

}  // namespace tr::capture
