/*
 * Supplies the choices that search_fit walks through when a picture must come under a size limit.
 * fit_ladder gives the rungs to encode and the index of the one repeated at reduced sizes, and
 * scale_size turns a factor into whole pixel sides. The functions share no state, so they can be
 * called in any order.
 */
#include "capture/imaging/fit_step.h"

#include <algorithm>
#include <cmath>

#include "base/text.h"
#include "capture/imaging/encode_capture.h"

namespace tr::capture {

using settings::SaveFormat;

std::string fit_step_text(const FitStep& step) {
  switch (step.form) {
    case FitStep::Form::Lossless: return "Lossless";
    case FitStep::Form::Quality: return format("Quality({})", step.value);
    case FitStep::Form::Colours: return format("Colours({})", step.value);
  }
  return {};
}

std::optional<FitLadder> fit_ladder(SaveFormat format, settings::Compression compression) {
  FitLadder ladder;
  switch (format) {
    case SaveFormat::Png:
      ladder.rungs = {FitStep::lossless(), FitStep::colours(256), FitStep::colours(128),
                      FitStep::colours(64), FitStep::colours(32)};
      // This rung is neither first nor last, so search_fit has to encode it at full size before it
      // starts reducing.
      ladder.scaling = 1;
      return ladder;
    case SaveFormat::Jpeg: {
      const int first = jpeg_quality(compression);
      ladder.rungs.push_back(FitStep::quality(static_cast<std::uint8_t>(first)));
      // Integer division finds the multiple of 5 strictly below the first quality: 88 gives 87 / 5
      // * 5 = 85, and 95 gives 90, not 95 again.
      for (int q = (first - 1) / 5 * 5; q >= 55; q -= 5)
        ladder.rungs.push_back(FitStep::quality(static_cast<std::uint8_t>(q)));
      ladder.rungs.push_back(FitStep::quality(50));
      ladder.scaling = ladder.rungs.size() - 1;
      return ladder;
    }
    case SaveFormat::Webp:
      ladder.rungs = {FitStep::lossless()};
      ladder.scaling = 0;
      return ladder;
    case SaveFormat::Pdf: return std::nullopt;
  }
  return std::nullopt;
}

std::pair<std::uint32_t, std::uint32_t> scale_size(std::uint32_t width, std::uint32_t height,
                                                   float factor) {
  if (factor >= 1.0f) return {width, height};
  auto side = [factor](std::uint32_t s) {
    const float scaled = std::round(static_cast<float>(s) * factor);
    const std::uint32_t most = std::max<std::uint32_t>(s, 1);
    // Written as a negation so that NaN also ends here instead of reaching the integer cast.
    if (!(scaled >= 1.0f)) return std::uint32_t{1};
    if (scaled >= static_cast<float>(most)) return most;
    return static_cast<std::uint32_t>(scaled);
  };
  return {side(width), side(height)};
}

std::uint32_t fit_percent(std::uint32_t width, std::uint32_t input_width) {
  if (input_width == 0) return 100;
  // Adding half the divisor rounds halves up: 1 of 8 gives 208 / 16 = 13.
  const std::uint64_t twice = 200ull * width + input_width;
  const std::uint64_t percent = twice / (2ull * input_width);
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(percent, 100));
}

}  // namespace tr::capture
