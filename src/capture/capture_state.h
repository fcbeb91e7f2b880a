// What the capture keeps in the process state: the frozen frames of the overlay windows, the
// display layout recorded at the press, the edge maps for snapping, and the records the toast
// reads about saving.
// Plain values; any thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/captured_frame.h"
#include "capture/edge_maps.h"
#include "capture/pending_capture.h"

namespace tr::capture {

// One display of the display layout; a layout is sorted by every field in this order.
struct LayoutEntry {
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
  std::uint32_t scale_percent = 100;
  auto operator<=>(const LayoutEntry&) const = default;
};

// The background save of the toast's capture.
struct SaveState {
  enum class Phase { Idle, Saving, Failed };
  Phase phase = Phase::Idle;
  std::string error;  // the sentence when Failed
};

// How a saved file was brought under the size limit.
struct FitReport {
  std::uint64_t bytes = 0;
  std::uint64_t limit = 0;
  std::uint32_t width = 0, height = 0;
  std::uint32_t percent = 100;
  std::optional<std::uint8_t> quality;
  std::optional<std::uint16_t> colours;
};

// The edge maps for snapping, built once per frozen frame, keyed by the overlay window's label;
// emptied with the frames when the overlays close.
using EdgeMapCache = std::map<std::string, std::shared_ptr<const EdgeMaps>>;

}  // namespace tr::capture
