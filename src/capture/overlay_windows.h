// The overlay windows of a capture: finding them, placing them on a display, and ending the
// capture they show. Main thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "capture/captured_frame.h"
#include "shell/app.h"

namespace tr::capture {

inline constexpr const char* kOverlayLabel = "overlay";

// Every open window whose label begins with "overlay", in the shell's window order.
std::vector<shell::Window*> overlay_windows(shell::App& app);

// Moves the window onto the rectangle and sizes it to it (physical pixels).
void place_window(shell::Window& window, const ScreenRect& bounds);

// Hides the window of that label when it exists; answers whether it was visible.
bool hide_window_if_open(shell::App& app, const std::string& label);

// Ends the capture: the main overlay is told (`overlay:closed`, unless `keep` is "overlay")
// and hidden, every other overlay window is destroyed; then a new capture generation, and the
// frames, pending captures, edge maps, recorded layout and claim are emptied.
void close_overlays(shell::App& app, const std::optional<std::string>& keep);

// Ends the capture as close_overlays does, from any thread: on another thread it is done on the
// main thread, waited for at most a few seconds (a loop that doesn't run it then has ended).
void close_overlays_and_wait(shell::App& app);

}  // namespace tr::capture
