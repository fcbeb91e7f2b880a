// The capture mode a capture starts in. Plain value; any thread.
#pragma once

#include <string_view>

namespace tr::settings {

enum class CaptureMode { Region, Window, Full };

// The mode's word as pages and settings spell it: "region", "window" or "full".
constexpr std::string_view to_string(CaptureMode mode) {
  switch (mode) {
    case CaptureMode::Region: return "region";
    case CaptureMode::Window: return "window";
    case CaptureMode::Full: return "full";
  }
  return "region";
}

}  // namespace tr::settings
