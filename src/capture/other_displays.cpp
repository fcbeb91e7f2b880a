/*
 * Brings the remaining displays into a capture that already has its main overlay. Grabs run in
 * parallel on worker threads, their frames and page records are stored in the shared capture state
 * under window labels, and the windows are then built on the main thread. The capture generation
 * ties these stages together: each compares it with the number it was given and gives up when
 * another capture or a close has moved it on. Window events later compare the current display
 * layout with the recorded one and close the capture when they differ.
 */
#include "capture/other_displays.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <thread>

#include "base/log.h"
#include "capture/capture_state.h"
#include "capture/display_grab.h"
#include "capture/overlay_settings.h"
#include "capture/overlay_windows.h"

namespace tr::capture {

namespace {

shell::WindowSettings other_overlay_settings(const std::string& label, const ScreenRect& b) {
  shell::WindowSettings s;
  s.label = label;
  s.url = "overlay.html";
  s.title = "Tessarune capture";
  s.width = std::max<std::uint32_t>(b.width, 1);
  s.height = std::max<std::uint32_t>(b.height, 1);
  s.visible = false;
  s.decorations = false;
  s.transparent = true;
  s.always_on_top = true;
  s.resizable = false;
  s.focus = false;
  s.skip_taskbar = true;
  s.shadow = false;
  return s;
}

std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point since) {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - since)
                                        .count());
}

}  // namespace

