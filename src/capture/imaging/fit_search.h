// The search behind fitting under a size limit, apart from any encoder: bisection of a ladder at
// full size, then a short search for the largest reduced size at which the scaling step fits.
// Pure apart from the encoder it is given; any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "base/result.h"
#include "capture/imaging/fit_step.h"

namespace tr::capture {

// Pictures whose short side is this long or shorter are never reduced.
inline constexpr std::uint32_t kFitShortestSide = 200;

// Encodes a step at a factor (below 1.0: at the reduced size scale_size gives).
using StepEncoder =
    std::function<Result<std::vector<std::uint8_t>>(const FitStep& step, float factor)>;

struct FitFound {
  FitStep step;
  float factor = 1.0f;
  std::vector<std::uint8_t> bytes;
};

struct FitSearch {
  std::optional<FitFound> found;  // none: nothing fitted
  std::uint64_t smallest = 0;     // the smallest size any attempt reached
};

// The best-quality rung that fits at full size, else the scaling step at the largest reduced
// size found to fit (never below a short side of 200 pixels, never reducing a picture whose
// short side is 200 or less). Fails at once with the encoder's text.
Result<FitSearch> search_fit(const FitLadder& ladder, std::uint32_t width, std::uint32_t height,
                             std::uint64_t limit, const StepEncoder& encode);

}  // namespace tr::capture
