/*
 * Places, builds, replaces and grows the toast window. show_toast computes the corner and moves to
 * the main thread, where a first toast is built at once. An existing one is replaced from a
 * blocking task, which waits for the old window to close, posts the build back to the main thread
 * and waits for that too. fit_toast later changes only the height and the top edge.
 */
#include "delivery/toast_window.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <limits>

#include "base/log.h"
#include "capture/delay.h"
#include "capture/display_grab.h"
#include "capture/window_geometry.h"
#include "delivery/toast_state.h"
#include "shell/window_helpers.h"

namespace tr::delivery {

namespace {

// The card lies this far in from the window's edges, with corners of this radius (the page's
// pixels; toast.css).
constexpr double kToastMargin = 12;
constexpr double kToastRadius = 16;

std::uint32_t physical(double v) {
  // The negated comparison also catches NaN, which compares false with everything.
  if (!(v > 0)) return 0;
  // Rounds to the nearest pixel: 414 × 1.25 = 517.5 becomes 518.
  return static_cast<std::uint32_t>(std::min<long long>(std::llround(v), 0xFFFFFFFFLL));
}

shell::WindowSettings toast_window_settings(const std::string& page) {
  shell::WindowSettings s;
  s.label = kToastLabel;
  s.url = page;
  s.title = "Tessarune";
  s.width = kToastWidth;
  s.height = kToastHeight;
  s.visible = false;  // shown without taking the focus once placed
  s.resizable = false;
  s.decorations = false;
  s.transparent = true;
  s.outline = shell::WindowOutline{kToastMargin, kToastRadius};  // the card
  s.always_on_top = true;
  s.focus = false;
  s.skip_taskbar = true;
  s.all_workspaces = true;
  s.shadow = false;
  s.maximizable = false;
  s.minimizable = false;
  return s;
}

// On the blocking pool: waits for the old window to go, then has the new one built on the main
// thread, holding the rebuild lock throughout.
void rebuild_toast(shell::App& app, std::string page, double x, double y, double scale) {
  // Rebuilds take turns, since two at once could both see the old window go and then both build a
  // toast under the same label.
  std::lock_guard rebuilding(capture::window_rebuild_lock());
  shell::close_window_and_wait(app, kToastLabel);
  auto built = std::make_shared<std::promise<void>>();
  std::future<void> done = built->get_future();
  // A task the loop drops destroys its promise, which ends the wait as well.
  if (!app.post_main([&app, page, x, y, scale, built = std::move(built)] {
        build_toast_window(app, page, x, y, scale);
        built->set_value();
      }))
    return;
  // This must run off the main thread, which has to be free to run the posted build. A broken
  // promise makes wait return, where get would throw.
  done.wait();
}

// Main thread.
void show_toast_now(shell::App& app, const std::string& page, double x, double y, double scale) {
  if (!app.window(kToastLabel)) {
    build_toast_window(app, page, x, y, scale);
    return;
  }
  app.blocking().submit([&app, page, x, y, scale] { rebuild_toast(app, page, x, y, scale); });
}

}  // namespace

ToastSpot toast_spot(const ToastArea& a) {
  // 426 is the width 414 plus the margin 12, and 144 is the height 132 plus 12. For a 1920 × 1080
  // area at (0, 0) with scale 2 the corner is (1920 − 852, 1080 − 288) = (1068, 792).
  return ToastSpot{a.rect.x + static_cast<double>(a.rect.width) - 426.0 * a.scale,
                   a.rect.y + static_cast<double>(a.rect.height) - 144.0 * a.scale};
}

ToastArea toast_area_of(const platform::DisplayInfo& d) {
  const ScreenRect& r =
      d.work_area.width != 0 && d.work_area.height != 0 ? d.work_area : d.bounds;
  return ToastArea{r, d.scale};
}

std::optional<platform::DisplayInfo> toast_display_area(shell::App&) {
  auto displays = platform::list_displays();
  if (!displays) return std::nullopt;
  // An unknown pointer position, or one on none of the listed displays, falls through to the
  // primary display.
  if (auto pointer = platform::pointer_position())
    if (auto at = capture::display_containing(*displays, *pointer)) return (*displays)[*at];
  for (const auto& d : *displays)
    if (d.primary) return d;
  return std::nullopt;
}

void show_toast(shell::App& app, const std::string& page, const ToastArea& area) {
  const ToastSpot spot = toast_spot(area);
  const double scale = area.scale;
  if (app.is_main_thread()) {
    show_toast_now(app, page, spot.x, spot.y, scale);
    return;
  }
  // The page text and the spot are copied because the caller may have returned before the task
  // runs; app is held by reference and must outlive it.
  app.post_main([&app, page, spot, scale] { show_toast_now(app, page, spot.x, spot.y, scale); });
}

void build_toast_window(shell::App& app, const std::string& page, double x, double y,
                        double scale) {
  auto made = app.create_window(toast_window_settings(page));
  if (!made) {
    log::error("tessarune_lib", "could not show the copied toast: {}", made.error());
    reset_toast_state(app);
    return;
  }
  shell::Window& window = **made;
  capture::WindowGeometry geometry;
  geometry.rect = {static_cast<std::int32_t>(std::lround(x)), static_cast<std::int32_t>(std::lround(y)),
                   physical(kToastWidth * scale), physical(kToastHeight * scale)};
  geometry.scale = scale;
  // The geometry is set while the window is still hidden, so it first appears in its place.
  capture::set_window_geometry(window, geometry);
  window.show_inactive();
}

std::uint32_t fit_toast_target(double scale, double css_height) {
  // An infinite height also counts as the least height here, and is not clamped to the greatest.
  if (!std::isfinite(css_height)) css_height = kToastHeight;
  const double s = std::clamp(std::isnan(scale) ? 1.0 : scale, 0.5, 8.0);
  // At scale 1.5 a card of 200 gives 300, while one of 500 is first held to 264 and gives 396.
  const double target = std::round(s * std::clamp(css_height, kToastHeight, 2 * kToastHeight));
  return static_cast<std::uint32_t>(std::clamp(target, 0.0, 4294967295.0));
}

void fit_toast(shell::App& app, double css_height) {
  shell::Window* window = app.window(kToastLabel);
  if (!window) return;
  // Without its size, position or scale factor the window is left as it is.
  auto geometry = capture::window_geometry(*window);
  if (!geometry || !geometry->scale) return;
  const std::uint32_t target = fit_toast_target(*geometry->scale, css_height);
  const std::uint32_t current = geometry->rect.height;
  // This check also keeps the unsigned subtraction below from wrapping.
  if (target <= current) return;
  // The top moves up by the growth so that the bottom edge stays put: y 792 with height 264
  // growing to 400 gives y 656, and both end at 1056.
  geometry->rect.y -= static_cast<std::int32_t>(target - current);
  geometry->rect.height = target;
  capture::set_window_geometry(*window, *geometry);
}

}  // namespace tr::delivery