std::uint32_t scale_percent(double scale) {
  const double percent = std::round(scale * 100.0);  // halves away from zero
  // Written as a negation so that NaN ends here too. A scale of 1.25 gives 125, while 0.004 rounds
  // to 0.
  if (!(percent > 0)) return 0;
  // Converting a double beyond the target's range is undefined, so large values and infinity are
  // capped before the cast.
  if (percent >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
    return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(percent);
}

std::vector<LayoutEntry> layout_of(const std::vector<platform::DisplayInfo>& displays) {
  std::vector<LayoutEntry> out;
  out.reserve(displays.size());
  for (const auto& d : displays)
    out.push_back({d.bounds, scale_percent(d.scale)});
  // Layouts are compared entry by entry, so sorting keeps a mere change in listing order from
  // looking like a changed arrangement.
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<LayoutEntry> display_layout() {
  auto displays = platform::list_displays();
  if (!displays) return {};
  return layout_of(*displays);
}

void grab_all_displays(shell::App& app, ScreenRect main, std::uint64_t generation) {
  const auto t0 = std::chrono::steady_clock::now();
  auto displays = platform::list_displays();
  if (!displays) return;
  std::vector<std::pair<std::int32_t, std::int32_t>> origins;
  for (const auto& d : *displays)
    if (d.bounds.x != main.x || d.bounds.y != main.y) origins.emplace_back(d.bounds.x, d.bounds.y);
  if (origins.empty()) return;

  // One slot per display, sized before any thread starts, so each thread writes its own element
  // without a lock. A slot left empty means the grab threw.
  std::vector<std::optional<CaptureResult<DisplayGrab>>> results(origins.size());
  {
    // The jthreads join when this block ends, so all results are complete before they are read,
    // and the vectors the threads refer to outlive them.
    std::vector<std::jthread> threads;
    threads.reserve(origins.size());
    for (std::size_t i = 0; i < origins.size(); ++i)
      threads.emplace_back([&results, &origins, i] {
        // A grab that ends without a result leaves its display out.
        try {
          results[i] = monitor_at_origin(origins[i].first, origins[i].second);
        } catch (...) {
        }
      });
  }

  std::vector<DisplayGrab> grabs;
  for (auto& result : results) {
    if (!result) continue;
    if (!*result) {
      log::warn("tessarune_lib::capture", "skipping a display: {}",
                capture_error_message(result->error()));
      continue;
    }
    grabs.push_back(std::move(**result));
  }
  if (grabs.empty()) return;

  std::vector<std::pair<std::string, ScreenRect>> overlays;
  std::vector<std::pair<std::string, PendingCapture>> pendings;
  for (std::size_t i = 0; i < grabs.size(); ++i) {
    // Numbers count the successful grabs, not the displays: if the second of three fails, the
    // third becomes "overlay-2".
    const std::string label = "overlay-" + std::to_string(i + 1);
    const DisplayGrab& g = grabs[i];
    // Built before the locks are taken, since this reads the settings and lists the displays. It
    // also needs the image size, which must be read before the grab is moved into its frame.
    pendings.emplace_back(label, build_pending_capture(app, {g.capture_ms, g.image.width(), g.image.height()},
                                                       settings::CaptureMode::Region, g.bounds, std::nullopt,
                                                       generation));
    overlays.emplace_back(label, g.bounds);
  }

  auto state = capture_state(app);
  if (!state || state->capture_generation.load() != generation) return;
  {
    auto frames = state->frames.lock();
    if (!frames) return;
    auto pending = state->pending.lock();
    if (!pending) return;
    // Checked again under both locks. close_overlays raises the generation before it clears the
    // maps, so either the new number is seen here or the entries go in before the clearing, which
    // then removes them. Without this check, frames of a closed capture could stay behind.
    if (state->capture_generation.load() != generation) return;
    for (std::size_t i = 0; i < grabs.size(); ++i) {
      (**pending)[pendings[i].first] = std::move(pendings[i].second);
      (**frames)[overlays[i].first] = std::move(grabs[i]).into_frame();
    }
  }
  log::info("tessarune_lib", "{} more display(s) captured in {} ms", grabs.size(), elapsed_ms(t0));
  app.post_main([&app, overlays = std::move(overlays), generation] {
    open_display_overlays(app, overlays, generation);
  });
}

void open_display_overlays(shell::App& app,
                           const std::vector<std::pair<std::string, ScreenRect>>& overlays,
                           std::uint64_t generation) {
  auto state = capture_state(app);
  // The capture may have been closed while this task waited in the main thread's queue.
  if (!state || state->capture_generation.load() != generation) return;
  for (const auto& [label, bounds] : overlays) {
    auto made = app.create_window(other_overlay_settings(label, bounds));
    if (!made) {
      log::error("tessarune_lib", "could not open an overlay on another display: {}", made.error());
      // Otherwise the picture would stay in memory until the overlays are closed.
      if (auto frames = state->frames.lock()) (*frames)->erase(label);
      continue;
    }
    shell::Window& window = **made;
    place_window(window, bounds);
    // The frozen picture is drawn natively beneath the page, so the window shows it the moment
    // its page asks to be shown.
    if (auto frames = state->frames.lock()) {
      auto it = (*frames)->find(label);
      if (it != (*frames)->end())
        window.set_backdrop(it->second.image);
    }
    watch_overlay_window(window, app);
  }
}

void watch_overlay_window(shell::Window& window, shell::App& app) {
  // Watched once per window, however often it is asked for (main thread only).
  static std::set<std::uint64_t> watched;
  const std::uint64_t id = window.id();
  if (!watched.insert(id).second) return;
  // Forgetting the id keeps the set from growing with each capture, and a later window with the
  // same id would be watched afresh.
  window.on_destroyed([id] { watched.erase(id); });
  window.on_event([&app](shell::WindowEvent event) { on_overlay_window_event(app, event); });
}

void on_overlay_window_event(shell::App& app, shell::WindowEvent event) {
  using shell::WindowEvent;
  if (event != WindowEvent::Moved && event != WindowEvent::Resized &&
      event != WindowEvent::ScaleFactorChanged)
    return;
  auto state = capture_state(app);
  if (!state) return;
  {
    auto frames = state->frames.lock();
    // No stored frames means no capture is under way, so ordinary window moves stop here before
    // the displays are listed.
    if (!frames || (*frames)->empty()) return;
  }
  {
    auto recorded = state->recorded_layout.lock();
    if (!recorded || (*recorded)->empty()) return;
    const auto current = display_layout();
    // An empty list means the displays could not be read, which is not taken as a change.
    if (current.empty()) return;
    // On a difference the recorded layout is emptied under this lock. Later events of the same
    // change then stop at the empty check above, so the closing is posted once.
    if (current == **recorded) return;
    log::info("tessarune_lib", "the displays changed during a capture; ending it");
    (*recorded)->clear();
  }
  // Posted rather than called, because closing destroys overlay windows and this runs inside the
  // event handler of one of them.
  app.post_main([&app] { close_overlays(app, std::nullopt); });
}

}  // namespace tr::capture
