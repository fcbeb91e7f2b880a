// `snap_at`: the rectangle under the pointer of an overlay's frozen frame, from edge maps built
// once per frame on the blocking pool and kept next to the frame. Any thread but the blocking
// pool's; failures are sentences.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/result.h"
#include "capture/capture_state.h"
#include "capture/edge_maps.h"
#include "shell/command_table.h"
#include "shell/region.h"

namespace tr::capture {

// Builds the maps somewhere and waits for them; fails with the runtime's text for the task.
using EdgeMapBuild = std::function<Result<EdgeMaps>(std::function<EdgeMaps()> work)>;

// The snap of (x, y) in the frozen frame of `label`, with the maps of the cache or, failing
// that, maps built by `build` (stored only while the capture generation stays the one at the
// start; a changed generation answers nothing). Fails with the Expired sentence when the label
// has no frozen frame, or with the broken lock's text.
Result<std::optional<shell::Region>> snap_in_frame(CaptureState& state, const std::string& label,
                                                   std::uint32_t x, std::uint32_t y,
                                                   const EdgeMapBuild& build);

// Adds `snap_at` (async workers; the build runs on the blocking pool).
void register_snap_commands(shell::CommandTable& table);

}  // namespace tr::capture
