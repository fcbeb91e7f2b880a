// What the capture keeps in the process state while a capture is under way. These records
// grow with the capture itself; until then they hold only what other modules already read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tr::capture {

// The frozen picture of one overlay window.
struct FrozenFrame {
  std::uint32_t width = 0, height = 0;
  std::shared_ptr<const std::vector<std::uint8_t>> pixels;  // native layout of the grab
};

// What an overlay page needs to start.
struct PendingCapture {
  std::uint32_t width = 0, height = 0;
  std::uint64_t generation = 0;
};

// The state of saving the current capture, reported to the toast.
struct SaveState {
  std::string status;
};

// How the last saved file was fitted under the maximum size.
struct FitReport {
  std::string summary;
};

// Edges for snapping in one overlay window.
struct EdgeMap {
  std::vector<std::uint32_t> columns, rows;
};

// Renaming a saved file by its text.
struct SmartNaming {
  std::uint64_t generation = 0;
};

}  // namespace tr::capture
