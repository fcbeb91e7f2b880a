// The countdown window: where it goes, how it is built, and closing it.
#include <string>

#include "base/log.h"
#include "capture/delay.h"

namespace tr::capture {

namespace {

constexpr double kWidth = 300;
constexpr double kHeight = 56;
constexpr double kAboveBottom = 72;

}  // namespace

std::mutex& window_rebuild_lock() {
  static std::mutex lock;
  return lock;
}

CountdownSpot countdown_spot(const shell::Display& display) {
  const ScreenRect& area = display.work_area.width != 0 && display.work_area.height != 0
                               ? display.work_area
                               : display.bounds;
  const LogicalRect r = to_logical(area, display.scale > 0 ? display.scale : 1.0);
  return CountdownSpot{r.x + (r.width - kWidth) * 0.5, r.y + r.height - kHeight - kAboveBottom};
}

shell::WindowSettings countdown_window_settings(std::uint32_t seconds, const CountdownSpot& spot) {
  shell::WindowSettings s;
  s.label = kCountdownLabel;
  s.url = "scroll.html?part=countdown&from=" + std::to_string(seconds);
  s.title = "Tessarune";
  s.width = kWidth;
  s.height = kHeight;
  s.x = spot.x;
  s.y = spot.y;
  // Built hidden and then shown without taking the focus from the window the user works in.
  s.visible = false;
  s.focus = false;
  s.decorations = false;
  s.transparent = true;
  s.outline = shell::WindowOutline{0, kHeight / 2};  // the pill fills the window
  s.always_on_top = true;
  s.resizable = false;
  s.skip_taskbar = true;
  s.shadow = false;
  return s;
}

void open_countdown_window(shell::App& app, const CountdownFlag& flag, const CountdownSpot& spot,
                           std::uint32_t seconds) {
  if (flag && flag->load()) return;
  auto made = app.create_window(countdown_window_settings(seconds, spot));
  if (!made) {
    log::warn("tessarune_lib::delay", "couldn't show the countdown: {}", made.error());
    return;
  }
  // A fixed-size window takes its size from its size request; ask for exactly the pill.
  (*made)->set_bounds(LogicalRect{spot.x, spot.y, kWidth, kHeight});
  (*made)->show_inactive();
}

void close_countdown(shell::App& app) {
  auto close = [&app] {
    if (shell::Window* window = app.window(kCountdownLabel)) window->destroy();
  };
  if (app.is_main_thread()) {
    close();
  } else {
    app.post_main(close);
  }
}

}  // namespace tr::capture
