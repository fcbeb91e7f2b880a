// What the capture keeps in the process state: the frozen frames of the overlay windows, the
// display layout recorded at the press and the edge maps for snapping.
// Any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/geometry.h"
#include "base/guarded.h"
#include "capture/captured_frame.h"
#include "capture/edge_maps.h"
#include "capture/pending_capture.h"
#include "shell/app.h"

namespace tr::capture {

// One display of the display layout; a layout is sorted by every field in this order (the
// bounds' x, y, width and height, then the scale).
struct LayoutEntry {
  ScreenRect bounds;  // physical pixels of the virtual screen
  std::uint32_t scale_percent = 100;
  auto operator<=>(const LayoutEntry&) const = default;
};

// The edge maps for snapping, built once per frozen frame, keyed by the overlay window's label;
// emptied with the frames when the overlays close.
using EdgeMapCache = std::map<std::string, std::shared_ptr<const EdgeMaps>>;

// The capture in progress, keyed by the label of the overlay window that shows each display.
// Managed by the shell for the life of the process; every part has its own lock or is atomic.
struct CaptureState {
  Guarded<std::map<std::string, CapturedFrame>> frames;
  Guarded<std::map<std::string, PendingCapture>> pending;
  std::atomic<std::uint64_t> capture_generation{0};
  Guarded<std::optional<std::chrono::steady_clock::time_point>> pressed_at;
  Guarded<std::vector<LayoutEntry>> recorded_layout;
  Guarded<std::optional<std::string>> claim;  // the overlay that holds the drawing claim
  Guarded<EdgeMapCache> edge_maps;
  // Run before each new capture grabs its display (the toast of the last one goes).
  Guarded<std::vector<std::function<void(shell::App&)>>> before_capture;
};

// The capture state the shell manages; null before start-up made it.
std::shared_ptr<CaptureState> capture_state(shell::App& app);

// The frozen frame held for the overlay window with this label; none when there is none or the
// frames' lock is broken.
std::optional<CapturedFrame> frame_of(CaptureState& state, const std::string& label);

// Adds work to run before each new capture; runs it (main thread, in the order added).
void add_before_capture(shell::App& app, std::function<void(shell::App&)> work);
void run_before_capture(shell::App& app);

}  // namespace tr::capture
