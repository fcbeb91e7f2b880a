/*
 * Combines window scale and font resolution into one factor, and shares the last valid one between
 * threads through a single atomic.
 */
#include "shell/display_scale.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace tr::shell {

namespace {

// Zero while nothing was published.
std::atomic<double> g_published{0.0};

}  // namespace

double text_zoom(double resolution) {
  if (!std::isfinite(resolution) || !(resolution > 0)) return 1.0;
  return resolution / 96.0;
}

double desktop_scale(int window_scale, double resolution) {
  // Window scale 2 at 144 dpi gives 2 × 1.5 = 3; scale 0 at 96 gives 1.
  return std::max(window_scale, 1) * text_zoom(resolution);
}

std::optional<double> published_desktop_scale() {
  const double scale = g_published.load(std::memory_order_relaxed);
  if (!(scale > 0)) return std::nullopt;
  return scale;
}

void publish_desktop_scale(double scale) {
  if (std::isfinite(scale) && scale > 0) g_published.store(scale, std::memory_order_relaxed);
}

}  // namespace tr::shell
