/*
 * Turns raw X server values into a scale and work areas without touching a connection. The scale
 * parser walks the resource text line by line. A work area takes two steps: the desktop's
 * rectangle is picked out of the flat property array, then cut to one display's bounds. Unusable
 * input gives a fallback or no value, not an error.
 */
#include "platform/linux/x11_display_rules.h"

#include <charconv>
#include <cmath>

namespace tr::platform {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

double scale_from_resources(std::string_view resources) {
  // Resource lines read "name:\tvalue"; the last line naming Xft.dpi wins, as in the resource
  // database.
  std::optional<double> dpi;
  while (!resources.empty()) {
    const auto end = resources.find('\n');
    std::string_view line = resources.substr(0, end);
    resources = end == std::string_view::npos ? std::string_view{} : resources.substr(end + 1);
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || trim(line.substr(0, colon)) != "Xft.dpi") continue;
    const auto value = trim(line.substr(colon + 1));
    double parsed = 0;
    auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), parsed);
    // A later line that doesn't parse to its end also clears an earlier good value: "Xft.dpi: 144"
    // followed by "Xft.dpi: 1x" gives 1.0.
    dpi = (ec == std::errc() && ptr == value.data() + value.size()) ? std::optional(parsed)
                                                                      : std::nullopt;
  }
  if (!dpi) return 1.0;
  const float scale = static_cast<float>(*dpi / 96.0);
  // Zero, infinite, NaN and subnormal quotients fall back here; 144 passes as 1.5.
  if (!std::isnormal(scale) || scale <= 0.0f) return 1.0;
  return scale;
}

std::optional<ScreenRect> desktop_work_area(const std::vector<long>& workarea,
                                            std::optional<long> current_desktop) {
  const long desktop = current_desktop.value_or(0);
  if (desktop < 0) return std::nullopt;
  // Desktop 1 reads elements 4 to 7, so the array must hold at least 8.
  const auto at = static_cast<std::size_t>(desktop) * 4u;
  if (workarea.size() < at + 4u) return std::nullopt;
  if (workarea[at + 2] <= 0 || workarea[at + 3] <= 0) return std::nullopt;
  return ScreenRect{static_cast<std::int32_t>(workarea[at]), static_cast<std::int32_t>(workarea[at + 1]),
                    static_cast<std::uint32_t>(workarea[at + 2]),
                    static_cast<std::uint32_t>(workarea[at + 3])};
}

ScreenRect display_work_area(const ScreenRect& bounds, const std::optional<ScreenRect>& desktop) {
  if (!desktop) return bounds;
  return intersection(bounds, *desktop).value_or(bounds);
}

}  // namespace tr::platform
