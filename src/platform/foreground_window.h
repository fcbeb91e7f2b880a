// The window the user is working in, as the paste after Send to needs it: the process that owns
// it, its title and the startup notification id it shows. Any thread (each call opens its own
// short connection to the display).
#pragma once

#include <optional>
#include <string>

namespace tr::platform {

struct ForegroundWindow {
  std::optional<int> pid;  // the owning process, when the window names it
  std::string title;       // empty when it has none or it cannot be read
  // The start the application showed or last activated the window for (_NET_STARTUP_ID), when
  // it names one.
  std::optional<std::string> startup_id = std::nullopt;
};

// The active window (the window manager's, else the window with the keyboard focus), or
// nothing when there is none or the display cannot be reached.
std::optional<ForegroundWindow> read_foreground_window();

}  // namespace tr::platform
