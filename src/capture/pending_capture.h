// What an overlay page needs to start a capture, how it is built from the settings and the
// displays, and its JSON form. Pure functions here; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "capture/captured_frame.h"
#include "platform/screen.h"
#include "settings/capture_mode.h"
#include "settings/settings.h"

namespace tr::capture {

struct PendingCapture {
  std::uint32_t width = 0, height = 0;
  std::uint64_t capture_ms = 0;
  std::uint64_t generation = 0;
  settings::CaptureMode mode = settings::CaptureMode::Region;
  bool auto_copy = true;
  settings::ToolbarLook toolbar_look = settings::ToolbarLook::LightFrosted;
  bool send_paste = false;
  std::string share_link_expiry = "1d";
  bool sound = true;
  settings::SaveFormat save_format = settings::SaveFormat::Png;
  settings::Compression compression = settings::Compression::Medium;
  std::optional<std::uint64_t> max_file_size;  // kilobytes of 1000 bytes
  settings::Layout toolbar, modebar;
  std::vector<std::string> colors;
  std::optional<std::string> custom_color;
  bool scrolling = true;
  std::optional<std::string> ai;
  double top_inset = 0;                              // logical pixels, 0 to 120
  std::optional<std::array<double, 2>> cursor;       // fractions of the display's size
  bool locked = false;
};

// The settings an overlay starts with, read once per capture. A new value holds what a page
// gets when the settings can't be read.
struct OverlaySettings {
  bool auto_copy = true;
  bool send_paste = false;
  settings::ToolbarLook toolbar_look = settings::ToolbarLook::LightFrosted;
  bool sound = true;
  std::optional<std::string> ai;  // the AI provider's description, none when AI is off
  settings::SaveFormat save_format = settings::SaveFormat::Png;
  settings::Compression compression = settings::Compression::Medium;
  std::optional<std::uint64_t> max_file_bytes;
  std::string share_link_expiry = "1d";
  settings::Layout toolbar, modebar;
  std::vector<std::string> colors = settings::default_colors();
  std::optional<std::string> custom_color;
};

// What the grab tells about the frozen picture.
struct CaptureInfo {
  std::uint64_t capture_ms = 0;
  std::uint32_t width = 0, height = 0;
};

using Point = std::pair<std::int32_t, std::int32_t>;

// Logical pixels between the top of the captured display and the top of its work area: the
// first listed display within 2 pixels of the bounds' origin, clamped to 0..120; 0 when no
// display matches or the list is unknown.
double top_inset(const std::optional<std::vector<platform::DisplayInfo>>& displays,
                 const ScreenRect& bounds);

// The pointer as fractions of the display's width and height; none without a point.
std::optional<std::array<double, 2>> cursor_fraction(const std::optional<Point>& point,
                                                     const ScreenRect& bounds);

// Builds the record; `displays` is the display list of the moment (none when unreadable).
PendingCapture make_pending_capture(const OverlaySettings& settings,
                                    const std::optional<std::vector<platform::DisplayInfo>>& displays,
                                    const CaptureInfo& info, settings::CaptureMode mode,
                                    const ScreenRect& bounds, const std::optional<Point>& point,
                                    std::uint64_t generation);

// The record as one JSON object, keys in their fixed order: width, height, captureMs,
// generation, mode, autoCopy, toolbarLook, sendPaste, shareLinkExpiry, sound, saveFormat,
// compression, maxFileSize, toolbar, modebar, colors, customColor, scrolling, ai, topInset,
// cursor, locked.
nlohmann::ordered_json pending_capture_json(const PendingCapture& pending);
// The same as compact text.
std::string write_pending_capture(const PendingCapture& pending);

}  // namespace tr::capture
