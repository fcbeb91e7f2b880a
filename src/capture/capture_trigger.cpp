#include "capture/capture_trigger.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "base/log.h"
#include "capture/benchmark.h"
#include "capture/capture_state.h"
#include "capture/delay.h"
#include "capture/display_grab.h"
#include "capture/other_displays.h"
#include "capture/overlay_events.h"
#include "capture/overlay_settings.h"
#include "capture/overlay_windows.h"
#include "capture/pointer.h"
#include "editor/sessions.h"
#include "platform/screen.h"

namespace tr::capture {

namespace {

using namespace std::chrono_literals;

// A running burst or scrolling capture takes the press instead of a new capture: a manual
// burst takes one more frame, any other burst finishes, and so does a scrolling capture, so
// that the shortcut acts as Done.
bool session_takes_press(shell::App& app) {
  if (auto bursting = app.state<editor::Bursting>()) {
    if (editor::burst_take_frame_if_manual(*bursting)) return true;
    if (editor::finish_burst(*bursting, false)) return true;
  }
  auto scrolling = app.state<editor::Scrolling>();
  return scrolling && editor::finish_scrolling(*scrolling, false);
}

bool any_overlay_visible(shell::App& app) {
  for (shell::Window* window : overlay_windows(app))
    if (window->is_visible()) return true;
  return false;
}

void capture_again_soon(shell::App& app, settings::CaptureMode mode) {
  (void)app.post_main_after(150ms, [&app, mode] { start_capture(app, mode); });
}

std::uint64_t ms_since(std::chrono::steady_clock::time_point since) {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - since)
                                        .count());
}

}  // namespace

void start_capture(shell::App& app, settings::CaptureMode mode) {
  // A countdown gives way to the press; its window must leave the screen before the grab.
  bool countdown_visible = false;
  if (cancel_running_countdown(app)) {
    countdown_visible = hide_window_if_open(app, kCountdownLabel);
    close_countdown(app);
  }
  if (session_takes_press(app)) return;

  shell::Window* overlay = app.window(kOverlayLabel);
  if (!overlay) return;
  watch_overlay_window(*overlay, app);
  if (any_overlay_visible(app)) return;

  // Our own windows stay out of the picture: the toast goes, and a visible toast or countdown
  // is given time to vanish before the screen is frozen.
  const bool toast_visible = hide_window_if_open(app, "toast");
  if (shell::Window* toast = app.window("toast")) toast->destroy();
  run_before_capture(app);
  if (countdown_visible || toast_visible) {
    capture_again_soon(app, mode);
    return;
  }

  close_overlays(app, std::string(kOverlayLabel));
  auto state = capture_state(app);
  if (!state) return;
  const auto pressed = std::chrono::steady_clock::now();
  if (auto slot = state->pressed_at.lock()) **slot = pressed;

  std::optional<ScreenPoint> point;
  if (auto at = platform::pointer_position()) point = *at;

  auto grab = monitor_under_pointer(point);
  if (!grab) {
    const std::string message = capture_error_message(grab.error());
    log::error("tessarune_lib", "{}", message);
    emit_capture_failed(app, *overlay, mode, message);
    return;
  }

  if (point && include_cursor(app)) {
    const float r = static_cast<float>(grab->image.width()) /
                    static_cast<float>(std::max<std::uint32_t>(grab->bounds.width, 1));
    draw_pointer(grab->image, static_cast<float>(point->first - grab->bounds.x) * r,
                 static_cast<float>(point->second - grab->bounds.y) * r, grab->scale);
  }

  const std::uint64_t generation = ++state->capture_generation;
  const CaptureInfo info{grab->capture_ms, grab->image.width(), grab->image.height()};
  const ScreenRect bounds = grab->bounds;
  const std::uint64_t capture_ms = grab->capture_ms;
  CapturedFrame frame = std::move(*grab).into_frame();
  if (auto frames = state->frames.lock()) (**frames)[kOverlayLabel] = frame;

  place_window(*overlay, bounds);
  const PendingCapture pending = build_pending_capture(app, info, mode, bounds, point, generation);
  if (auto slot = state->pending.lock()) (**slot)[kOverlayLabel] = pending;
  emit_capture_ready(app, pending);

  // The frozen picture is drawn natively beneath the transparent page, so it is on screen the
  // moment the window is.
  overlay->set_backdrop(frame.image);
  overlay->show();
  overlay->focus();

  if (auto layout = state->recorded_layout.lock()) **layout = display_layout();
  log::info("tessarune_lib", "capture {}x{}: captured in {} ms, overlay shown at {} ms",
            info.width, info.height, capture_ms, ms_since(pressed));

  app.blocking().submit([&app, bounds, generation] {
    try {
      grab_all_displays(app, bounds, generation);
    } catch (const std::exception& e) {
      log::error("tessarune_lib::capture", "the other displays were not captured: {}", e.what());
    }
  });
}

void run_benchmark(shell::App& app) { run_benchmark_with(program_benchmark_steps(app)); }

}  // namespace tr::capture
