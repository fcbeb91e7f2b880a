/*
 * Finds, places, hides and closes the overlay windows. Closing also ends the capture: it clears
 * the shared state and raises the generation, by which background work notices that it is out of
 * date.
 */
#include "capture/overlay_windows.h"

#include <chrono>
#include <future>
#include <memory>

#include "base/text.h"
#include "capture/capture_state.h"
#include "capture/window_geometry.h"

namespace tr::capture {

std::vector<shell::Window*> overlay_windows(shell::App& app) {
  std::vector<shell::Window*> out;
  for (shell::Window* window : app.windows())
    if (starts_with(window->label(), kOverlayLabel)) out.push_back(window);
  return out;
}

void place_window(shell::Window& window, const ScreenRect& bounds) {
  set_window_geometry(window, WindowGeometry{bounds, std::nullopt});
}

bool hide_window_if_open(shell::App& app, const std::string& label) {
  shell::Window* window = app.window(label);
  if (!window) return false;
  // Read before hiding, since the caller is told whether the window had been visible.
  const bool visible = window->is_visible();
  window->hide();
  return visible;
}

void close_overlays(shell::App& app, const std::optional<std::string>& keep) {
  for (shell::Window* window : overlay_windows(app)) {
    // The main overlay is only hidden, so its page lives on for the next capture; the others are
    // destroyed.
    if (window->label() == kOverlayLabel) {
      // An empty `keep` compares unequal, so the page is told in that case as well.
      if (keep != kOverlayLabel) app.emit_to(kOverlayLabel, "overlay:closed", nullptr);
      window->hide();
      window->clear_backdrop();
    } else {
      window->destroy();
    }
  }
  auto state = capture_state(app);
  if (!state) return;
  // Raised before the maps are cleared: grab_all_displays checks it under their locks and relies
  // on this order.
  ++state->capture_generation;
  if (auto frames = state->frames.lock()) (*frames)->clear();
  if (auto pending = state->pending.lock()) (*pending)->clear();
  if (auto edges = state->edge_maps.lock()) (*edges)->clear();
  if (auto layout = state->recorded_layout.lock()) (*layout)->clear();
  if (auto claim = state->claim.lock()) (*claim)->reset();
}

void close_overlays_and_wait(shell::App& app) {
  // Waiting here for a task posted to this same thread would block until the timeout.
  if (app.is_main_thread()) {
    close_overlays(app, std::nullopt);
    return;
  }
  // Shared with the task, which may still run and set the value after the five-second wait has
  // given up.
  auto done = std::make_shared<std::promise<void>>();
  auto closed = done->get_future();
  if (!app.post_main([&app, done] {
        close_overlays(app, std::nullopt);
        done->set_value();
      }))
    return;
  (void)closed.wait_for(std::chrono::seconds(5));
}

}  // namespace tr::capture
