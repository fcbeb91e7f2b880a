// Displays, screen pictures and the pointer. Any thread, several at once: each call uses its
// own server connection. Failures are sentences of the platform, which callers wrap in their
// own error.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/geometry.h"
#include "base/result.h"
#include "base/rgba_image.h"
#include "base/screen_frame.h"

namespace tr::platform {

// One display, in physical pixels of the virtual screen.
struct DisplayInfo {
  std::string name;       // the output's name ("DUMMY0", "HDMI-1")
  ScreenRect bounds;
  ScreenRect work_area;   // bounds less panels and docks
  // Physical pixels per logical pixel (the pages' CSS pixel) as the toolkit lays windows and
  // pages out: its window scale times its font resolution / 96 (see shell/display_scale.h);
  // without a toolkit in the process, the Xft.dpi resource / 96, else 1.0.
  double scale = 1.0;
  bool primary = false;
};

// The displays in enumeration order. The server's primary display is flagged (not moved first);
// when the server names none, the first display is.
Result<std::vector<DisplayInfo>> list_displays();

// A picture of a rectangle of the virtual screen (normally one display's bounds), and how long
// the server's capture call itself took, in whole milliseconds. The frame is the grab's alone
// until it is shared, and its memory goes back to the grabs' pool when its last copy goes.
struct Grab {
  ScreenFrame image;
  std::uint64_t capture_ms = 0;
};
Result<Grab> grab_screen(const ScreenRect& rect);

// Tells the grabs which displays there are now: the buffers kept between grabs are trimmed to
// one idle buffer per display size plus one. Any thread; cheap when nothing changed.
void keep_grab_buffers_for(const std::vector<DisplayInfo>& displays);

// Readies the grabs of every display now (the server connection and a shared buffer of each
// display's size, kept for later grabs), so that the first capture is as quick as the ones after
// it. Takes about one grab per display; any thread, normally a background one at start.
Status prepare_screen_grabs();

// The pointer's position in physical pixels of the virtual screen.
Result<std::pair<std::int32_t, std::int32_t>> pointer_position();

// The pointer's current image: RGBA (straight alpha) and its hot spot within the image.
struct PointerImage {
  RgbaImage image;
  std::uint32_t hot_x = 0, hot_y = 0;
};
Result<PointerImage> pointer_image();

}  // namespace tr::platform
