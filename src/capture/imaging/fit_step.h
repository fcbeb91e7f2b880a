// The rungs that fitting under a size limit climbs down: each format's ladder of quality or
// colour steps, its scaling step, and the sizes of reduced attempts. Pure; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "settings/settings.h"

namespace tr::capture {

// One rung: the capture's own format and compression, a JPEG quality, or an indexed PNG with a
// number of colours.
struct FitStep {
  enum class Form { Lossless, Quality, Colours };
  Form form = Form::Lossless;
  std::uint16_t value = 0;  // the quality (1..100) or the colour count

  static FitStep lossless() { return {Form::Lossless, 0}; }
  static FitStep quality(std::uint8_t q) { return {Form::Quality, q}; }
  static FitStep colours(std::uint16_t c) { return {Form::Colours, c}; }
  bool operator==(const FitStep&) const = default;
};

// "Lossless", "Quality(85)", "Colours(256)".
std::string fit_step_text(const FitStep& step);

// A format's rungs, best first, and which of them reduced attempts use.
struct FitLadder {
  std::vector<FitStep> rungs;
  std::size_t scaling = 0;
};

// png: Lossless, Colours 256, 128, 64, 32 (scaling: Colours(256)); jpeg: the compression's
// quality (95, 88, 72), the multiples of 5 below it down to 55, then 50 (scaling: Quality(50));
// webp: Lossless alone. None for pdf, which is never fitted.
std::optional<FitLadder> fit_ladder(settings::SaveFormat format, settings::Compression compression);

// The size at `factor`: unchanged at 1.0 or more; else each side round(side × factor) (halves
// away from zero, in 32-bit float), at least 1 and at most the side itself (0 counting as 1).
std::pair<std::uint32_t, std::uint32_t> scale_size(std::uint32_t width, std::uint32_t height,
                                                   float factor);

// round(width × 100 / input width), halves up, at most 100; 100 for an input width of 0.
std::uint32_t fit_percent(std::uint32_t width, std::uint32_t input_width);

}  // namespace tr::capture
