/*
 * Works out the window rectangles in physical pixels from logical sizes multiplied by the
 * display's scale. Both public functions derive their edges the same way and share the two fit
 * tests, so they agree on when the panel has room outside. The area goes through
 * keep_panel_outside first and its result to place_hud. Positions stay fractional until a
 * rectangle is built.
 */
#include "editor/scroll/hud_placement.h"

#include <algorithm>
#include <cmath>

#include "editor/scroll/hud_texts.h"

namespace tr::editor::scroll {

namespace {

constexpr double kRing = 4;          // the outline's distance from the area
constexpr double kMargin = 12;       // between the windows, the area and the display's edges
constexpr double kPanelHeight = 64;
constexpr double kStripWidth = 112;
constexpr double kStripLeast = 160;  // the strip's least height

// A rectangle of physical pixels from fractional ones, each value rounded.
ScreenRect screen_rect(double x, double y, double w, double h) {
  // Position and size are rounded separately, so the far edge can be a pixel off: x 10.4 and w
  // 20.4 give 10 and 20, an edge at 30 where 30.8 was meant. A size that rounds to 0 becomes 1.
  return ScreenRect{static_cast<std::int32_t>(std::lround(x)),
                    static_cast<std::int32_t>(std::lround(y)),
                    static_cast<std::uint32_t>(std::max(1L, std::lround(w))),
                    static_cast<std::uint32_t>(std::max(1L, std::lround(h)))};
}

// The edges of the area and of its display, physical pixels of the virtual desktop.
struct Edges {
  double left, top, right, bottom;
  double display_left, display_top, display_right, display_bottom;
};

// The sums run in double, so a negative display origin doesn't wrap when unsigned sizes are added
// to it.
Edges edges_of(const DisplayArea& a) {
  Edges e{};
  e.display_left = a.origin_x;
  e.display_top = a.origin_y;
  e.display_right = e.display_left + a.display_width;
  e.display_bottom = e.display_top + a.display_height;
  e.left = e.display_left + a.x;
  e.top = e.display_top + a.y;
  e.right = e.left + a.w;
  e.bottom = e.top + a.h;
  return e;
}

// At scale 1 this asks for 12 + 64 + 12 = 88 pixels under the area: on a display ending at 1080,
// an area ending at 992 passes and one ending at 993 doesn't.
bool panel_fits_below(const Edges& g, double e) {
  return g.bottom + kMargin * e + kPanelHeight * e <= g.display_bottom - kMargin * e;
}

bool panel_fits_above(const Edges& g, double e) {
  return g.top - kMargin * e - kPanelHeight * e >= g.display_top + kMargin * e;
}

}  // namespace

HudPlacement place_hud(const DisplayArea& a, double e, const HudLabels& labels,
                       std::string_view look, const std::optional<std::string>& keys) {
  const Edges g = edges_of(a);
  HudPlacement p;

  p.outline = screen_rect(g.left - kRing * e, g.top - kRing * e, a.w + 2 * kRing * e,
                          a.h + 2 * kRing * e);
  p.outline_url = "scroll.html?part=frame";

  const double panel_w = labels.panel_width * e, panel_h = kPanelHeight * e;
  // Centred on the area, then held inside the margins: an area 200 wide at the left edge of a
  // display starting at 0 gives 100 - 210 = -110 at scale 1, which becomes 12. The right limit is
  // applied last, so on a display too narrow for the panel it is the left margin that gives way.
  const double panel_x = std::min(std::max(g.left + a.w / 2.0 - panel_w / 2, g.display_left + kMargin * e),
                                  g.display_right - panel_w - kMargin * e);
  double panel_y = g.bottom - kMargin * e - panel_h;  // inside the area
  if (panel_fits_below(g, e))
    panel_y = g.bottom + kMargin * e;
  else if (panel_fits_above(g, e))
    panel_y = g.top - kMargin * e - panel_h;
  p.panel = screen_rect(panel_x, panel_y, panel_w, panel_h);
  p.panel_url = "scroll.html?part=panel&look=" + std::string(look);
  if (keys) p.panel_url += "&keys=" + percent_encode(*keys);
  p.panel_url += labels.panel_query;

  if (labels.strip) {
    const double strip_w = kStripWidth * e;
    // The display's limit wins over the least height. At scale 1 on a display 1080 high, an area
    // 50 high gets a strip of 160 and one 1080 high gets 1056.
    const double strip_h =
        std::min(std::max<double>(a.h, kStripLeast * e), a.display_height - 2 * kMargin * e);
    std::optional<double> strip_x;
    if (g.right + kMargin * e + strip_w <= g.display_right - kMargin * e)
      strip_x = g.right + kMargin * e;
    else if (g.left - kMargin * e - strip_w >= g.display_left + kMargin * e)
      strip_x = g.left - kMargin * e - strip_w;
    if (strip_x) {
      // Level with the area's top, but moved up when the strip would pass the bottom margin.
      const double strip_y = std::max(std::min(g.top, g.display_bottom - kMargin * e - strip_h),
                                      g.display_top + kMargin * e);
      p.strip = screen_rect(*strip_x, strip_y, strip_w, strip_h);
      p.strip_url = "scroll.html?part=strip&look=" + std::string(look);
    }
  }
  return p;
}

DisplayArea keep_panel_outside(const DisplayArea& a, double e) {
  const Edges g = edges_of(a);
  if (panel_fits_below(g, e) || panel_fits_above(g, e)) return a;
  // The lowest bottom edge that leaves room for the panel below, relative to the display.
  const double room = std::floor(a.display_height - (kPanelHeight + 2 * kMargin) * e);
  DisplayArea shortened = a;
  // On a display 1080 high at scale 1, room is 992, so an area with y 50 and h 1000 is cut to h
  // 942. Both sides of the test are whole numbers, so the height left is at least 1. With no room
  // under the area's top it stays as it is, and place_hud puts the panel inside.
  if (room > a.y) shortened.h = std::min<std::uint32_t>(a.h, static_cast<std::uint32_t>(room - a.y));
  return shortened;
}

}  // namespace tr::editor::scroll
