#include "capture/snap_commands.h"

#include <memory>
#include <utility>

#include <nlohmann/json.hpp>

#include "capture/imaging/capture_error.h"
#include "capture/snap.h"
#include "shell/args.h"
#include "shell/blocking_call.h"

namespace tr::capture {

namespace {

using shell::Answer;
using shell::App;
using shell::Invoke;

// The stored maps of the label, or none.
Result<std::shared_ptr<const EdgeMaps>> cached_maps(CaptureState& state,
                                                    const std::string& label) {
  auto cache = state.edge_maps.lock();
  if (!cache) return fail(cache.error());
  auto it = (*cache)->find(label);
  if (it == (*cache)->end()) return std::shared_ptr<const EdgeMaps>{};
  return it->second;
}

// Whether the frames still hold the label's frame with this very picture.
Result<bool> frame_still_held(CaptureState& state, const std::string& label,
                              const ScreenFrame& image) {
  auto frames = state.frames.lock();
  if (!frames) return fail(frames.error());
  auto it = (*frames)->find(label);
  return it != (*frames)->end() && it->second.image.shares_pixels_with(image);
}

Result<Answer> snap_at(App& app, Invoke& invoke) {
  auto x = shell::read_u32(invoke, "x");
  if (!x) return fail(x.error());
  auto y = shell::read_u32(invoke, "y");
  if (!y) return fail(y.error());
  auto state = capture_state(app);
  if (!state) return fail(capture_error_message(CaptureError::expired()));
  auto build = [&app](std::function<EdgeMaps()> work) {
    return run_blocking<EdgeMaps>(app, "edge map", std::move(work));
  };
  auto rect = snap_in_frame(*state, invoke.window_label, *x, *y, build);
  if (!rect) return fail(rect.error());
  if (!*rect) return Answer::null();
  nlohmann::ordered_json out;
  out["x"] = (*rect)->x;
  out["y"] = (*rect)->y;
  out["w"] = (*rect)->w;
  out["h"] = (*rect)->h;
  return Answer::of_text(out.dump());
}

}  // namespace

Result<std::optional<shell::Region>> snap_in_frame(CaptureState& state, const std::string& label,
                                                   std::uint32_t x, std::uint32_t y,
                                                   const EdgeMapBuild& build) {
  auto maps = cached_maps(state, label);
  if (!maps) return fail(maps.error());
  if (!*maps) {
    CapturedFrame frame;
    std::uint64_t generation = 0;
    {
      auto frames = state.frames.lock();
      if (!frames) return fail(frames.error());
      auto it = (*frames)->find(label);
      if (it == (*frames)->end()) return fail(capture_error_message(CaptureError::expired()));
      frame = it->second;  // the pixels are shared and never change, so the build reads them freely
      generation = state.capture_generation.load();
    }
    auto built = build([frame] { return build_edge_maps(frame.image); });
    if (!built) return fail(built.error());
    auto shared = std::make_shared<const EdgeMaps>(std::move(*built));
    {
      auto cache = state.edge_maps.lock();
      if (!cache) return fail(cache.error());
      // Maps of a picture that has left the screen are neither kept nor used. The frame is
      // looked at as well: closing the overlays moves the generation on before it empties the
      // frames, so the frame read above may be one that was already on its way out. (The
      // frames lock is taken inside the cache lock; nothing takes the two the other way round.)
      if (state.capture_generation.load() != generation) return std::nullopt;
      auto still_shown = frame_still_held(state, label, frame.image);
      if (!still_shown) return fail(still_shown.error());
      if (!*still_shown) return std::nullopt;
      (**cache)[label] = shared;
    }
    *maps = std::move(shared);
  }
  return find_snap_rect(**maps, x, y);
}

void register_snap_commands(shell::CommandTable& table) {
  table.add("snap_at", shell::Runs::Async, snap_at);
}

}  // namespace tr::capture
