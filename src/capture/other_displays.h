// The displays other than the one under the pointer: grabbed in parallel after the main overlay
// is on screen, each shown in its own "overlay-N" window; and the display check that ends a
// capture when the arrangement of the displays changes under it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "capture/capture_state.h"
#include "platform/screen.h"
#include "shell/app.h"

namespace tr::capture {

// The display's scale × 100, rounded half away from zero, held to 0..4294967295.
std::uint32_t scale_percent(double scale);

// One entry per display, sorted. Pure.
std::vector<LayoutEntry> layout_of(const std::vector<platform::DisplayInfo>& displays);

// The layout of the displays now; empty when they can't be listed. Any thread.
std::vector<LayoutEntry> display_layout();

// Body of the thread that start_capture starts: grabs every display whose origin differs from
// the main one's, one thread each, stores the frames and pending captures as "overlay-1", ...
// while the capture generation is still `generation`, and posts the windows to the main thread.
void grab_all_displays(shell::App& app, ScreenRect main, std::uint64_t generation);

// Main thread: builds a hidden overlay window per (label, bounds) unless the capture has
// moved on; a window that can't be built loses its frame.
void open_display_overlays(shell::App& app,
                           const std::vector<std::pair<std::string, ScreenRect>>& overlays,
                           std::uint64_t generation);

// Main thread: the display check runs on every move, resize or scale change of the window.
// A window already watched is left as it is.
void watch_overlay_window(shell::Window& window, shell::App& app);

// Main thread: ends a capture whose displays no longer match the layout recorded at the press.
void on_overlay_window_event(shell::App& app, shell::WindowEvent event);

}  // namespace tr::capture
