/*
 * Gathers what an overlay page needs into one PendingCapture and turns that record into JSON.
 * make_pending_capture copies the settings and the grab's numbers, and asks top_inset and
 * cursor_fraction for the two values that depend on the display. pending_capture_json then lays
 * the record out key by key, and write_pending_capture turns the result into text. No state is
 * kept between calls.
 */
#include "capture/pending_capture.h"

#include <algorithm>
#include <cmath>

namespace tr::capture {

namespace {

using OrderedJson = nlohmann::ordered_json;

OrderedJson layout_json(const settings::Layout& layout) {
  // An ordered object keeps keys in the order they are added, so the order of the assignments is
  // the order in the output.
  OrderedJson out = OrderedJson::object();
  out["preset"] = settings::name_of(layout.preset);
  out["items"] = layout.items;
  return out;
}

// JSON has no infinity or not-a-number, so such a value becomes null.
OrderedJson finite_or_null(double value) {
  return std::isfinite(value) ? OrderedJson(value) : OrderedJson(nullptr);
}

}  // namespace

double top_inset(const std::optional<std::vector<platform::DisplayInfo>>& displays,
                 const ScreenRect& bounds) {
  if (!displays) return 0;
  for (const auto& display : *displays) {
    // Widened to double before subtracting, so that coordinates far apart cannot overflow an
    // integer.
    const double dx = std::abs(static_cast<double>(display.bounds.x) - bounds.x);
    const double dy = std::abs(static_cast<double>(display.bounds.y) - bounds.y);
    // Both axes must be less than 2 pixels off: an origin off by 1 still matches, one off by 2
    // does not.
    if (dx >= 2.0 || dy >= 2.0) continue;
    // Physical pixels divided by the scale: a work area starting 50 pixels below the display's top
    // at scale 2 gives 25.
    const double inset =
        (static_cast<double>(display.work_area.y) - display.bounds.y) / display.scale;
    // The first matching display decides, even with no inset; later ones are not tried.
    if (!(inset > 0)) return 0;  // also a scale that gives no number
    return std::min(inset, 120.0);
  }
  return 0;
}

std::optional<std::array<double, 2>> cursor_fraction(const std::optional<Point>& point,
                                                     const ScreenRect& bounds) {
  if (!point) return std::nullopt;
  // The difference of two 32-bit coordinates may not fit in 32 bits, hence the wider type.
  const std::int64_t dx = static_cast<std::int64_t>(point->first) - bounds.x;
  const std::int64_t dy = static_cast<std::int64_t>(point->second) - bounds.y;
  // The divisor is at least 1, so an empty rectangle cannot divide by zero. With x 1920 and width
  // 1920, a pointer at 2880 gives 0.5. Nothing is clamped: a pointer left of or above the display
  // gives a negative fraction.
  return std::array<double, 2>{
      static_cast<double>(dx) / std::max<double>(bounds.width, 1),
      static_cast<double>(dy) / std::max<double>(bounds.height, 1)};
}

PendingCapture make_pending_capture(const OverlaySettings& s,
                                    const std::optional<std::vector<platform::DisplayInfo>>& displays,
                                    const CaptureInfo& info, settings::CaptureMode mode,
                                    const ScreenRect& bounds, const std::optional<Point>& point,
                                    std::uint64_t generation) {
  PendingCapture p;
  p.width = info.width;
  p.height = info.height;
  p.capture_ms = info.capture_ms;
  p.generation = generation;
  p.mode = mode;
  p.auto_copy = s.auto_copy;
  p.toolbar_look = s.toolbar_look;
  p.send_paste = s.send_paste;
  p.share_link_expiry = s.share_link_expiry;
  p.sound = s.sound;
  p.save_format = s.save_format;
  p.compression = s.compression;
  // Integer division drops the remainder: 2500999 bytes become 2500. Without a limit the field
  // stays empty and is written as null.
  if (s.max_file_bytes) p.max_file_size = *s.max_file_bytes / 1000;
  p.toolbar = s.toolbar;
  p.modebar = s.modebar;
  p.colors = s.colors;
  p.custom_color = s.custom_color;
  p.scrolling = true;
  p.ai = s.ai;
  p.top_inset = top_inset(displays, bounds);
  p.cursor = cursor_fraction(point, bounds);
  p.locked = false;
  return p;
}

nlohmann::ordered_json pending_capture_json(const PendingCapture& p) {
  OrderedJson out = OrderedJson::object();
  out["width"] = p.width;
  out["height"] = p.height;
  out["captureMs"] = p.capture_ms;
  out["generation"] = p.generation;
  out["mode"] = settings::to_string(p.mode);
  out["autoCopy"] = p.auto_copy;
  out["toolbarLook"] = settings::name_of(p.toolbar_look);
  out["sendPaste"] = p.send_paste;
  out["shareLinkExpiry"] = p.share_link_expiry;
  out["sound"] = p.sound;
  out["saveFormat"] = settings::name_of(p.save_format);
  out["compression"] = settings::name_of(p.compression);
  out["maxFileSize"] = p.max_file_size ? OrderedJson(*p.max_file_size) : OrderedJson(nullptr);
  out["toolbar"] = layout_json(p.toolbar);
  out["modebar"] = layout_json(p.modebar);
  out["colors"] = p.colors;
  out["customColor"] = p.custom_color ? OrderedJson(*p.custom_color) : OrderedJson(nullptr);
  out["scrolling"] = p.scrolling;
  out["ai"] = p.ai ? OrderedJson(*p.ai) : OrderedJson(nullptr);
  out["topInset"] = p.top_inset;
  out["cursor"] = p.cursor ? OrderedJson::array({finite_or_null((*p.cursor)[0]),
                                                 finite_or_null((*p.cursor)[1])})
                           : OrderedJson(nullptr);
  out["locked"] = p.locked;
  return out;
}

std::string write_pending_capture(const PendingCapture& pending) {
  // An indent of -1 puts everything on one line. The replace handler swaps invalid UTF-8 for the
  // replacement character, where the default handler would throw.
  return pending_capture_json(pending).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace tr::capture
